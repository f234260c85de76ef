// SPDX-License-Identifier: MIT
#include "platform/services.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/real_services.h"
#include "platform/text_stream.h"
#include "tests/support.h"

namespace {

// Checks the platform layer from outside: how a command line falls into words, how environment
// variables and dates are judged, how text reaches the console, and how a program that ends early
// gets its exit code. The text tests write into a captured console and compare exact bytes. The
// exit tests run small programs in process, whose exceptions must come back as results. The helper
// here gathers the words of an argument vector and checks that the index just past the last one
// reads as empty.
std::vector<std::string> Words(std::vector<const char*> argv) {
  platform::CommandLine line(static_cast<int>(argv.size()), argv.data());
  std::vector<std::string> words;
  for (int i = 0; i < line.Count(); ++i) words.emplace_back(line.Arg(i));
  EXPECT_EQ(line.Arg(line.Count()), "");
  return words;
}

TEST(CommandLine, SplitsAtEveryControlCharacterAndBlank) {
  // Argument 0 keeps its blank, while the empty argument and the lone control character give no
  // word. The octal escape ends after three digits, so the d after it stays a letter.
  EXPECT_EQ(Words({"/bin/temax x", "N0CALL", "a\tb", "", "  c\001d  ", "\x1f"}),
            (std::vector<std::string>{"/bin/temax x", "N0CALL", "a", "b", "c", "d"}));
  EXPECT_EQ(Words({"prog"}), std::vector<std::string>{"prog"});
  EXPECT_EQ(Words({"prog", "\xe9t\xe9"}), (std::vector<std::string>{"prog", "\xe9t\xe9"}));  // codes above 127 stay
}

// The command tail as Windows hands it over, raw: split at every code 0 to
// 32, quotes ordinary characters, argument 0 taken as given.
TEST(CommandLine, SplitsARawTailAtEveryControlCharacterAndBlank) {
  struct Case {
    // A view carries its own length, so the case with a NUL inside reaches the splitter whole.
    std::string_view tail;
    std::vector<std::string> words;
  } cases[] = {
      {"", {"TEMAX.EXE"}},
      {" ", {"TEMAX.EXE"}},
      {" N0CALL 1 2 3", {"TEMAX.EXE", "N0CALL", "1", "2", "3"}},
      {"\t N0CALL\x01\x1f"
       "a  \"/OK b\" ",
       {"TEMAX.EXE", "N0CALL", "a", "\"/OK", "b\""}},
      {std::string_view(" a\0b", 4), {"TEMAX.EXE", "a", "b"}},
      {" \xe9t\xe9 \x7f", {"TEMAX.EXE", "\xe9t\xe9", "\x7f"}},  // codes above 32 stay
  };
  for (const Case& c : cases) {
    platform::CommandLine line("TEMAX.EXE", c.tail);
    std::vector<std::string> words;
    for (int i = 0; i < line.Count(); ++i) words.emplace_back(line.Arg(i));
    EXPECT_EQ(words, c.words) << c.tail;
    EXPECT_EQ(line.Arg(line.Count()), "");
  }
}

void SetVariable(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

// The lettered variables read in one look are those that Get gives, one
// by one: names in small letters, with more after the letter, or with the
// prefix alone are other variables.
TEST(RealEnvironment, GetsLetteredVariablesAsGetDoes) {
  SetVariable("TELDA_TEST_A", "/first");
  // On Windows an empty value removes the variable, elsewhere it stays set but empty; comparing
  // with Get holds for both.
  SetVariable("TELDA_TEST_Z", "");
  SetVariable("TELDA_TEST_b", "/small");
  SetVariable("TELDA_TEST_CD", "/longer");
  SetVariable("TELDA_TEST_", "/prefix");
  platform::RealEnvironment env;
  // Left uninitialized, so GetLettered has to fill all 26 slots, with null for an unset letter.
  const char* values[26];
  env.GetLettered("TELDA_TEST_", values);
  for (int i = 0; i < 26; ++i) {
    std::string name = std::string("TELDA_TEST_") + static_cast<char>('A' + i);
    const char* one = env.Get(name.c_str());
    EXPECT_EQ(values[i] == nullptr ? "(unset)" : std::string(values[i]), one == nullptr ? "(unset)" : std::string(one))
        << name;
  }
  // The loop would also pass if both lookups found nothing, so one known value is checked
  // outright.
  ASSERT_NE(values[0], nullptr);
  EXPECT_STREQ(values[0], "/first");
}

TEST(IsSettableDate, AcceptsWhatDosAccepted) {
  EXPECT_TRUE(platform::IsSettableDate(1980, 1, 1));
  EXPECT_TRUE(platform::IsSettableDate(2099, 12, 31));
  EXPECT_TRUE(platform::IsSettableDate(2000, 2, 29));
  EXPECT_TRUE(platform::IsSettableDate(1996, 2, 29));
  EXPECT_FALSE(platform::IsSettableDate(1995, 2, 29));
  EXPECT_FALSE(platform::IsSettableDate(1979, 12, 31));
  EXPECT_FALSE(platform::IsSettableDate(2100, 1, 1));
  EXPECT_FALSE(platform::IsSettableDate(1995, 4, 31));
  EXPECT_FALSE(platform::IsSettableDate(1995, 13, 1));
  EXPECT_FALSE(platform::IsSettableDate(1995, 1, 0));
}

TEST(TextStream, WritesEveryLineFeedAsCrLf) {
  testsupport::CapturedConsole console;
  platform::TextStream text(console);
  // A CR already before the line feed is not merged: "b\r\n" comes out as "b\r\r\n".
  text.Write("a\nb\r\n\n");
  text.Print("%s=%d\n", "x", 5);
  // With its line feed this makes 3001 characters, past Print's 1024-byte buffer, so the heap path
  // is taken.
  std::string large(3000, 'y');
  text.Print("%s\n", large.c_str());
  EXPECT_EQ(console.Out, "a\r\nb\r\r\n\r\nx=5\r\n" + large + "\r\n");
}

int WritesThenEnds(platform::Services& s) {
  s.Out.Write("message\r\n");
  throw platform::ProgramEnd{0};
}
int WritesThenFails(platform::Services& s) {
  s.Out.Write("line");
  throw platform::FatalIoError{28};
}

TEST(InvokeProgram, TurnsTheTwoEarlyEndsIntoExitCodes) {
  testsupport::FixedClock clock;
  testsupport::RunResult ended = testsupport::RunInProcess(WritesThenEnds, "/", {}, clock);
  EXPECT_EQ(ended.ExitCode, 0);
  EXPECT_EQ(ended.Out, "message\r\n");
  testsupport::RunResult failed = testsupport::RunInProcess(WritesThenFails, "/", {}, clock);
  EXPECT_EQ(failed.ExitCode, 28);
  EXPECT_EQ(failed.Err, "test: error 28\n");
  // An exit status cut to eight bits would turn 256 into 0, which reads as success.
  EXPECT_EQ(platform::FatalExitCode(256), 1);
}

}  // namespace
