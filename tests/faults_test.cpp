// SPDX-License-Identifier: MIT
// Every program, run for real with a standard output that cannot be
// written, ends through the fatal-error exit: the error number as exit
// code and one line on standard error naming it.
#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support.h"

namespace {

using testsupport::HostDir;
using testsupport::ProcessOptions;
using testsupport::RunProcess;

struct Output {
  ProcessOptions::Stdout mode;
  int error;
};
const Output kOutputs[] = {
    {ProcessOptions::Stdout::Closed, EBADF},
    {ProcessOptions::Stdout::DevFull, ENOSPC},
    {ProcessOptions::Stdout::ReaderGone, EPIPE},
};

// Each program with words that make it write something in an empty host
// folder: a usage text, or a message about what is missing.
struct Answering {
  const char* program;
  std::vector<std::string> args;
};
const Answering kPrograms[] = {
    {"noval", {"N0CALL", "1", "2", "3"}},    // no configuration: the set-up advice
    {"temax", {"N0CALL", "1", "2"}},         // usage block
    {"derarade", {"N0CALL", "1", "2"}},      // usage block
    {"kalendo", {"N0CALL", "1", "2", "3"}},  // banner, date, usage line
    {"statrun", {"N0CALL", "1", "2", "3"}},  // no FLEX\STAT.EXE
};

TEST(FatalErrorExit, EveryProgramReportsAnUnwritableStandardOutput) {
  for (const Answering& p : kPrograms) {
    for (const Output& o : kOutputs) {
      if (testsupport::OnWindows && o.mode == ProcessOptions::Stdout::DevFull) continue;  // no device always full
      HostDir host;
      ProcessOptions options;
      options.Cwd = host.Path();
      options.Args = p.args;
      options.Env = {{"DOSDRIVE_C", host.Path()}};
      options.Output = o.mode;
      testsupport::RunResult result = RunProcess(testsupport::ProgramPath(p.program), options);
      std::string where = std::string(p.program) + " errno " + std::to_string(o.error);
      EXPECT_EQ(result.ExitCode, o.error) << where;
      EXPECT_EQ(result.Err, std::string(p.program) + ": fatal input/output error " + std::to_string(o.error) + "\n")
          << where;
    }
  }
}

TEST(FatalErrorExit, TemaxLeavesTheTopicFileAsItWas) {
  for (const Output& o : kOutputs) {
    if (testsupport::OnWindows && o.mode == ProcessOptions::Stdout::DevFull) continue;  // no device always full
    HostDir host;
    host.Write("INIT.SRV", testsupport::InitSrv("C:\\BBS\\", "1"));
    std::string before = testsupport::TopicFile({{"/OK", {"FORUM", "BAZAR"}, 889121220}});
    host.Write("PG/LE/N0CALL.GR", before);
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"/OK", "+NEW"}, std::vector<std::string>{"/OK"},
          std::vector<std::string>{"/NEW", "X"}}) {
      ProcessOptions options;
      options.Cwd = host.Path();
      options.Args = {"N0CALL", "1", "2", "3"};
      options.Args.insert(options.Args.end(), words.begin(), words.end());
      options.Output = o.mode;
      testsupport::RunResult result = RunProcess(testsupport::ProgramPath("temax"), options);
      EXPECT_EQ(result.ExitCode, o.error) << words[0];
      EXPECT_EQ(host.Read("PG/LE/N0CALL.GR"), before) << words[0] << " errno " << o.error;
      EXPECT_EQ(host.List("PG/LE"), testsupport::WithLockFile(std::vector<std::string>{"N0CALL.GR"}));
    }
  }
}

}  // namespace
