// SPDX-License-Identifier: MIT
// Shared test helpers: a fresh host directory, builders for the host's
// files, an in-process runner with a fixed clock and a captured console,
// and a runner for the real binaries.
#pragma once

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"

namespace testsupport {

// ---- host directory ----

// A fresh temporary folder, removed with everything in it when the object
// goes away.
class HostDir {
 public:
  HostDir();
  ~HostDir();
  HostDir(const HostDir&) = delete;
  HostDir& operator=(const HostDir&) = delete;

  const std::string& Path() const { return Root; }
  // The folder as the host's files name it, its drive included and no
  // separator at the end: "C:" on Linux, where the tests map drive C onto
  // the folder (DOSDRIVE_C = Path()); on Windows, whose drive letters are
  // real, the folder's own path in capitals ("C:\USERS\...\TEMP\T1F-0").
  std::string DosRoot() const;
  // A text of DOS paths on drive C, the drive that stands for the folder:
  // every "C:" or "c:" before a separator becomes DosRoot() (in small
  // letters for "c:"), except where a path in the temporary folder is
  // written.
  // Unchanged on Linux; so one test writes "C:\BBS" into
  // a host's file there and the folder's BBS on Windows, and expects the
  // same answer on both.
  std::string DriveC(std::string_view text) const;
  // The host's path of a relative name ("PG/LE/X.GR"): with slashes on
  // Linux, with backslashes on Windows.
  std::string operator/(std::string_view relative) const;
  // Writes a file, creating missing directories.
  void Write(std::string_view relative, std::string_view bytes) const;
  std::string Read(std::string_view relative) const;
  bool Exists(std::string_view relative) const;
  void MakeDir(std::string_view relative) const;
  // Renames a file over another, as a save does; removes a file.
  void Rename(std::string_view from, std::string_view to) const;
  void Remove(std::string_view relative) const;
  void SetModified(std::string_view relative, int64_t unixTime) const;
  // A chain of levels directories named DeepName below relative, deeper
  // than a path can name (built through descriptors).
  static inline const std::string DeepName = std::string(250, 'D');
  void MakeDeepDir(std::string_view relative, int levels) const;
  // Names in a directory, sorted.
  std::vector<std::string> List(std::string_view relative = "") const;
  // Permission bits as chmod takes them. On Windows only the owner's write
  // bit counts: without it the file gets the read-only attribute.
  void SetMode(std::string_view relative, unsigned mode) const;
  // A symbolic link at relative that leads to target (a path or a name);
  // false where a test cannot make one (Windows: it takes a privilege).
  bool MakeLink(std::string_view relative, const std::string& target) const;
  // A FIFO at relative; false where the system has none (Windows).
  bool MakeFifo(std::string_view relative) const;

 private:
  std::string Root;
};

// The lock of a host directory held as another process would hold it (on
// Linux its own open of the directory, on Windows the platform's lock file
// in it), until the holder goes away.
class LockHolder {
 public:
  explicit LockHolder(const std::string& hostDir);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool Held() const { return Handle != -1; }
  void Release();

 private:
  intptr_t Handle = -1;
};

// The names a directory lists once the platform took its lock there: on
// Windows the lock file is among them.
std::vector<std::string> WithLockFile(std::vector<std::string> names);

// The calendar of a moment in UTC.
std::tm UtcCalendar(int64_t unixTime);
// Whether the tests run with the rights of the superuser (never on Windows,
// where a test is not asked to tell).
// Under Wine, the Linux user that runs it, as tools/wine-run tells.
bool RunningAsRoot();
// Whether a Windows test program runs under Wine.
bool UnderWine();

// A command under which no process can set the machine's clock, whatever
// it decides (the real kalendo given a date, the node it runs under):
// CAP_SYS_TIME gone from the bounding and inheritable sets, or a user
// namespace of its own, whose capabilities do not reach the clock. prefix
// gets it (nothing under Wine, which never sets the clock); the result is
// why neither can be had here, or an empty text.
std::string KeepOffTheClock(std::vector<std::string>& prefix);

// Whether the tests are built for Windows.
#ifdef _WIN32
constexpr bool OnWindows = true;
#else
constexpr bool OnWindows = false;
#endif

// Skips a test of what only Linux has (links, FIFOs, permission bits of
// other users, signals, resource limits), with the reason.
#ifdef _WIN32
#define SKIP_ON_WINDOWS(reason) GTEST_SKIP() << "Linux only: " << (reason)
#else
#define SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif

// ---- builders of the host's files ----

// The name of the n-th of many generated items: the prefix, then n in
// decimal ("U" and 12 give "U12").
std::string Numbered(std::string_view prefix, int n);

// INIT.SRV, or any DOS text: the lines joined with CR LF, each ended.
std::string DosText(std::initializer_list<std::string_view> lines);
// INIT.SRV with line 5 and line 30 as given (other lines filler).
std::string InitSrv(std::string_view line5, std::string_view line30);

// A fixed-width field: the text, then NUL bytes up to the width (a text of
// the full width has no NUL).
void PutText(std::string& record, size_t offset, size_t width, std::string_view text);
void PutU8(std::string& record, size_t offset, uint8_t value);
void PutU16(std::string& record, size_t offset, uint16_t value);
void PutU32(std::string& record, size_t offset, uint32_t value);

// One 360-byte INF.SYS record.
struct UserRecordFields {
  std::string Callsign, ViaPath;
  int32_t LastListNumber = 0, ConnectionCount = 0;
  int32_t LastConnection = 0, LastNewTime = 0;
  uint16_t Flags = 0, MessageBase = 0;
  uint8_t Paging = 0, Language = 0;
  int32_t LangNewDate = 0;
  uint16_t DownloadLimit = 0;
  uint8_t ThemeNumber = 0;
  std::string Surname, FirstName, Address, City, HomePhone, WorkPhone, HomeBbs, Locator, PrivateDirectory,
      MessageFilter, ModemPassword, Postcode;
};
std::string UserRecord(const UserRecordFields& fields);

// One 128-byte YAPPLBL.SYS record.
std::string CatalogueRecord(std::string_view filePath, std::string_view description, uint32_t registeredAt);

// A topic group file of 8520 bytes: up to 30 slots, each a name, members
// by position (an empty member leaves a hole) and LastViewed.
struct TopicSlot {
  std::string Name;
  std::vector<std::string> Members;
  int32_t LastViewed = 0;
};
std::string TopicFile(const std::vector<TopicSlot>& slots);

// ---- in-process runs ----

class FixedClock final : public platform::Clock {
 public:
  explicit FixedClock(platform::LocalDateTime local = {2026, 12, 22, 12, 0, 0}, int64_t unix = 1797940800)
      : Local(local), Unix(unix) {}
  platform::LocalDateTime LocalNow() override { return Local; }
  int64_t UnixNow() override { return Unix; }
  bool SetDate(uint16_t year, uint8_t month, uint8_t day) override;

  platform::LocalDateTime Local;
  int64_t Unix;
  bool RefuseAll = false;  // as a system without the right to set the clock
  int SetDateCalls = 0;
};

class FakeEnvironment final : public platform::Environment {
 public:
  FakeEnvironment() = default;
  FakeEnvironment(std::initializer_list<std::pair<const std::string, std::string>> values) : Values(values) {}
  const char* Get(const char* name) const override;
  std::map<std::string, std::string> Values;
};

// An environment without variables that outlives every file system built on
// it (a file system keeps a reference to its environment).
const FakeEnvironment& NoVariables();

class CapturedConsole final : public platform::Console {
 public:
  void Write(const char* data, size_t size) override;
  void Flush() override;
  void ReportFatal(std::string_view program, int error) override;

  std::string Out;
  std::string Err;
  int FailWithError = 0;  // when set, every write fails with it
  // When set, writes are kept as a buffered console keeps them and the
  // flush fails with it.
  int FailFlushWithError = 0;
};

struct RunResult {
  int ExitCode;
  std::string Out;
  std::string Err;
  bool Killed = false;       // a real process stopped at its time or output limit
  int64_t Milliseconds = 0;  // how long a real process ran
};

// Runs a program's Run in this process with dir as its current directory.
// args are the arguments after argument 0.
RunResult RunInProcess(platform::RunFunction run, const std::string& dir, const std::vector<std::string>& args,
                       FixedClock& clock, const FakeEnvironment& env = FakeEnvironment(),
                       const std::string& argument0 = "PROGRAM.EXE");

// ---- real binaries ----

// The built program of that name (noval, temax, ...).
std::string ProgramPath(std::string_view name);

struct ProcessOptions {
  std::string Cwd;
  std::vector<std::string> Args;  // after argument 0
  // The environment: the given variables only, plus TZ=UTC unless set.
  std::map<std::string, std::string> Env;
  enum class Stdout { Pipe, Closed, DevFull, ReaderGone } Output = Stdout::Pipe;
  int64_t FileSizeLimit = -1;       // RLIMIT_FSIZE for the child, bytes
  int64_t AddressSpaceLimit = -1;   // RLIMIT_AS for the child, bytes
  std::vector<std::string> Prefix;  // a command to run the program under (setpriv ...)
  std::string Argument0;            // defaults to the program path
  // Windows: the command line's tail exactly as written after argument 0
  // (its leading blank included), in place of the arguments.
  std::string RawTail;
  // Windows: the current directory as a wide text, in place of Cwd (a
  // folder whose name the OEM code page cannot write).
  std::wstring WideCwd;
  std::string Stdin;
  int DeepCwdLevels = 0;               // then the program starts that many DeepName levels below Cwd
  int TimeLimitSeconds = 60;           // the program is killed after it
  size_t MaxOutput = size_t{1} << 26;  // bytes of standard output before it is killed
};

RunResult RunProcess(const std::string& program, const ProcessOptions& options);

}  // namespace testsupport
