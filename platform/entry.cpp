// SPDX-License-Identifier: MIT
// The one start-up of every program, the same on each system: the process
// is readied, the real services are built once into the run's one object,
// and the program runs. Each system supplies only what differs
// (real_services.h).
#include <cstdlib>
#include <new>

#include "platform/dos_fs.h"
#include "platform/entry.h"
#include "platform/real_services.h"

namespace platform {

namespace {

// The clock of a program that never reads it.
class AbsentClock final : public Clock {
 public:
  LocalDateTime LocalNow() override { throw FatalIoError{UnsupportedCallError()}; }
  int64_t UnixNow() override { throw FatalIoError{UnsupportedCallError()}; }
  bool SetDate(uint16_t, uint8_t, uint8_t) override { throw FatalIoError{UnsupportedCallError()}; }
};

// Everything a run holds: made once, by the program's only thread, and
// kept until it exits. Each member touches only the pages it uses. It
// begins a page, and the small members come first: with the file system's
// own small members and short paths they take one page, and the command
// line's first words and the output one each (the start-up, private
// memory and resident rows of bench/run). Aligned, it also fixes where the
// libraries' own zero pages fall behind it, whatever the program's own
// sizes.
struct alignas(4096) RealRun {
  RealRun(int argc, char** argv)
      : Console(&ConsoleBuffer[0]), Files(Environment), Args(ReadCommandLine(argc, argv, CommandText)) {}

  RealEnvironment Environment;
  RealConsole Console;
  DosFileSystem Files;
  CommandLine Args;
  char ConsoleBuffer[RealConsole::BufferSize];  // touched only by a run that writes
  char CommandText[MaxCommandLineText];         // the words' bytes, where the system gives one text (Windows)
};

int RunProgram(int argc, char** argv, std::string_view programName, RunFunction run, Clock& clock) {
  PrepareProcess();
  // Made in place and never destroyed: the system closes what it holds
  // when the process ends, where a destructor run at exit would close its
  // folders one call at a time (the start-up rows of bench/run).
  alignas(RealRun) static unsigned char storage[sizeof(RealRun)];
  RealRun& real = *new (storage) RealRun(argc, argv);
  Services services{real.Console, clock, real.Environment, real.Files, real.Args};
  return InvokeProgram(services, programName, run);
}

}  // namespace

int RunMain(int argc, char** argv, std::string_view programName, RunFunction run) {
  RealClock clock;
  return RunProgram(argc, argv, programName, run, clock);
}

int RunMainWithoutClock(int argc, char** argv, std::string_view programName, RunFunction run) {
  AbsentClock clock;
  return RunProgram(argc, argv, programName, run, clock);
}

}  // namespace platform

#if defined(__GLIBCXX__)
// The library's own terminate handler names the exception's type through
// its demangler, which alone would add a twentieth to every program's
// image. An uncaught exception still ends the program with abort().
namespace __gnu_cxx {
void __verbose_terminate_handler() {
  static const char line[] = "terminate called after an uncaught exception\n";
  platform::WriteStandard(platform::StandardStream::Error, line, sizeof line - 1);
  abort();
}
}  // namespace __gnu_cxx
#endif
