// SPDX-License-Identifier: MIT
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "platform/dos_fs.h"
#include "platform/entry.h"
#include "platform/posix_io.h"
#include "platform/real_services.h"

namespace platform {

namespace {

StartSignals StartState{true, true};

bool IgnoreSignal(int number) {
  struct sigaction old;
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (::sigaction(number, &ignore, &old) != 0) return true;
  return old.sa_handler == SIG_DFL;
}

}  // namespace

const StartSignals& SignalsAtStart() { return StartState; }

// ---- console ----

int WriteStandard(StandardStream stream, const void* data, size_t size) {
  return WriteAll(stream == StandardStream::Output ? 1 : 2, data, size);
}

// ---- clock ----

LocalDateTime RealClock::LocalNow() {
  time_t now = ::time(nullptr);
  struct tm local;
  ::localtime_r(&now, &local);
  return LocalDateTime{static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
                       static_cast<uint8_t>(local.tm_mday),       static_cast<uint8_t>(local.tm_hour),
                       static_cast<uint8_t>(local.tm_min),         static_cast<uint8_t>(local.tm_sec)};
}

int64_t RealClock::UnixNow() { return static_cast<int64_t>(::time(nullptr)); }

bool RealClock::SetDate(uint16_t year, uint8_t month, uint8_t day) {
  if (!IsSettableDate(year, month, day)) return false;
  struct timespec now;
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  struct tm local;
  ::localtime_r(&now.tv_sec, &local);
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_isdst = -1;  // the time of day stays; the rules decide daylight saving
  time_t target = ::mktime(&local);
  if (target == static_cast<time_t>(-1)) return false;
  struct timespec set{target, now.tv_nsec};
  return ::clock_settime(CLOCK_REALTIME, &set) == 0;
}

// ---- environment ----

const char* RealEnvironment::Get(const char* name) const { return ::getenv(name); }

// ---- entry ----

namespace {

// The clock of a program that never reads it.
class AbsentClock final : public Clock {
 public:
  LocalDateTime LocalNow() override { throw FatalIoError{ENOSYS}; }
  int64_t UnixNow() override { throw FatalIoError{ENOSYS}; }
  bool SetDate(uint16_t, uint8_t, uint8_t) override { throw FatalIoError{ENOSYS}; }
};

int RunWithClock(int argc, char** argv, std::string_view programName, RunFunction run, Clock& clock) {
  StartState.PipeWasDefault = IgnoreSignal(SIGPIPE);
  StartState.FileSizeWasDefault = IgnoreSignal(SIGXFSZ);

  static RealConsole console;
  static RealEnvironment environment;
  // A current directory that cannot be had (deeper than a path can be, or
  // removed) is never replaced by another: the first path that needs it
  // ends the program through the fatal-error exit.
  char current[MaxHostPath];
  int currentError = ::getcwd(current, sizeof current) == nullptr ? (errno != 0 ? errno : ENOENT) : 0;
  static DosFileSystem files(currentError == 0 ? current : "", environment, currentError);
  static CommandLine args(argc, argv);
  Services services{console, clock, environment, files, args};
  return InvokeProgram(services, programName, run);
}

}  // namespace

int RunMain(int argc, char** argv, std::string_view programName, RunFunction run) {
  static RealClock clock;
  return RunWithClock(argc, argv, programName, run, clock);
}

int RunMainWithoutClock(int argc, char** argv, std::string_view programName, RunFunction run) {
  static AbsentClock clock;
  return RunWithClock(argc, argv, programName, run, clock);
}

}  // namespace platform

#if defined(__GLIBCXX__)
// The library's own terminate handler names the exception's type through
// its demangler, which alone would add a twentieth to every program's
// image. An uncaught exception still ends the program with abort().
namespace __gnu_cxx {
void __verbose_terminate_handler() {
  static const char line[] = "terminate called after an uncaught exception\n";
  ssize_t ignored = ::write(2, line, sizeof line - 1);
  (void)ignored;
  abort();
}
}  // namespace __gnu_cxx
#endif
