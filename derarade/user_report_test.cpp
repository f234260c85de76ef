// SPDX-License-Identifier: MIT
#include "derarade/user_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_fs.h"
#include "tests/support.h"

namespace {

using testsupport::FakeEnvironment;
using testsupport::FixedClock;
using testsupport::HostDir;
using testsupport::Numbered;
using testsupport::RunResult;
using testsupport::UserRecordFields;

// The host passes the caller and three values of its own before the words.
const std::vector<std::string> HostArgs = {"N0CALL", "1", "2", "3"};

// Ends every string with CR LF, the line end the program writes, so a listed "" becomes a bare
// line end and not nothing. The last line has its CR LF too: a comparison with this text also
// notices output that stops early or runs on.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The report of a record that holds only a callsign and a connection count
// (every other byte NUL), with its three times as given.
std::string PlainReport(const std::string& callsign, const std::string& connections,
                        const std::string& time = "1.1.1970 00:00") {
  // The order is that of WriteReport. Zero bytes do not give blank values throughout: language 0
  // is shown as 1 because it is stored counted from 0, an empty filter becomes "*", and the fixed
  // separators stay, so the name line ends in the one blank between two empty names. The callsign
  // goes in as given, so a caller has to double "%" and "$" in it first.
  return Lines({
      "Znacka                     : " + callsign,
      "Naposledy spojen           : " + time + " pres ",
      "Pocet spojeni s BBS        : " + connections,
      "Posledni prikaz New        : " + time,
      "Datum pro text LANG.NEW    : " + time,
      "Flagy uzivatele            : 0 (................)",
      "Posledni cislo prikazu List: 0",
      "Zaklad cislovani zprav (ON): 0",
      "Strankovani                : 0",
      "Cislo jazykove verze       : 1",
      "Download z DOSu [kB]       : 0",
      "Filtr zprav (LC)           : *",
      "Nastavene cislo tematu (TH): 0",
      "Jmeno a prijmeni           :  ",
      "Adresa, mesto, PSC         : , , ",
      "Telefon domu, do prace     : , ",
      "Domaci BBS (prikaz NH)     : ",
      "Lokator                    : ",
      "Privatni adresar           : ne",
      "Heslo pro modemovy pristup : ne",
  });
}

// One value goes into all three time fields because PlainReport takes a single text for the three
// time lines. The connection count doubles as a mark: tests give each record or file its own
// number and read from the report which one was found.
std::string Plain(const std::string& callsign, int32_t connections = 0, int32_t time = 0) {
  UserRecordFields f;
  f.Callsign = callsign;
  f.ConnectionCount = connections;
  f.LastConnection = f.LastNewTime = f.LangNewDate = time;
  return testsupport::UserRecord(f);
}

// Takes the callsign as the output shows it, in capitals and with "%" and "$" doubled, since this
// message goes through WriteAnswer. For the argument "a$b-1" the caller passes "A$$B-1".
std::string NotFound(const std::string& callsign) {
  return Lines({"Znacka " + callsign + " nebyla nalezena v seznamu !"});
}

// A host directory whose INIT.SRV names C:\BBS\ (drive C being the folder
// itself) and whose clock is fixed.
class Derarade : public ::testing::Test {
 protected:
  // Offset "0" makes shown times equal stored ones. A test that needs another directory or offset
  // calls Init again, which writes a new INIT.SRV over this one before the lookup reads it.
  void SetUp() override { Init("C:\\BBS\\", "0"); }
  void Init(const std::string& line5, const std::string& line30) {
    host.Write("INIT.SRV", testsupport::InitSrv(host.DriveC(line5), line30));
  }
  void Database(const std::string& bytes) { host.Write("BBS/INF.SYS", bytes); }
  RunResult Run(const std::vector<std::string>& words) {
    std::vector<std::string> args = HostArgs;
    args.insert(args.end(), words.begin(), words.end());
    FakeEnvironment env{{"DOSDRIVE_C", host.Path()}};
    FixedClock clock;
    return testsupport::RunInProcess(userinfo::Run, host.Path(), args, clock, env);
  }
  // Runs a lookup that must end with exit code 0; gives the output.
  std::string Lookup(const std::string& callsign) {
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that gives back a string. After a failed check the output is still returned and
    // compared by the caller.
    RunResult r = Run({callsign});
    EXPECT_EQ(r.ExitCode, 0) << callsign;
    EXPECT_EQ(r.Err, "") << callsign;
    return r.Out;
  }

  HostDir host;
};

TEST_F(Derarade, WritesItsUsageBlockWithFewerThanFiveArguments) {
  const std::string usage = Lines({
      "Zjisteni informaci o uzivateli BBS",
      "----------------------------------",
      "Prohlizec databaze uzivatelu v.1.1",
      "",
      "Pouziti:  DERARADE znacka",
  });
  // HostArgs has four entries, so count 4 is the longest command line without a user word and
  // count 0 an empty one. Run answers these before it reads INIT.SRV or opens INF.SYS.
  for (size_t count = 0; count <= 4; ++count) {
    std::vector<std::string> args(HostArgs.begin(), HostArgs.begin() + static_cast<long>(count));
    FixedClock clock;
    RunResult r = testsupport::RunInProcess(userinfo::Run, host.Path(), args, clock);
    EXPECT_EQ(r.Out, usage) << count;
    EXPECT_EQ(r.ExitCode, 0);
  }
  // Without INIT.SRV, five words are a lookup, not the usage block.
  host.Write("INIT.SRV", "");
  EXPECT_EQ(Lookup("N0CALL"), Lines({"Systemova chyba: v souboru INIT.SRV nelze nalezt radku 5 !"}));
}

TEST_F(Derarade, ReportsEveryFieldOfTheFirstMatch) {
  Init("C:\\BBS\\", "1");
  UserRecordFields f;
  f.Callsign = "OK1ABC";
  f.ViaPath = "OK0NA-1 OK0PAB";
  f.LastListNumber = 56789;
  f.ConnectionCount = 1234;
  f.LastConnection = 889121220;  // 5.3.1998 18:07
  f.LastNewTime = 951782400;     // 29.2.2000 00:00
  f.LangNewDate = 0;
  // 5 is bits 2 and 0. With bit 15 written first they land at positions 13 and 15 of the pattern,
  // counted from 0: thirteen dots, then "*.*".
  f.Flags = 5;
  // The report multiplies this by 1000, so 12 is shown as 12000.
  f.MessageBase = 12;
  f.Paging = 24;
  f.Language = 1;
  f.DownloadLimit = 500;
  f.ThemeNumber = 7;
  f.Surname = "Novak";
  f.FirstName = "Jan";
  f.Address = "Dlouha 5";
  f.City = "Praha";
  f.HomePhone = "123456";
  f.WorkPhone = "654321";
  f.HomeBbs = "OK0PAB.#BOH.CZE.EU";
  f.Locator = "JO70FB";
  // Set here while the password below is empty, so the two yes-or-no lines must differ: "ano" for
  // the directory, "ne" for the password. The name JAN itself must not appear in the report.
  f.PrivateDirectory = "JAN";
  f.MessageFilter = "OK";
  f.ModemPassword = "";
  f.Postcode = "11000";
  // The key "OK1ABC-" passes over OK1XYZ and would accept both other records. The count 1234 in
  // the report, and not 99, shows that the scan ends at the first match.
  Database(Plain("OK1XYZ") + testsupport::UserRecord(f) + Plain("OK1ABC-1", 99));
  EXPECT_EQ(Lookup("ok1abc"), Lines({
                                  "Znacka                     : OK1ABC",
                                  "Naposledy spojen           : 5.3.1998 19:07 pres OK0NA-1 OK0PAB",
                                  "Pocet spojeni s BBS        : 1234",
                                  "Posledni prikaz New        : 29.2.2000 01:00",
                                  "Datum pro text LANG.NEW    : 1.1.1970 01:00",
                                  "Flagy uzivatele            : 5 (.............*.*)",
                                  "Posledni cislo prikazu List: 56789",
                                  "Zaklad cislovani zprav (ON): 12000",
                                  "Strankovani                : 24",
                                  "Cislo jazykove verze       : 2",
                                  "Download z DOSu [kB]       : 500",
                                  "Filtr zprav (LC)           : OK",
                                  "Nastavene cislo tematu (TH): 7",
                                  "Jmeno a prijmeni           : Jan Novak",
                                  "Adresa, mesto, PSC         : Dlouha 5, Praha, 11000",
                                  "Telefon domu, do prace     : 123456, 654321",
                                  "Domaci BBS (prikaz NH)     : OK0PAB.#BOH.CZE.EU",
                                  "Lokator                    : JO70FB",
                                  "Privatni adresar           : ano",
                                  "Heslo pro modemovy pristup : ne",
                              }));
}

TEST_F(Derarade, ReportsARecordOfNulBytesWithItsSeparators) {
  // The zeros also cover the bytes that DecodeUserRecord does not turn into fields. Just the
  // callsign is filled in, because an empty one can never match a key.
  std::string record(360, '\0');
  testsupport::PutText(record, 0, 8, "N0CALL");
  Database(record);
  EXPECT_EQ(Lookup("N0CALL"), PlainReport("N0CALL", "0"));
}

// Every text field full to its width without a NUL, "%" and "$" in each,
// every other byte all ones.
TEST_F(Derarade, ReportsFullFieldsAndAllOnesIntegers) {
  std::string record(360, '\xFF');
  auto field = [&record](size_t offset, size_t width, char fill) {
    // One "%", width - 2 letters and one "$" make exactly width characters, so no NUL is left to
    // end the text: width 7 gives "%lllll$". Reading must stop at the field's width, and any byte
    // taken from a neighbour would show up as a foreign letter.
    std::string text = "%" + std::string(width - 2, fill) + "$";
    testsupport::PutText(record, offset, width, text);
  };
  // Eight characters fill the callsign field. CallsignMatches therefore leaves its loop at the
  // width with i = 8, and the key "OK1ABC-7-" matches through its ninth character, the "-".
  testsupport::PutText(record, 0, 8, "OK1ABC-7");
  field(8, 64, 'v');
  // From here each offset is the one before plus its width: 121 + 18 = 139, 139 + 13 = 152, and so
  // on to 351 + 9 = 360, the end of the record. The bytes from 72 to 120 hold the numbers and the
  // host's own data and stay 0xFF.
  field(121, 18, 's');
  field(139, 13, 'f');
  field(152, 61, 'a');
  field(213, 31, 'c');
  field(244, 13, 'h');
  field(257, 13, 'w');
  field(270, 41, 'b');
  field(311, 7, 'l');
  field(318, 13, 'p');
  field(331, 7, 'm');
  field(338, 13, 'x');
  field(351, 9, 'z');
  Database(record);
  // The output is two characters longer than the field, since both special characters are written
  // twice. Stored text is never changed.
  auto doubled = [](size_t width, char fill) { return "%%" + std::string(width - 2, fill) + "$$"; };
  // All ones read as -1 in the signed fields and as the largest value in the unsigned ones. 65535
  // * 1000 = 65535000 still fits 32 bits, and the language is raised as an int, so 255 becomes 256
  // and does not wrap to 0. The time -1 lies before 1970 and is shown as 1.1.1970 00:00.
  EXPECT_EQ(Lookup("OK1ABC-7"),
            Lines({
                "Znacka                     : OK1ABC-7",
                "Naposledy spojen           : 1.1.1970 00:00 pres " + doubled(64, 'v'),
                "Pocet spojeni s BBS        : -1",
                "Posledni prikaz New        : 1.1.1970 00:00",
                "Datum pro text LANG.NEW    : 1.1.1970 00:00",
                "Flagy uzivatele            : 65535 (****************)",
                "Posledni cislo prikazu List: -1",
                "Zaklad cislovani zprav (ON): 65535000",
                "Strankovani                : 255",
                "Cislo jazykove verze       : 256",
                "Download z DOSu [kB]       : 65535",
                "Filtr zprav (LC)           : " + doubled(7, 'm'),
                "Nastavene cislo tematu (TH): 255",
                "Jmeno a prijmeni           : " + doubled(13, 'f') + " " + doubled(18, 's'),
                "Adresa, mesto, PSC         : " + doubled(61, 'a') + ", " + doubled(31, 'c') + ", " + doubled(9, 'z'),
                "Telefon domu, do prace     : " + doubled(13, 'h') + ", " + doubled(13, 'w'),
                "Domaci BBS (prikaz NH)     : " + doubled(41, 'b'),
                "Lokator                    : " + doubled(7, 'l'),
                "Privatni adresar           : ano",
                "Heslo pro modemovy pristup : ano",
            }));
}

// Text ends at the first NUL, blanks before it stay, and a field that holds
// something only after its NUL counts as not set.
TEST_F(Derarade, ReportsTextUpToTheFirstNulWithItsBlanks) {
  std::string record(360, '\0');
  // Replaces as many bytes as it puts in, so the record stays 360 bytes long and later offsets
  // hold. The strings are built with an explicit length because a plain literal would end at its
  // first NUL and lose the hidden part.
  auto put = [&record](size_t offset, const std::string& bytes) { record.replace(offset, bytes.size(), bytes); };
  // The comparison stops at the NUL after six characters, with just the "-" of the key "N0CALL-"
  // left over, which is a match. The X behind the NUL takes no part in it.
  put(0, std::string("N0CALL\0X", 8));
  put(8, std::string(" via \0hidden", 12));
  put(121, std::string("  Novak  \0garbage", 17));
  put(139, std::string(" Jan\0XX", 7));
  put(152, std::string("\0Street", 7));
  put(213, std::string("Praha 1 \0junk", 13));
  put(244, "   ");
  put(311, std::string("\0JO70FB", 7));
  // The field starts with a NUL, so its text is empty and the report says "ne" although bytes
  // follow.
  put(318, std::string("\0SECRET", 7));
  put(331, std::string("\0LC", 3));
  // A single blank is text and not an empty field, so this password counts as set and the report
  // says "ano".
  put(338, " ");
  put(351, std::string("110 00\0\0X", 9));
  Database(record);
  EXPECT_EQ(Lookup("N0CALL"), Lines({
                                  "Znacka                     : N0CALL",
                                  "Naposledy spojen           : 1.1.1970 00:00 pres  via ",
                                  "Pocet spojeni s BBS        : 0",
                                  "Posledni prikaz New        : 1.1.1970 00:00",
                                  "Datum pro text LANG.NEW    : 1.1.1970 00:00",
                                  "Flagy uzivatele            : 0 (................)",
                                  "Posledni cislo prikazu List: 0",
                                  "Zaklad cislovani zprav (ON): 0",
                                  "Strankovani                : 0",
                                  "Cislo jazykove verze       : 1",
                                  "Download z DOSu [kB]       : 0",
                                  "Filtr zprav (LC)           : *",
                                  "Nastavene cislo tematu (TH): 0",
                                  "Jmeno a prijmeni           :  Jan   Novak  ",
                                  "Adresa, mesto, PSC         : , Praha 1 , 110 00",
                                  "Telefon domu, do prace     :    , ",
                                  "Domaci BBS (prikaz NH)     : ",
                                  "Lokator                    : ",
                                  "Privatni adresar           : ne",
                                  "Heslo pro modemovy pristup : ano",
                              }));
}

// Stored time plus the offset of line 30, added in 32 bits.
TEST_F(Derarade, ShowsTimesShiftedByTheOffsetWithWrap) {
  // The sum wraps in 32 bits and a negative result is shown as 1.1.1970 00:00. So -3601 plus one
  // hour gives -1 and 00:00, while -1 plus one hour gives 3599 and 00:59. INT32_MIN minus 3600
  // wraps round to a late date in 2038 instead of staying negative.
  struct Case {
    const char* line30;
    int32_t stored;
    const char* shown;
  } cases[] = {
      {"0", 0, "1.1.1970 00:00"},           {"1", 0, "1.1.1970 01:00"},
      {"1", -1, "1.1.1970 00:59"},          {"1", -3600, "1.1.1970 00:00"},
      {"1", -3601, "1.1.1970 00:00"},       {"-1", 3600, "1.1.1970 00:00"},
      {"-1", 3660, "1.1.1970 00:01"},       {"-1", 0, "1.1.1970 00:00"},
      {"-1", INT32_MIN, "19.1.2038 02:14"},  // wraps to 2147480048
      {"1", INT32_MAX, "1.1.1970 00:00"},    // wraps to a negative value
      {"2", 951782400, "29.2.2000 02:00"},  {"$FFFFFFFF", 3600 * 5, "1.1.1970 04:00"},
      {"1 ", 3600 * 5, "1.1.1970 05:00"},  // not a whole number: offset 0
      {"", 60, "1.1.1970 00:01"},
  };
  for (const Case& c : cases) {
    // Both files are written anew for each case, as the offset is in INIT.SRV and the time in
    // INF.SYS.
    Init("C:\\BBS\\", c.line30);
    Database(Plain("N0CALL", 1, c.stored));
    EXPECT_EQ(Lookup("N0CALL"), PlainReport("N0CALL", "1", c.shown)) << c.line30 << " " << c.stored;
  }
}

TEST_F(Derarade, FindsTheFirstRecordWhoseCallsignMatchesTheKey) {
  struct Case {
    std::vector<std::string> database;
    const char* argument;
    int found;  // index of the reported record, -1 for none
    // The argument as the not-found message prints it: upper-cased, with "%" and "$" doubled. It
    // goes unused when a record is found, because the report shows the stored callsign and not the
    // typed one, as with N0CALL-7 for "n0call".
    const char* upper;
  } cases[] = {
      {{"N0CALL"}, "n0call", 0, "N0CALL"},
      {{"N0CALL-7", "N0CALL"}, "n0call", 0, "N0CALL"},
      {{"N0CALL"}, "N0CALL-7", -1, "N0CALL-7"},
      {{"N0CALL-1", "N0CALL-7"}, "N0CALL-7", 1, "N0CALL-7"},
      {{"N0CALL"}, "N0CAL", -1, "N0CAL"},
      {{"N0CAL"}, "N0CALL", -1, "N0CALL"},
      {{"N0CAL-12"}, "N0CAL-1", -1, "N0CAL-1"},
      {{"X", "N0CALL", "N0CALL"}, "N0CALL", 1, "N0CALL"},
      {{"n0call"}, "n0call", -1, "N0CALL"},       // stored in small letters: never found
      {{"OK1ABC-7"}, "ok1abc-7", 0, "OK1ABC-7"},  // fills the field, no NUL
      {{"OK1ABC-7"}, "ok1abc", 0, "OK1ABC"},
      {{"OK1ABC-7"}, "ok1abc-", -1, "OK1ABC-"},
      {{"OK1ABC"}, "ok1abc-", -1, "OK1ABC-"},
      {{""}, "N0CALL", -1, "N0CALL"},
      {{"100%"}, "100%", 0, "100%%"},
      {{"A$B"}, "a$b-1", -1, "A$$B-1"},
  };
  // Run appends "-" to the argument. "N0CALL-" is used up inside the stored N0CALL-7, so a bare
  // callsign finds its SSID. "N0CALL-7-" against a stored N0CALL has two characters left over and
  // fails. "N0CAL-1-" against N0CAL-12 meets "2" where it needs "-", so one SSID is not taken for
  // the start of a longer one.
  for (const Case& c : cases) {
    std::string database;
    // The connection count is the record's index, so two records with the same callsign can still
    // be told apart in the report.
    for (size_t i = 0; i < c.database.size(); ++i) database += Plain(c.database[i], static_cast<int32_t>(i));
    Database(database);
    std::string expected = NotFound(c.upper);
    if (c.found >= 0) {
      std::string stored = c.database[static_cast<size_t>(c.found)];
      std::string shown;
      // The record holds "%" and "$" once, the report shows them twice: the stored "100%" is
      // expected as "100%%".
      for (char ch : stored) shown += ch == '%' || ch == '$' ? std::string(2, ch) : std::string(1, ch);
      expected = PlainReport(shown, std::to_string(c.found));
    }
    EXPECT_EQ(Lookup(c.argument), expected) << c.argument;
  }
}

TEST_F(Derarade, ReadsOnlyWholeRecords) {
  // Each record is 360 bytes, so the cut sizes lie one byte below, at and one byte above a
  // record's end. At 719 bytes the second record lacks one byte and is not counted: the lookup
  // ends as not found, not as a read failure.
  std::string two = Plain("N0CALL", 1) + Plain("OK1ABC", 2);
  struct Case {
    size_t bytes;
    const char* argument;
    std::string out;
  } cases[] = {
      {0, "N0CALL", NotFound("N0CALL")},           {359, "N0CALL", NotFound("N0CALL")},
      {360, "N0CALL", PlainReport("N0CALL", "1")}, {361, "N0CALL", PlainReport("N0CALL", "1")},
      {361, "OK1ABC", NotFound("OK1ABC")},         {719, "OK1ABC", NotFound("OK1ABC")},
      {720, "OK1ABC", PlainReport("OK1ABC", "2")}, {720, "N0CALL", PlainReport("N0CALL", "1")},
      {720, "OK1XYZ", NotFound("OK1XYZ")},
  };
  for (const Case& c : cases) {
    Database(two.substr(0, c.bytes));
    EXPECT_EQ(Lookup(c.argument), c.out) << c.bytes << " " << c.argument;
  }
}

// Far beyond what a 16-bit record number reaches.
TEST_F(Derarade, ScansADatabaseOfFortyThousandRecordsToItsEnd) {
  // The callsigns are U with the record's number, and the connection count is that number too, so
  // a lookup shows whether the scan delivered the right record at the right place. Record 0 bears
  // a name of its own.
  std::string database = Plain("FIRST");
  for (int n = 1; n < 40000; ++n) database += Plain(Numbered("U", n), n);
  // A copy of record 0 gets a new callsign and, at byte 76, a new connection count, then takes the
  // place of record 39999. A lookup of it must pass through the entire file, and 39999 lies above
  // the 32767 of a signed 16-bit number.
  std::string last = database.substr(0, 360);
  testsupport::PutText(last, 0, 8, "LAST");
  testsupport::PutU32(last, 76, 39999);
  database.replace(39999 * 360, 360, last);
  Database(database);
  EXPECT_EQ(Lookup("last"), PlainReport("LAST", "39999"));
  EXPECT_EQ(Lookup("U32768"), PlainReport("U32768", "32768"));
  // The last record of a block of the read and the first of the next.
  for (int n : {363, 364, 727, 728})
    EXPECT_EQ(Lookup(Numbered("U", n)), PlainReport(Numbered("U", n), std::to_string(n)));
  // One number past the last record: the scan reads all 40000 records and then reports not found
  // instead of a read failure.
  EXPECT_EQ(Lookup("U40000"), NotFound("U40000"));
}

TEST_F(Derarade, FindsTheDatabaseInTheDirectoryOfLineFive) {
  // The counts 7, 8 and 9 tell the three databases apart, so each case shows which directory was
  // really opened.
  Database(Plain("N0CALL", 7));
  // A directory whose name ends in blanks: Windows has none.
  if (!testsupport::OnWindows) host.Write("BBS  /INF.SYS", Plain("N0CALL", 8));
  // Directory and file name are in the opposite case to the path that Run builds,
  // C:\lower\INF.SYS. The case passes because names are matched without regard to case.
  host.Write("LOWER/inf.sys", Plain("N0CALL", 9));
  struct Case {
    const char* line5;
    std::string out;
  } cases[] = {
      {"C:\\BBS\\", PlainReport("N0CALL", "7")},
      {"C:\\BBS", PlainReport("N0CALL", "7")},
      {"c:/bbs", PlainReport("N0CALL", "7")},
      {"BBS", PlainReport("N0CALL", "7")},        // relative to the current directory
      {"C:\\BBS  ", PlainReport("N0CALL", "8")},  // blanks kept, backslash after them
      {"C:\\lower\\", PlainReport("N0CALL", "9")},
  };
  for (const Case& c : cases) {
    if (testsupport::OnWindows && std::string(c.line5).back() == ' ') continue;
    Init(c.line5, "0");
    EXPECT_EQ(Lookup("N0CALL"), c.out) << c.line5;
  }
}

TEST_F(Derarade, StopsAtTheFirstMissingLineOfInitSrv) {
  std::string lines29;
  for (int n = 1; n <= 29; ++n) lines29 += "LINE\r\n";
  struct Case {
    const char* what;
    bool exists;
    std::string initSrv;
    std::string out;
  } cases[] = {
      {"missing", false, "", Lines({"Systemova chyba: nebyl nalezen soubor INIT.SRV !"})},
      {"four lines", true, "1\r\n2\r\n3\r\n4\r\n",
       Lines({"Systemova chyba: v souboru INIT.SRV nelze nalezt radku 5 !"})},
      {"29 lines", true, lines29, Lines({"Systemova chyba: v souboru INIT.SRV nelze nalezt radku 30 !"})},
  };
  for (const Case& c : cases) {
    // A folder of its own for each case, because the fixture has already put an INIT.SRV into its
    // folder and the first case needs there to be none.
    HostDir local;
    if (c.exists) local.Write("INIT.SRV", c.initSrv);
    local.Write("LINE/INF.SYS", Plain("N0CALL"));
    FixedClock clock;
    std::vector<std::string> args = HostArgs;
    args.push_back("N0CALL");
    RunResult r = testsupport::RunInProcess(userinfo::Run, local.Path(), args, clock);
    EXPECT_EQ(r.Out, c.out) << c.what;
    EXPECT_EQ(r.ExitCode, 0) << c.what;
  }
}

// The messages about INF.SYS itself name the path as it is, "$" and "%"
// included once.
TEST_F(Derarade, ReportsADatabaseThatCannotBeOpened) {
  host.MakeDir("DIR/INF.SYS");
  // With "\INF.SYS" added the path exceeds the 79 characters Run keeps, so the cut falls among the
  // D's and the file name is gone from both the path that is opened and the message.
  const std::string long5 = "C:\\" + std::string(80, 'D');
  struct Case {
    std::string line5;
    std::string path;
  } cases[] = {
      {"C:\\NONE\\", "C:\\NONE\\INF.SYS"},
      {"C:\\5$%\\", "C:\\5$%\\INF.SYS"},
      {"C:\\DIR", "C:\\DIR\\INF.SYS"},  // a directory is no database
      {long5, long5.substr(0, 79)},     // cut to 79 characters
  };
  for (const Case& c : cases) {
    Init(c.line5, "0");
    // The long path is cut after DriveC has been applied, in the order the program sees it: Init
    // writes the full line and Run shortens it later.
    std::string path = c.line5 == long5 ? host.DriveC(long5).substr(0, 79) : host.DriveC(c.path);
    EXPECT_EQ(Lookup("N0CALL"), "Systemova chyba: soubor " + path + " nelze otevrit !\r\n") << c.line5;
  }
}

TEST_F(Derarade, AnEmptyLineFiveNamesTheRootDirectory) {
  FakeEnvironment none;
  platform::DosFileSystem files("/", none);
  platform::DosEntry entry;
  if (files.FindEntry("\\INF.SYS", entry)) GTEST_SKIP() << "this machine has an INF.SYS in its root";
  // An empty line has no last character to test for a backslash, so Run checks the length first.
  // It then adds "\" and "INF.SYS", which gives a path without a drive.
  Init("", "0");
  EXPECT_EQ(Lookup("N0CALL"), "Systemova chyba: soubor \\INF.SYS nelze otevrit !\r\n");
}

// Inside drive C a path without a drive is on it, as a DOS host writes
// it: line 5 "\TELDA\" is the folder TELDA of drive C, an empty line 5
// drive C's root. Outside every drive folder it is a Linux path. A
// DOSDRIVE_C that is a link to the folder holds the current directory as
// the system gives it, with its links followed.
TEST(DeraradeDrives, PathsWithoutADriveAreOnTheCurrentDrive) {
  SKIP_ON_WINDOWS("the folder of drive C is the test's own on Linux; on Windows the drives and their roots are real");
  HostDir host;
  // TELDA is the current directory of each run and also holds INIT.SRV. A result of 7 means its
  // database was opened, 9 the one at the root of drive C. So ".." must give 9.
  host.Write("TELDA/INF.SYS", Plain("N0CALL", 7));
  host.Write("INF.SYS", Plain("N0CALL", 9));
  HostDir links;
  ASSERT_TRUE(links.MakeLink("c", host.Path()));
  enum DriveC { Folder, Link, Elsewhere };
  struct Case {
    std::string line5;
    DriveC driveC;
    std::string out;
  } cases[] = {
      {"\\TELDA\\", Folder, PlainReport("N0CALL", "7")},
      {"/telda", Folder, PlainReport("N0CALL", "7")},
      {"", Folder, PlainReport("N0CALL", "9")},
      {"\\", Folder, PlainReport("N0CALL", "9")},
      {"..", Folder, PlainReport("N0CALL", "9")},
      {"\\NONE", Folder, "Systemova chyba: soubor \\NONE\\INF.SYS nelze otevrit !\r\n"},
      {"\\TELDA\\", Link, PlainReport("N0CALL", "7")},
      {"", Link, PlainReport("N0CALL", "9")},
      {host / "TELDA", Elsewhere, PlainReport("N0CALL", "7")},
  };
  for (const Case& c : cases) {
    host.Write("TELDA/INIT.SRV", testsupport::InitSrv(c.line5, "0"));
    FakeEnvironment env;
    std::string cwd = host / "TELDA";
    if (c.driveC == Folder) env.Values["DOSDRIVE_C"] = host.Path();
    if (c.driveC == Link) env.Values["DOSDRIVE_C"] = links / "c";
    // The directory is handed over as a parameter, so the test has to resolve its links itself to
    // get what the system would report. The mapping keeps the link's name, and the two agree only
    // once the link is followed there too.
    if (c.driveC == Link) cwd = std::filesystem::canonical(cwd).string();
    if (c.driveC == Elsewhere) env.Values["DOSDRIVE_C"] = host / "TELDA/ELSEWHERE";
    FixedClock clock;
    std::vector<std::string> args = HostArgs;
    args.push_back("N0CALL");
    RunResult r = testsupport::RunInProcess(userinfo::Run, cwd, args, clock, env);
    EXPECT_EQ(r.Out, c.out) << c.line5 << " with DOSDRIVE_C " << env.Values["DOSDRIVE_C"];
  }
}

// Kernel attributes give two kinds of read failure: one that reports 4096
// bytes but holds a few (a database that lost records after it was
// measured), one that refuses every read.
TEST_F(Derarade, ReportsARecordThatCannotBeRead) {
  SKIP_ON_WINDOWS("kernel attribute files of /sys, through links");
  const char* candidates[] = {"/sys/devices/system/cpu/online", "/sys/class/net/lo/speed"};
  int tried = 0;
  for (const char* source : candidates) {
    struct stat st;
    // Count divides the reported size by 360. Below one record the lookup would end as not found
    // without a single read, so such a source proves nothing here.
    if (stat(source, &st) != 0 || st.st_size < 360) continue;
    char probe[400];
    int fd = open(source, O_RDONLY);
    if (fd < 0) continue;
    ssize_t got = read(fd, probe, sizeof probe);
    close(fd);
    // A refused read gives -1 and passes this test as well, which is why the result is kept in a
    // signed type. With 360 bytes or more the record could be read and no failure would follow.
    if (got >= 360) continue;  // neither short nor refused
    ++tried;
    host.MakeDir("C%$");
    // Removes the link of the candidate before, as a link cannot be made over an existing name. On
    // the first pass there is nothing to remove and the result is ignored.
    unlink((host / "C%$/INF.SYS").c_str());
    ASSERT_TRUE(host.MakeLink("C%$/INF.SYS", source));
    // "%" and "$" in the folder name show that this message is written without doubling, unlike
    // the report and the not-found answer.
    Init("C:\\C%$\\", "0");
    EXPECT_EQ(Lookup("N0CALL"), "Systemova chyba v pristupu k souboru C:\\C%$\\INF.SYS !\r\n") << source;
  }
  // Without this the test would pass on a machine where neither source was usable and nothing had
  // been checked.
  if (tried == 0) GTEST_SKIP() << "no kernel attribute that fails a read here";
}

// ---- the real program ----

// Root runs the child as nobody; an ordinary user has no override to drop.
std::vector<std::string> DropPrivileges() {
  // An empty list puts no command in front of the program, so it runs directly as the present
  // user.
  if (!testsupport::RunningAsRoot()) return {};
  return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

// Whether a child under DropPrivileges really lacks root's override: it must
// be refused writing to a file that allows only reading.
bool PrivilegesDrop(const HostDir& host) {
  host.Write("PROBE", "x");
  host.SetMode("PROBE", 0444);
  testsupport::ProcessOptions probe;
  probe.Cwd = host.Path();
  probe.Prefix = DropPrivileges();
  // The exit code of the shell is that of its last command, so a refused append makes it nonzero.
  // The user id is printed first to show whether the child still runs as user 0.
  probe.Args = {"-c", "id -u; echo y >> PROBE"};
  RunResult r = testsupport::RunProcess("/bin/sh", probe);
  unlink((host / "PROBE").c_str());
  return r.Out != "0\n" && r.ExitCode != 0;
}

TEST(DeraradeProgram, ViewsADatabaseThatMayOnlyBeRead) {
  SKIP_ON_WINDOWS("another user through setpriv");
  HostDir host;
  if (!PrivilegesDrop(host)) GTEST_SKIP() << "privileges cannot be dropped here (setpriv missing or ineffective)";
  host.Write("INIT.SRV", testsupport::InitSrv("C:\\BBS\\", "0"));
  host.Write("BBS/INF.SYS", Plain("N0CALL", 3));
  host.Write("DENIED/INF.SYS", Plain("N0CALL", 4));
  host.SetMode("BBS/INF.SYS", 0444);
  // Mode 0000 refuses even the owner, so the second run fails to open whichever ordinary user it
  // has, while 0444 above is enough for the first since INF.SYS is opened for reading only.
  host.SetMode("DENIED/INF.SYS", 0000);
  testsupport::ProcessOptions options;
  options.Cwd = host.Path();
  options.Prefix = DropPrivileges();
  options.Env = {{"DOSDRIVE_C", host.Path()}};
  options.Args = {"N0CALL", "1", "2", "3", "n0call"};
  RunResult r = testsupport::RunProcess(testsupport::ProgramPath("derarade"), options);
  EXPECT_EQ(r.Out, PlainReport("N0CALL", "3"));
  EXPECT_EQ(r.ExitCode, 0);
  // Just INIT.SRV changes between the two runs. The options, and with them the user and the
  // arguments, stay the same, so the different answer comes from the file's mode.
  host.Write("INIT.SRV", testsupport::InitSrv("C:\\DENIED\\", "0"));
  r = testsupport::RunProcess(testsupport::ProgramPath("derarade"), options);
  EXPECT_EQ(r.Out, "Systemova chyba: soubor C:\\DENIED\\INF.SYS nelze otevrit !\r\n");
  EXPECT_EQ(r.ExitCode, 0);
}

// A database with a bad region: every record before it is still found, the
// one that reaches into it gives the read-failure message, exactly as one
// read per record would. The reads of INF.SYS grow from 91 to 364 records,
// so the regions lie in the first, the middle of the third and at the start
// of the fourth read. A file system may give the bytes before the bad ones
// and fail the next read, or fail a read that reaches them as a whole.
TEST(DeraradeProgram, FindsEveryRecordBeforeABadRegionAndFailsAtTheFirstInIt) {
  SKIP_ON_WINDOWS("read faults injected through ptrace");
  HostDir host;
  host.Write("INIT.SRV", testsupport::InitSrv("C:\\BBS\\", "0"));
  // The reads take 91, 182 and 364 records, so the fourth begins at 91 + 182 + 364 = 637. 1200
  // records carry the scan well into it and leave a last read shorter than a full block.
  const int count = 1200;
  std::string database;
  for (int n = 0; n < count; ++n) database += Plain(Numbered("U", n), n);
  host.Write("BBS/INF.SYS", database);
  const std::string failure = "Systemova chyba v pristupu k souboru C:\\BBS\\INF.SYS !\r\n";
  auto found = [](int n) { return PlainReport(Numbered("U", n), std::to_string(n)); };
  struct Case {
    // Record 400 covers bytes 144000 to 144359, so bad bytes from 400 * 360 + 100 leave record 399
    // whole and spoil 400. Key 1000 then fails as well, because the scan cannot pass the bad
    // record. The last case starts just behind the file's end and spoils nothing.
    long long badByte;
    int key;
    std::string out;
  } cases[] = {
      {0, 0, failure},
      {100, 0, failure},
      {360, 0, found(0)},
      {360, 1, failure},
      {400 * 360 + 100, 399, found(399)},
      {400 * 360 + 100, 400, failure},
      {400 * 360 + 100, 1000, failure},
      {400 * 360, 399, found(399)},
      {400 * 360, 400, failure},
      {637 * 360, 636, found(636)},
      {637 * 360, 637, failure},
      {637 * 360 + 359, 637, failure},
      {count * 360 - 1, count - 1, failure},
      {count * 360, count - 1, found(count - 1)},
  };
  // In "whole" mode a block that touches the bad bytes brings nothing at all, yet the good records
  // in front of them must still be found. After a failed read UserFile goes on with one record at
  // a time, which makes both modes give the same answers.
  for (const char* mode : {"short", "whole"}) {
    for (const Case& c : cases) {
      testsupport::ProcessOptions options;
      options.Cwd = host.Path();
      options.Prefix = {testsupport::ProgramPath("read_fault"), mode, std::to_string(c.badByte), host / "BBS/INF.SYS"};
      options.Env = {{"DOSDRIVE_C", host.Path()}};
      options.Args = {"N0CALL", "1", "2", "3", Numbered("U", c.key)};
      RunResult r = testsupport::RunProcess(testsupport::ProgramPath("derarade"), options);
      // Exit code 125 skips the test with the error text as the reason. It cannot be confused with
      // an answer of the program, since the lookups here are expected to end with 0, read failures
      // included.
      if (r.ExitCode == 125) GTEST_SKIP() << r.Err;
      EXPECT_EQ(r.Out, c.out) << mode << " from byte " << c.badByte << ", key U" << c.key;
      EXPECT_EQ(r.ExitCode, 0) << mode << " from byte " << c.badByte << ", key U" << c.key;
    }
  }
}

TEST(DeraradeProgram, AnswersOnStandardOutput) {
  // Drive D mapped on Linux onto DOS in the current directory, or onto a
  // folder beside it whose name begins with the current directory's own
  // (HOST2 beside HOST); on Windows DOS by its own path.
  for (std::string beside : {"", "HOST"}) {
    if (testsupport::OnWindows && !beside.empty()) continue;
    HostDir host;
    const std::string cwd = beside.empty() ? host.Path() : host / beside;
    const std::string drive = beside.empty() ? "DOS" : beside + "2";
    const std::string line5 = testsupport::OnWindows ? host.DriveC("C:\\DOS\\bbs\\") : "D:\\bbs\\";
    host.Write(beside.empty() ? "INIT.SRV" : beside + "/INIT.SRV", testsupport::InitSrv(line5, "-2"));
    host.Write(drive + "/BBS/inf.sys", Plain("OK1ABC", 5, 7200 + 60));
    testsupport::ProcessOptions options;
    options.Cwd = cwd;
    options.Env = {{"DOSDRIVE_D", host / drive}};
    // Words are separated by blanks and tabs inside the arguments as well: the first argument
    // gives the four host words, the second the callsign and one more word. Run looks at just the
    // first user word, so "ignored" changes nothing.
    options.Args = {"N0CALL 1 2 3", "ok1abc\tignored"};
    RunResult r = testsupport::RunProcess(testsupport::ProgramPath("derarade"), options);
    EXPECT_EQ(r.Out, PlainReport("OK1ABC", "5", "1.1.1970 00:01")) << drive;
    EXPECT_EQ(r.Err, "") << drive;
    EXPECT_EQ(r.ExitCode, 0) << drive;

    if (testsupport::OnWindows) return;  // no /dev/full to write to
    // Writing to /dev/full fails with error 28, no space left on the device. The lookup itself
    // succeeds as before, so the nonzero exit code and the message come from the output alone.
    options.Output = testsupport::ProcessOptions::Stdout::DevFull;
    r = testsupport::RunProcess(testsupport::ProgramPath("derarade"), options);
    EXPECT_NE(r.ExitCode, 0) << drive;
    EXPECT_EQ(r.Err, "derarade: fatal input/output error 28\n") << drive;
  }
}

}  // namespace
