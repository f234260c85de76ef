// SPDX-License-Identifier: MIT
// statrun: each reason the system gives for not starting FLEX\STAT.EXE,
// made for real in a temporary host folder, and what a child that does
// start gets: no arguments, a copy of the environment, the signal
// dispositions the launcher found, and no word from the launcher.
#include "statrun/stat_launcher.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos_fs.h"
#include "tests/support.h"

#if defined(__SANITIZE_ADDRESS__)
#define LAUNCHER_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LAUNCHER_TEST_ASAN 1
#endif
#endif

namespace {

using testsupport::FixedClock;
using testsupport::HostDir;
using testsupport::ProcessOptions;
using testsupport::RunResult;

const std::string kNotFound = "Program FLEX\\STAT.EXE nebyl nalezen !\r\n";
const std::string kNoMemory = "Nedostatek pameti pro spusteni FLEX\\STAT.EXE !\r\n";

void WriteProgram(const HostDir& host, const std::string& relative, const std::string& bytes, unsigned mode = 0755) {
  host.Write(relative, bytes);
  host.SetMode(relative, mode);
}

RunResult RunLauncherInProcess(const HostDir& host) {
  FixedClock clock;
  return testsupport::RunInProcess(launcher::Run, host.Path(), {"N0CALL", "1", "2", "3"}, clock);
}

RunResult RunLauncher(const HostDir& host, ProcessOptions options = ProcessOptions()) {
  options.Cwd = host.Path();
  if (options.Args.empty()) options.Args = {"N0CALL", "1", "2", "3"};
  return testsupport::RunProcess(testsupport::ProgramPath("statrun"), options);
}

// A FLEX\STAT.EXE that does one thing: on Linux a shell script, on Windows
// the tests' child program, told what to do by STAT.TXT beside it.
enum class Child {
  Ran,        // after 300 ms, writes "STAT ran"
  Fails,      // ends with 7
  Arguments,  // writes its argument count and its environment
  ErrorMode,  // writes its error mode (Windows)
};

void WriteChild(const HostDir& host, const std::string& relative, Child what) {
  if (testsupport::OnWindows) {
    const std::string folder = relative.substr(0, relative.find_last_of('/') + 1);
    host.MakeDir(folder);
    std::filesystem::copy_file(testsupport::ProgramPath("stat_child"), host / relative);
    host.Write(folder + "STAT.TXT", what == Child::Ran         ? "ran"
                                    : what == Child::Fails     ? "fails"
                                    : what == Child::ErrorMode ? "errormode"
                                                               : "arguments");
    return;
  }
  const char* script = what == Child::Ran     ? "#!/bin/sh\nsleep 0.3\necho STAT ran\n"
                       : what == Child::Fails ? "#!/bin/sh\nexit 7\n"
                                              : "#!/bin/sh\necho \"$#\"\ntr '\\000' '\\n' </proc/$$/environ\n";
  WriteProgram(host, relative, script);
}

struct StartFailure {
  const char* What;
  std::function<void(const HostDir&)> Make;
  std::string Line;
  bool LinuxOnly = false;  // a link, or a file without the right to run it
};

TEST(StatLauncher, SaysWhyTheProgramCouldNotStart) {
  const StartFailure cases[] = {
      {"no FLEX directory", [](const HostDir&) {}, kNotFound},
      {"FLEX is a file", [](const HostDir& h) { h.Write("FLEX", "not a directory"); }, kNotFound},
      {"FLEX is a link to itself", [](const HostDir& h) { ASSERT_TRUE(h.MakeLink("FLEX", "FLEX")); }, kNotFound, true},
      {"no STAT.EXE in FLEX", [](const HostDir& h) { h.MakeDir("FLEX"); }, kNotFound},
      {"STAT.EXE not executable",
       [](const HostDir& h) { WriteProgram(h, "FLEX/STAT.EXE", "#!/bin/sh\nexit 0\n", 0644); }, "Chyba DOSu c. 5\r\n",
       true},
      {"STAT.EXE is a directory", [](const HostDir& h) { h.MakeDir("FLEX/STAT.EXE"); }, "Chyba DOSu c. 5\r\n"},
      {"STAT.EXE a text file", [](const HostDir& h) { WriteProgram(h, "FLEX/STAT.EXE", "echo hello\r\n"); },
       "Chyba DOSu c. 11\r\n"},
      {"STAT.EXE of garbage bytes",
       [](const HostDir& h) { WriteProgram(h, "FLEX/STAT.EXE", std::string("\x01\x02\x03\x04garbage\x00\xff", 13)); },
       "Chyba DOSu c. 11\r\n"},
  };
  for (const StartFailure& c : cases) {
    if (testsupport::OnWindows && c.LinuxOnly) continue;
    HostDir host;
    c.Make(host);
    RunResult result = RunLauncherInProcess(host);
    EXPECT_EQ(result.Out, c.Line) << c.What;
    EXPECT_EQ(result.ExitCode, 0) << c.What;
  }
}

// A program that another process still has open for writing (an upload
// in progress) cannot be started: access denied, on both systems.
TEST(StatLauncher, AProgramBeingWrittenIsAccessDenied) {
  HostDir host;
  WriteChild(host, "FLEX/STAT.EXE", Child::Ran);
  std::fstream writer(host / "FLEX/STAT.EXE", std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(writer.is_open());
  RunResult result = RunLauncherInProcess(host);
  writer.close();
  EXPECT_EQ(result.Out, "Chyba DOSu c. 5\r\n");
  EXPECT_EQ(result.ExitCode, 0);
}

TEST(StatLauncherProgram, WritesTheNotFoundLineAndEndsWithZero) {
  HostDir host;
  host.MakeDir("FLEX");
  RunResult result = RunLauncher(host);
  EXPECT_EQ(result.Out, kNotFound);
  EXPECT_EQ(result.Err, "");
  EXPECT_EQ(result.ExitCode, 0);
}

TEST(StatLauncherProgram, SaysNothingOfAChildThatFails) {
  HostDir host;
  WriteChild(host, "FLEX/STAT.EXE", Child::Fails);
  RunResult result = RunLauncher(host);
  EXPECT_EQ(result.Out, "");
  EXPECT_EQ(result.Err, "");
  EXPECT_EQ(result.ExitCode, 0);
}

// The child writes on the launcher's own standard output, and the launcher
// waits for it.
TEST(StatLauncherProgram, FindsTheProgramWithoutRegardToCaseAndWaitsForIt) {
  HostDir host;
  WriteChild(host, "flex/stat.exe", Child::Ran);
  RunResult result = RunLauncher(host);
  EXPECT_EQ(result.Out, "STAT ran\n");
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_GE(result.Milliseconds, 300);
}

TEST(StatLauncherProgram, TheChildGetsNoArgumentsAndACopyOfTheEnvironment) {
  HostDir host;
  // The child's own environment as it was started, and its argument count.
  WriteChild(host, "FLEX/STAT.EXE", Child::Arguments);
  ProcessOptions options;
  options.Args = {"N0CALL", "1", "2", "3", "STAT", "-all", "*"};
  options.Env = {{"ALPHA", "1"}, {"BETA", "two words"}, {"PATH", "/usr/bin:/bin"}};
  RunResult result = RunLauncher(host, options);
  EXPECT_EQ(result.Out, "0\nALPHA=1\nBETA=two words\nPATH=/usr/bin:/bin\nTZ=UTC\n");
  EXPECT_EQ(result.ExitCode, 0);
}

// The launcher takes no dialog for a failed device or a crash; its child
// gets the system's default error mode, so that its own crashes show.
TEST(StatLauncherProgram, TheChildGetsTheSystemsDefaultErrorMode) {
  if (!testsupport::OnWindows) GTEST_SKIP() << "the error mode is Windows'";
  HostDir host;
  WriteChild(host, "FLEX/STAT.EXE", Child::ErrorMode);
  RunResult result = RunLauncher(host);
  EXPECT_EQ(result.Out, "0\n");
  EXPECT_EQ(result.ExitCode, 0);
}

// A host folder so deep that FLEX\STAT.EXE in it is longer than the old
// limit of 260 characters: the program still starts (Windows takes it in
// the "\\?\" form). Wine 8 starts no program by such a path in any form,
// so there only Linux and real Windows show it.
TEST(StatLauncherProgram, StartsAProgramPastTwoHundredSixtyCharacters) {
  if (testsupport::OnWindows && testsupport::UnderWine()) GTEST_SKIP() << "Wine starts no program past 260 characters";
  HostDir host;
  // A current directory of 250 characters: within the limit itself.
  size_t room = 250 - host.Path().size() - 1;
  std::string deep = std::string(room / 2, 'A') + "/" + std::string(room - room / 2 - 1, 'B');
  host.MakeDir(deep);
  WriteChild(host, deep + "/FLEX/STAT.EXE", Child::Ran);
  ASSERT_TRUE(host.Exists(deep + "/FLEX/STAT.EXE"));
  ProcessOptions options;
  options.Cwd = host / deep;
  ASSERT_EQ(options.Cwd.size(), 250u);
  options.Args = {"N0CALL", "1", "2", "3"};
  RunResult result = testsupport::RunProcess(testsupport::ProgramPath("statrun"), options);
  EXPECT_EQ(result.Out, "STAT ran\n");
  EXPECT_EQ(result.ExitCode, 0);
}

// The child's ignored signals, as the bits of /proc's SigIgn mask.
unsigned long long ChildIgnoredSignals(const HostDir& host, const std::vector<std::string>& prefix) {
  WriteProgram(host, "FLEX/STAT.EXE", "#!/bin/sh\nsed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status\n");
  ProcessOptions options;
  options.Prefix = prefix;
  options.Env = {{"PATH", "/usr/bin:/bin"}};
  RunResult result = RunLauncher(host, options);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Out.size(), 17u) << result.Out;
  return strtoull(result.Out.c_str(), nullptr, 16);
}

constexpr unsigned long long Bit(int signal) { return 1ull << (signal - 1); }
constexpr int kSigPipe = 13, kSigXfsz = 25;  // their Linux numbers

TEST(StatLauncherProgram, TheChildGetsTheSignalDispositionsTheLauncherFound) {
  SKIP_ON_WINDOWS("signal dispositions");
  HostDir host;
  // The launcher ignores SIGPIPE and SIGXFSZ itself; its child does not.
  unsigned long long ignored = ChildIgnoredSignals(host, {});
  EXPECT_EQ(ignored & Bit(kSigPipe), 0u);
  EXPECT_EQ(ignored & Bit(kSigXfsz), 0u);

  // Started with SIGPIPE ignored, the launcher hands that on as it found it.
  ProcessOptions probe;
  probe.Prefix = {"env", "--ignore-signal=PIPE"};
  probe.Args = {"-c", "exit 0"};
  if (testsupport::RunProcess("/bin/sh", probe).ExitCode != 0) GTEST_SKIP() << "env cannot ignore a signal here";
  ignored = ChildIgnoredSignals(host, {"env", "--ignore-signal=PIPE"});
  EXPECT_NE(ignored & Bit(kSigPipe), 0u);
  EXPECT_EQ(ignored & Bit(kSigXfsz), 0u);
}

// Not enough memory, for real: the launcher's address space is limited to
// what it has while its child runs plus less than the child's start needs.
TEST(StatLauncherProgram, WritesTheMemoryLineWhenTheChildCannotBeStarted) {
  SKIP_ON_WINDOWS("an address-space limit");
#if defined(LAUNCHER_TEST_ASAN)
  GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
#endif
  HostDir host;
  // The launcher frees the stack of the start only once the child runs:
  // the child waits a moment before it reads the launcher's size.
  WriteProgram(host, "FLEX/STAT.EXE",
               "#!/bin/sh\nsleep 0.3\nsed -n 's/^VmSize:[^0-9]*\\([0-9]*\\) kB$/\\1/p' /proc/$PPID/status\n");
  RunResult measured = RunLauncher(host);
  ASSERT_EQ(measured.ExitCode, 0);
  long kib = strtol(measured.Out.c_str(), nullptr, 10);
  ASSERT_GT(kib, 0) << measured.Out;

  ProcessOptions options;
  options.AddressSpaceLimit = (kib + 16) * 1024;
  RunResult result = RunLauncher(host, options);
  EXPECT_EQ(result.Out, kNoMemory);
  EXPECT_EQ(result.Err, "");
  EXPECT_EQ(result.ExitCode, 0);
}

#ifndef _WIN32

// FLEX\STAT.EXE a link to REAL (a child that runs) through a chain of
// count links: STAT.EXE, L1, L2 and so on, each to the next.
void LinkChain(const HostDir& host, int count) {
  WriteChild(host, "FLEX/REAL", Child::Ran);
  for (int i = 0; i < count; ++i) {
    std::string name = i == 0 ? "FLEX/STAT.EXE" : "FLEX/" + testsupport::Numbered("L", i);
    ASSERT_TRUE(host.MakeLink(name, i + 1 == count ? "REAL" : testsupport::Numbered("L", i + 1))) << name;
  }
}

// Every reason Linux gives for not starting a program, and the DOS code
// that statrun reports for it (its own line for 2, 3 and 8, "Chyba DOSu
// c." and the code for the others).
TEST(StatLauncher, EachSystemErrorHasItsDosCode) {
  const struct {
    int Error;
    bool DirectoryMissing;
    int Dos;
  } cases[] = {
      {ENOENT, false, 2}, {ENOENT, true, 3},  {ENOTDIR, false, 3},  {ENAMETOOLONG, false, 3}, {ELOOP, false, 3},
      {EACCES, false, 5}, {EPERM, false, 5},  {EISDIR, false, 5},   {ETXTBSY, false, 5},      {ENOMEM, false, 8},
      {EAGAIN, false, 8}, {E2BIG, false, 10}, {ENOEXEC, false, 11}, {ELIBBAD, false, 11},     {EMFILE, false, 4},
      {ENFILE, false, 4}, {EIO, false, 31},   {EROFS, false, 31},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::DosErrorFromSystem(c.Error, c.DirectoryMissing), c.Dos)
        << strerror(c.Error) << (c.DirectoryMissing ? ", its folder missing" : "");
}

// The code of each reason as the search for FLEX\STAT.EXE meets it: a
// folder that is missing (or no folder) is path not found, a missing file
// in a folder that is there file not found; a ring of links has no end,
// and a chain of more links than are followed is refused.
TEST(StatLauncher, EachReasonTheProgramIsNotStartedHasItsDosCode) {
  const struct {
    const char* What;
    std::function<void(const HostDir&)> Make;
    int Dos;
  } cases[] = {
      {"no FLEX", [](const HostDir&) {}, platform::DosPathNotFound},
      {"FLEX a file", [](const HostDir& h) { h.Write("FLEX", "x"); }, platform::DosPathNotFound},
      {"FLEX a link to itself", [](const HostDir& h) { ASSERT_TRUE(h.MakeLink("FLEX", "FLEX")); },
       platform::DosPathNotFound},
      {"no STAT.EXE in FLEX", [](const HostDir& h) { h.MakeDir("FLEX"); }, platform::DosFileNotFound},
      {"STAT.EXE a directory", [](const HostDir& h) { h.MakeDir("FLEX/STAT.EXE"); }, platform::DosAccessDenied},
      {"STAT.EXE a ring of links",
       [](const HostDir& h) {
         h.MakeDir("FLEX");
         ASSERT_TRUE(h.MakeLink("FLEX/STAT.EXE", "L1"));
         ASSERT_TRUE(h.MakeLink("FLEX/L1", "STAT.EXE"));
       },
       platform::DosPathNotFound},
      {"STAT.EXE a chain of nine links, one more than are followed", [](const HostDir& h) { LinkChain(h, 9); },
       platform::DosAccessDenied},
  };
  for (const auto& c : cases) {
    HostDir host;
    c.Make(host);
    platform::DosFileSystem files(host.Path(), testsupport::NoVariables());
    EXPECT_EQ(platform::RunChildProgram(files, "FLEX\\STAT.EXE"), c.Dos) << c.What;
  }
}

// A chain of as many links as are followed, each made by the user that
// statrun runs as: the program at its end is started.
TEST(StatLauncherProgram, StartsAProgramAtTheEndOfAChainOfEightLinks) {
  HostDir host;
  LinkChain(host, 8);
  RunResult result = RunLauncher(host);
  EXPECT_EQ(result.Out, "STAT ran\n");
  EXPECT_EQ(result.ExitCode, 0);
}

// A program that its user may run but not read (a binary of mode 0111; a
// script's interpreter would have to read it) is judged without a read of
// it, and started.
TEST(StatLauncherProgram, StartsAProgramThatMayBeRunButNotRead) {
  HostDir host;
  host.MakeDir("FLEX");
  std::filesystem::copy_file("/bin/pwd", host / "FLEX/STAT.EXE");
  host.SetMode("FLEX/STAT.EXE", 0111);
  RunResult result = RunLauncher(host);
  EXPECT_EQ(result.Out, host.Path() + "\n");
  EXPECT_EQ(result.ExitCode, 0);
}

#endif

}  // namespace
