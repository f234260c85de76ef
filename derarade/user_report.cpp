// SPDX-License-Identifier: MIT
#include "derarade/user_report.h"

#include <cstdio>
#include <memory>

#include "bbsutil/bbsutil.h"
#include "derarade/user_file.h"
#include "platform/dos_fs.h"

namespace userinfo {

namespace {

using bbsutil::ShortText;
using platform::Services;

constexpr size_t MaxUserFilePath = 79;
constexpr size_t CallsignSize = sizeof(UserRecord::Callsign);

// A long scan reads the database 364 records (131,040 bytes) at a time: a
// million records take 2,900 system calls, about what a copy in 128 KiB
// blocks takes. The block is the largest private memory of a run, and only
// a scan that goes past the first few hundred records touches all of it.
constexpr size_t BlockRecords = 364;

const char* const UsageLines[] = {
    "Zjisteni informaci o uzivateli BBS", "----------------------------------",
    "Prohlizec databaze uzivatelu v.1.1", "",
    "Pouziti:  DERARADE znacka",
};

// A message about INF.SYS itself: written as it is, without doubling.
void WritePlainLine(platform::Console& out, std::string_view a, std::string_view b, std::string_view c) {
  out.Write(a);
  out.Write(b);
  out.Write(c);
  out.Write("\r\n");
}

void AppendNumber(ShortText& line, long long value) {
  char digits[24];
  int length = snprintf(digits, sizeof digits, "%lld", value);
  line.Append(std::string_view(digits, static_cast<size_t>(length)));
}

// A stored time shifted by the host's offset in 32-bit arithmetic, as text.
void AppendTime(ShortText& line, int32_t stored, int32_t offset) {
  line.Append(bbsutil::UnixToText(bbsutil::ShiftTime(stored, offset)).View());
}

// Whether FieldText of the stored callsign, followed by "-", begins with
// the key. The stored callsign is compared as it is, not upper-cased. This
// runs for every record, so it compares in place without building texts.
// callsign: the record's field of CallsignSize bytes, as stored.
bool CallsignMatches(const unsigned char* callsign, std::string_view key) {
  size_t i = 0;
  for (; i < CallsignSize && callsign[i] != '\0'; ++i) {
    if (i == key.size()) return true;
    if (static_cast<char>(callsign[i]) != key[i]) return false;
  }
  return key.size() == i || (key.size() == i + 1 && key[i] == '-');
}

const char* SetOrNot(std::string_view text) { return text.empty() ? "ne" : "ano"; }

void WriteReport(platform::Console& out, const UserRecord& r, int32_t offset) {
  // The longest line, before doubling, is 134 characters: nothing is cut.
  ShortText line;
  auto start = [&line](std::string_view label) {
    line.Length = 0;
    line.Append(label);
  };
  auto end = [&out, &line] { bbsutil::WriteAnswer(out, line.View(), true); };

  start("Znacka                     : ");
  line.Append(FieldText(r.Callsign));
  end();
  start("Naposledy spojen           : ");
  AppendTime(line, r.LastConnection, offset);
  line.Append(" pres ");
  line.Append(FieldText(r.ViaPath));
  end();
  start("Pocet spojeni s BBS        : ");
  AppendNumber(line, r.ConnectionCount);
  end();
  start("Posledni prikaz New        : ");
  AppendTime(line, r.LastNewTime, offset);
  end();
  start("Datum pro text LANG.NEW    : ");
  AppendTime(line, r.LangNewDate, offset);
  end();
  start("Flagy uzivatele            : ");
  AppendNumber(line, r.Flags);
  line.Append(" (");
  line.Append(FlagPattern(r.Flags).View());
  line.Append(")");
  end();
  start("Posledni cislo prikazu List: ");
  AppendNumber(line, r.LastListNumber);
  end();
  start("Zaklad cislovani zprav (ON): ");
  AppendNumber(line, static_cast<uint32_t>(r.MessageBase) * 1000u);
  end();
  start("Strankovani                : ");
  AppendNumber(line, r.Paging);
  end();
  start("Cislo jazykove verze       : ");
  AppendNumber(line, r.Language + 1);  // stored counted from 0
  end();
  start("Download z DOSu [kB]       : ");
  AppendNumber(line, r.DownloadLimit);
  end();
  start("Filtr zprav (LC)           : ");
  std::string_view filter = FieldText(r.MessageFilter);
  line.Append(filter.empty() ? "*" : filter);
  end();
  start("Nastavene cislo tematu (TH): ");
  AppendNumber(line, r.ThemeNumber);
  end();
  start("Jmeno a prijmeni           : ");
  line.Append(FieldText(r.FirstName));
  line.Append(" ");
  line.Append(FieldText(r.Surname));
  end();
  start("Adresa, mesto, PSC         : ");
  line.Append(FieldText(r.Address));
  line.Append(", ");
  line.Append(FieldText(r.City));
  line.Append(", ");
  line.Append(FieldText(r.Postcode));
  end();
  start("Telefon domu, do prace     : ");
  line.Append(FieldText(r.HomePhone));
  line.Append(", ");
  line.Append(FieldText(r.WorkPhone));
  end();
  start("Domaci BBS (prikaz NH)     : ");
  line.Append(FieldText(r.HomeBbs));
  end();
  start("Lokator                    : ");
  line.Append(FieldText(r.Locator));
  end();
  // Of the private directory and the modem password only whether they
  // are set is shown, never their content.
  start("Privatni adresar           : ");
  line.Append(SetOrNot(FieldText(r.PrivateDirectory)));
  end();
  start("Heslo pro modemovy pristup : ");
  line.Append(SetOrNot(FieldText(r.ModemPassword)));
  end();
}

}  // namespace

int Run(Services& services) {
  platform::Console& out = services.Out;
  if (services.Args.Count() <= platform::FirstUserWord) {  // the user typed nothing
    for (const char* usage : UsageLines) bbsutil::WriteAnswer(out, usage, true);
    return 0;
  }

  ShortText userFilePath = bbsutil::InitSrvLine(services, 5);
  if (userFilePath.Length == 0 || userFilePath.Chars[userFilePath.Length - 1] != '\\') userFilePath.Append('\\');
  userFilePath.Append("INF.SYS");
  if (userFilePath.Length > MaxUserFilePath) userFilePath.Length = MaxUserFilePath;

  int32_t timeOffset = bbsutil::ReadTimeOffset(services);

  ShortText callsign = bbsutil::UpperText(services.Args.Arg(platform::FirstUserWord));
  // The "-" behind the key must meet the end of the stored callsign or its
  // own "-": a bare callsign finds its SSIDs too, a prefix finds nothing.
  ShortText lookupKey = callsign;
  lookupKey.Append('-');

  // The run's block, left unzeroed so that only the pages a scan reaches are touched.
  constexpr size_t blockSize = BlockRecords * UserRecordSize;
  std::unique_ptr<unsigned char[]> block(new unsigned char[blockSize]);
  UserFile users(block.get(), blockSize);
  if (!users.Open(services.Files, userFilePath.View())) {
    WritePlainLine(out, "Systemova chyba: soubor ", userFilePath.View(), " nelze otevrit !");
    return 0;
  }
  uint64_t count = users.Count();
  for (uint64_t n = 0; n < count; ++n) {
    const unsigned char* bytes = users.Next();
    if (bytes == nullptr) {
      WritePlainLine(out, "Systemova chyba v pristupu k souboru ", userFilePath.View(), " !");
      return 0;
    }
    // The callsign is the record's first field.
    if (CallsignMatches(bytes, lookupKey.View())) {
      UserRecord record;
      DecodeUserRecord(bytes, record);
      users.Close();
      WriteReport(out, record, timeOffset);
      return 0;
    }
  }
  users.Close();

  ShortText line;
  line.Append("Znacka ");
  line.Append(callsign.View());
  line.Append(" nebyla nalezena v seznamu !");
  // Cutting at 255 before the doubling loses nothing: WriteAnswer cuts there too.
  bbsutil::WriteAnswer(out, line.View(), true);
  return 0;
}

}  // namespace userinfo
