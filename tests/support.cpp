// SPDX-License-Identifier: MIT
#include "tests/support.h"

#include <algorithm>

#include "platform/dos_fs.h"

namespace testsupport {

std::vector<std::string> WithLockFile(std::vector<std::string> names) {
  names.push_back(platform::DirectoryLock::LockFileName);
  std::sort(names.begin(), names.end());
  return names;
}

namespace {
// Changes ASCII letters only; other bytes, such as accented letters of a code page, pass through.
std::string WithCase(std::string text, bool small) {
  for (char& c : text) {
    if (small && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (!small && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}
}  // namespace

std::string HostDir::DosRoot() const { return OnWindows ? WithCase(Root, false) : "C:"; }

std::string HostDir::DriveC(std::string_view text) const {
  // The parent of Root, so that sibling test folders match too; in capitals, because the
  // comparison below ignores case.
  if (!OnWindows) return std::string(text);
  // A path already in the temporary folder (this one's or another test
  // folder's) is left as it is.
  const std::string temporary = WithCase(Root.substr(0, Root.rfind('\\') + 1), false);
  auto isAlnum = [](char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The letter must not end a longer word: "ABC:\X" stays whole. Near the end of text substr
    // gives a shorter piece, which cannot equal the folder.
    bool drive = (text[i] | 0x20) == 'c' && i + 2 < text.size() && text[i + 1] == ':' &&
                 (text[i + 2] == '\\' || text[i + 2] == '/') && (i == 0 || !isAlnum(text[i - 1])) &&
                 WithCase(std::string(text.substr(i, temporary.size())), false) != temporary;
    if (drive) {
      out += WithCase(Root, text[i] == 'c');
      // Only the letter and colon are replaced. The separator is copied on the next turn, so with
      // Root C:\T\T1 "C:\BBS" becomes "C:\T\T1\BBS".
      ++i;  // the colon
    } else {
      out += text[i];
    }
  }
  return out;
}

// ---- builders ----

std::string Numbered(std::string_view prefix, int n) {
  std::string name(prefix);
  name += std::to_string(n);
  return name;
}

std::string DosText(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text.append(line);
    text.append("\r\n");
  }
  return text;
}

std::string InitSrv(std::string_view line5, std::string_view line30) {
  std::string text;
  for (int n = 1; n <= 30; ++n) {
    if (n == 5) text.append(line5);
    else if (n == 30) text.append(line30);
    else text.append("INIT LINE ").append(std::to_string(n));
    text.append("\r\n");
  }
  return text;
}

void PutText(std::string& record, size_t offset, size_t width, std::string_view text) {
  // A longer text is cut at width. The record is indexed and never grown, so it must already reach
  // offset + width.
  for (size_t i = 0; i < width; ++i) record[offset + i] = i < text.size() ? text[i] : '\0';
}

void PutU8(std::string& record, size_t offset, uint8_t value) { record[offset] = static_cast<char>(value); }

// Low byte first: 0x1234 is stored as 34 12.
void PutU16(std::string& record, size_t offset, uint16_t value) {
  record[offset] = static_cast<char>(value & 0xFF);
  record[offset + 1] = static_cast<char>(value >> 8);
}

void PutU32(std::string& record, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) record[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string UserRecord(const UserRecordFields& f) {
  // Bytes 100 to 119 are given no field and stay NUL; the last field ends exactly at 360.
  std::string r(360, '\0');
  PutText(r, 0, 8, f.Callsign);
  PutText(r, 8, 64, f.ViaPath);
  PutU32(r, 72, static_cast<uint32_t>(f.LastListNumber));
  PutU32(r, 76, static_cast<uint32_t>(f.ConnectionCount));
  PutU32(r, 80, static_cast<uint32_t>(f.LastConnection));
  PutU32(r, 84, static_cast<uint32_t>(f.LastNewTime));
  PutU16(r, 88, f.Flags);
  PutU16(r, 90, f.MessageBase);
  PutU8(r, 92, f.Paging);
  PutU8(r, 93, f.Language);
  PutU32(r, 94, static_cast<uint32_t>(f.LangNewDate));
  PutU16(r, 98, f.DownloadLimit);
  PutU8(r, 120, f.ThemeNumber);
  PutText(r, 121, 18, f.Surname);
  PutText(r, 139, 13, f.FirstName);
  PutText(r, 152, 61, f.Address);
  PutText(r, 213, 31, f.City);
  PutText(r, 244, 13, f.HomePhone);
  PutText(r, 257, 13, f.WorkPhone);
  PutText(r, 270, 41, f.HomeBbs);
  PutText(r, 311, 7, f.Locator);
  PutText(r, 318, 13, f.PrivateDirectory);
  PutText(r, 331, 7, f.MessageFilter);
  PutText(r, 338, 13, f.ModemPassword);
  PutText(r, 351, 9, f.Postcode);
  return r;
}

std::string CatalogueRecord(std::string_view filePath, std::string_view description, uint32_t registeredAt) {
  // The fields end at byte 124; the last four bytes stay NUL.
  std::string r(128, '\0');
  PutText(r, 0, 80, filePath);
  PutText(r, 80, 40, description);
  PutU32(r, 120, registeredAt);
  return r;
}

std::string TopicFile(const std::vector<TopicSlot>& slots) {
  // 30 slots of 284 bytes: a length byte and 9 for the name, 30 members of 9 bytes each, then 4
  // for LastViewed (10 + 270 + 4). Slots and members beyond 30 are dropped.
  std::string file(8520, '\0');
  for (size_t k = 0; k < slots.size() && k < 30; ++k) {
    size_t base = 284 * k;
    const TopicSlot& slot = slots[k];
    // The length is capped like the text, so a name of 12 letters is stored as 9 and its first 9
    // letters.
    PutU8(file, base, static_cast<uint8_t>(std::min<size_t>(slot.Name.size(), 9)));
    PutText(file, base + 1, 9, slot.Name.substr(0, 9));
    for (size_t i = 0; i < slot.Members.size() && i < 30; ++i) {
      const std::string& member = slot.Members[i];
      // The position in Members fixes the place: member 2 of slot 1 has its length byte at 284 +
      // 10 + 18 = 312.
      PutU8(file, base + 10 + 9 * i, static_cast<uint8_t>(std::min<size_t>(member.size(), 8)));
      PutText(file, base + 11 + 9 * i, 8, member.substr(0, 8));
    }
    PutU32(file, base + 280, static_cast<uint32_t>(slot.LastViewed));
  }
  return file;
}

// ---- in-process runs ----

bool FixedClock::SetDate(uint16_t year, uint8_t month, uint8_t day) {
  // Counted before the checks, so refused calls count too. A date that is taken changes Local
  // alone; its time of day and Unix stay as they were.
  ++SetDateCalls;
  if (RefuseAll || !platform::IsSettableDate(year, month, day)) return false;
  Local.Year = year;
  Local.Month = month;
  Local.Day = day;
  return true;
}

const FakeEnvironment& NoVariables() {
  static const FakeEnvironment none;
  return none;
}

const char* FakeEnvironment::Get(const char* name) const {
  // An absent name gives null, a variable set to nothing gives an empty text. The pointer belongs
  // to Values and lasts only while that entry is unchanged.
  auto it = Values.find(name);
  return it == Values.end() ? nullptr : it->second.c_str();
}

void CapturedConsole::Write(const char* data, size_t size) {
  // Thrown before the append, so Out holds nothing of the failed write.
  if (FailWithError != 0) throw platform::FatalIoError{FailWithError};
  Out.append(data, size);
}

void CapturedConsole::Flush() {
  // When both errors are set, the write error wins.
  if (FailWithError != 0) throw platform::FatalIoError{FailWithError};
  if (FailFlushWithError != 0) throw platform::FatalIoError{FailFlushWithError};
}

void CapturedConsole::ReportFatal(std::string_view program, int error) {
  Err += std::string(program) + ": error " + std::to_string(error) + "\n";
}

RunResult RunInProcess(platform::RunFunction run, const std::string& dir, const std::vector<std::string>& args,
                       FixedClock& clock, const FakeEnvironment& env, const std::string& argument0) {
  // argv borrows the characters of argument0 and args, which must stay unchanged until the run
  // ends.
  std::vector<const char*> argv;
  argv.push_back(argument0.c_str());
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  platform::CommandLine commandLine(static_cast<int>(argv.size()), argv.data());
  CapturedConsole console;
  platform::DosFileSystem files(dir, env);
  platform::Services services{console, clock, env, files, commandLine};
  int code = platform::InvokeProgram(services, "test", run);
  // Killed and Milliseconds keep their defaults here. The clock is the caller's own, so a date set
  // during the run can be read from it afterwards.
  return RunResult{code, console.Out, console.Err};
}

}  // namespace testsupport
