// SPDX-License-Identifier: MIT
// The real console, clock and environment on Linux, and what the start-up
// needs of Linux.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/posix_io.h"
#include "platform/real_services.h"

namespace platform {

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
                       static_cast<uint8_t>(local.tm_mday),         static_cast<uint8_t>(local.tm_hour),
                       static_cast<uint8_t>(local.tm_min),          static_cast<uint8_t>(local.tm_sec)};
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
  struct timespec set {
    target, now.tv_nsec
  };
  return ::clock_settime(CLOCK_REALTIME, &set) == 0;
}

// ---- environment ----

const char* RealEnvironment::Get(const char* name) const { return ::getenv(name); }

// One look at the variables instead of 26 (every path with a drive and the
// trusted-folder question need the drives: the start-up rows of bench/run,
// noval help above all). The first of a name counts, as for getenv.
void RealEnvironment::GetLettered(std::string_view prefix, const char* (&values)[26]) const {
  for (const char*& value : values) value = nullptr;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* text = *entry;
    if (::strncmp(text, prefix.data(), prefix.size()) != 0) continue;
    char letter = text[prefix.size()];
    if (letter < 'A' || letter > 'Z' || text[prefix.size() + 1] != '=') continue;
    if (values[letter - 'A'] == nullptr) values[letter - 'A'] = text + prefix.size() + 2;
  }
}

// ---- start-up ----

namespace {

// A write that raises SIGPIPE or SIGXFSZ fails with its error (EPIPE,
// EFBIG) once the signal has been caught here. A caught signal goes back
// to its default in any program this one starts, and one that was ignored
// at start stays ignored, so a child gets the dispositions found at start.
void ContinueAfterSignal(int) {}

void CatchUnlessIgnored(int number) {
  struct sigaction caught;
  struct sigaction old;
  memset(&caught, 0, sizeof caught);
  caught.sa_handler = ContinueAfterSignal;
  caught.sa_flags = SA_RESTART;
  sigemptyset(&caught.sa_mask);
  if (::sigaction(number, &caught, &old) == 0 && old.sa_handler == SIG_IGN) ::sigaction(number, &old, nullptr);
}

}  // namespace

void PrepareProcess() {
  CatchUnlessIgnored(SIGPIPE);
  CatchUnlessIgnored(SIGXFSZ);
}

int ReadCurrentDirectory(char* out, size_t outSize) {
  if (::getcwd(out, outSize) != nullptr) return 0;
  return errno != 0 ? errno : ENOENT;
}

CommandLine ReadCommandLine(int argc, char** argv, char (&)[MaxCommandLineText]) { return CommandLine(argc, argv); }

int UnsupportedCallError() { return ENOSYS; }

}  // namespace platform
