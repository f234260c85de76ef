// SPDX-License-Identifier: MIT
#include "bbsutil/bbsutil.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support.h"

namespace {

using testsupport::FixedClock;
using testsupport::HostDir;
using testsupport::RunInProcess;
using testsupport::RunResult;

std::string Answer(std::string_view text, bool newline) {
  // A fresh console for each call, so the result holds the bytes of that call alone.
  testsupport::CapturedConsole console;
  bbsutil::WriteAnswer(console, text, newline);
  return console.Out;
}

TEST(WriteAnswer, DoublesDollarAndPercentUpTo255Characters) {
  EXPECT_EQ(Answer("a%b$c", true), "a%%b$$c\r\n");
  EXPECT_EQ(Answer("", false), "");
  EXPECT_EQ(Answer("", true), "\r\n");
  std::string sixtyDollars(60, '$');
  std::string text = sixtyDollars + std::string(140, 'x');  // 200 characters, 260 written
  // The 60 dollars take 120 of the 255 places, which leaves 135 for the 140 x's.
  EXPECT_EQ(Answer(text, false), std::string(120, '$') + std::string(135, 'x'));
  // A double that would be the 256th character is dropped.
  EXPECT_EQ(Answer(std::string(254, 'x') + "%", false), std::string(254, 'x') + "%");
  // Both calls share one console: without newline nothing is added after the text, so the second
  // call continues the same line.
  testsupport::CapturedConsole console;
  bbsutil::WriteAnswer(console, "one ", false);
  bbsutil::WriteAnswer(console, "line", true);
  EXPECT_EQ(console.Out, "one line\r\n");
}

TEST(UpperText, ChangesOnlyAToZ) {
  // The characters "`" and "{" stand directly before "a" and after "z", and the bytes above 0x7F
  // must pass unchanged, so a range one too wide would show here.
  EXPECT_EQ(bbsutil::UpperText("ok1abc-7/x\x80\xe1{}`@").View(), "OK1ABC-7/X\x80\xe1{}`@");
  EXPECT_EQ(bbsutil::UpperText(std::string(300, 'a')).View(), std::string(255, 'A'));
}

// Runs InitSrvLine(n) in a host directory holding INIT.SRV (when given).
struct LineResult {
  RunResult run;
  // Stays empty when InitSrvLine ends the program, because the assignment is then never reached.
  std::string line;
};
// A null initSrv leaves the folder without the file, while an empty string creates an empty file;
// the two lead to different messages.
LineResult ReadLine(const std::string* initSrv, int16_t n) {
  HostDir host;
  if (initSrv != nullptr) host.Write("INIT.SRV", *initSrv);
  std::string line;
  FixedClock clock;
  RunResult run = RunInProcess(
      [&](platform::Services& s) {
        // Copied into a string of its own, because the view refers to a temporary that is gone
        // after this statement.
        line = std::string(bbsutil::InitSrvLine(s, n).View());
        return 0;
      },
      host.Path(), {}, clock);
  return {run, line};
}

TEST(InitSrvLine, CountsLinesThatAreNotComments) {
  // "#comment" and "#x" are passed over. That leaves "A" as 1, " #B" as 2 because its "#" is not
  // in the first column, the empty line as 3, and "last" as 4 although no CR LF ends it.
  std::string file = "#comment\r\nA\r\n#x\r\n #B\r\n\r\nlast";
  struct Case {
    int16_t n;
    const char* line;
  } cases[] = {{1, "A"}, {2, " #B"}, {3, ""}, {4, "last"}};
  for (const Case& c : cases) {
    LineResult r = ReadLine(&file, c.n);
    EXPECT_EQ(r.run.ExitCode, 0);
    // The exit code is 0 for the error messages too, so the empty output is what shows that the
    // line was found.
    EXPECT_EQ(r.run.Out, "") << c.n;
    EXPECT_EQ(r.line, c.line) << c.n;
  }
  LineResult missing = ReadLine(&file, 5);
  EXPECT_EQ(missing.run.Out, "Systemova chyba: v souboru INIT.SRV nelze nalezt radku 5 !\r\n");
  EXPECT_EQ(missing.run.ExitCode, 0);
}

TEST(InitSrvLine, HandlesLineEndsLongLinesAndCtrlZ) {
  std::string longLine(300, 'L');
  std::string file = longLine +
                     "\r\nnext\rcr-only\nlf inside\r\nkept \x1a"
                     "gone\r\nmore\r\n";
  EXPECT_EQ(ReadLine(&file, 1).line, std::string(255, 'L'));
  EXPECT_EQ(ReadLine(&file, 2).line, "next");
  EXPECT_EQ(ReadLine(&file, 3).line, "cr-only\nlf inside");
  EXPECT_EQ(ReadLine(&file, 4).line, "kept ");
  EXPECT_EQ(ReadLine(&file, 5).run.Out, "Systemova chyba: v souboru INIT.SRV nelze nalezt radku 5 !\r\n");
  // Lines ended by line feeds alone are one line.
  std::string lineFeeds = "a\nb\nc\n";
  EXPECT_EQ(ReadLine(&lineFeeds, 1).line, "a\nb\nc\n");
  EXPECT_EQ(ReadLine(&lineFeeds, 2).run.Out, "Systemova chyba: v souboru INIT.SRV nelze nalezt radku 2 !\r\n");
  // The file opens but is at its end at once, so the message names the missing line and not the
  // missing file.
  std::string empty;
  EXPECT_EQ(ReadLine(&empty, 1).run.Out, "Systemova chyba: v souboru INIT.SRV nelze nalezt radku 1 !\r\n");
}

TEST(InitSrvLine, ReportsAMissingFile) {
  // The line number plays no part here, as opening fails before any line is counted.
  LineResult r = ReadLine(nullptr, 30);
  EXPECT_EQ(r.run.Out, "Systemova chyba: nebyl nalezen soubor INIT.SRV !\r\n");
  EXPECT_EQ(r.run.ExitCode, 0);
}

TEST(ParseWholeNumber, FollowsTheWholeNumberRule) {
  // The pairs at the limits matter most: "$80000000" is accepted as INT32_MIN, while "-2147483648"
  // is refused because decimal digits are limited to 2147483647 before the sign applies. Blanks
  // may lead but not follow, and a tab is no blank.
  struct Case {
    const char* text;
    bool valid;
    int32_t value;
  } cases[] = {
      {"1", true, 1},
      {" 2", true, 2},
      {"   -1", true, -1},
      {"+7", true, 7},
      {"$10", true, 16},
      {"$ff", true, 255},
      {"-$A", true, -10},
      {"$FFFFFFFF", true, -1},
      {"$80000000", true, INT32_MIN},
      {"2147483647", true, 2147483647},
      {"-2147483647", true, -2147483647},
      {"0001", true, 1},
      {"2147483648", false, 0},
      {"-2147483648", false, 0},
      {"$100000000", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"+$", false, 0},
      {"2 ", false, 0},
      {"2a", false, 0},
      {"2\t", false, 0},
      {"\t2", false, 0},
      {"--1", false, 0},
      {"1.5", false, 0},
      {"$1G", false, 0},
  };
  for (const Case& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(bbsutil::ParseWholeNumber(c.text, value), c.valid) << c.text;
    // The value is compared only for valid texts; the 0 in the refused cases is a filler.
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(ReadTimeOffset, GivesHoursInSecondsAndWraps) {
  // " 2" counts as two hours but "2 " gives 0, since a trailing blank makes the text no number.
  // 596524 hours are 2147486400 seconds, which less 2^32 is -2147480896.
  struct Case {
    const char* line30;
    int32_t offset;
  } cases[] = {{"1", 3600}, {" 2", 7200}, {"-1", -3600}, {"$10", 57600},
               {"2 ", 0},   {"2x", 0},    {"", 0},       {"596524", -2147480896}};  // 596524 * 3600 wraps in 32 bits
  for (const Case& c : cases) {
    // Each case gets its own folder, so no INIT.SRV from an earlier case can be read.
    HostDir host;
    host.Write("INIT.SRV", testsupport::InitSrv("C:\\BBS\\", c.line30));
    int32_t offset = 0;
    FixedClock clock;
    RunInProcess(
        [&](platform::Services& s) {
          offset = bbsutil::ReadTimeOffset(s);
          return 0;
        },
        host.Path(), {}, clock);
    EXPECT_EQ(offset, c.offset) << c.line30;
  }
}

TEST(UnixToText, ShowsDayMonthYearHoursMinutes) {
  // 59 and 60 show that seconds are cut, not rounded. 86399 and 86400 lie on either side of
  // midnight, 951782400 falls on a leap day, and 2147483647 is the largest input.
  struct Case {
    int32_t seconds;
    const char* text;
  } cases[] = {{0, "1.1.1970 00:00"},        {-5, "1.1.1970 00:00"},         {INT32_MIN, "1.1.1970 00:00"},
               {59, "1.1.1970 00:00"},       {60, "1.1.1970 00:01"},         {86399, "1.1.1970 23:59"},
               {86400, "2.1.1970 00:00"},    {951782400, "29.2.2000 00:00"}, {2147483647, "19.1.2038 03:14"},
               {889121220, "5.3.1998 18:07"}};
  for (const Case& c : cases) EXPECT_EQ(bbsutil::UnixToText(c.seconds).View(), c.text) << c.seconds;
}

TEST(DateToUnix, ConvertsAndRejects) {
  EXPECT_EQ(bbsutil::DateToUnix(1, 1, 1970, 0, 0, 0), 0);
  EXPECT_EQ(bbsutil::DateToUnix(29, 2, 2000, 0, 0, 0), 951782400);
  EXPECT_EQ(bbsutil::DateToUnix(19, 1, 2038, 3, 14, 7), 2147483647);
  // One second past INT32_MAX: the 32-bit sum becomes negative and is still returned as a result,
  // so a caller cannot take every negative value for an error.
  EXPECT_EQ(bbsutil::DateToUnix(19, 1, 2038, 3, 14, 8), INT32_MIN);
  // 1999 is no leap year; the same day and month in 2000 are accepted above.
  EXPECT_EQ(bbsutil::DateToUnix(29, 2, 1999, 12, 0, 0), -1);
  EXPECT_EQ(bbsutil::DateToUnix(31, 4, 1995, 0, 0, 0), -1);
  // From here to the second of 60, each call puts one part just outside its range and keeps the
  // others valid, so each check is tried alone.
  EXPECT_EQ(bbsutil::DateToUnix(0, 1, 1995, 0, 0, 0), -1);
  EXPECT_EQ(bbsutil::DateToUnix(1, 0, 1995, 0, 0, 0), -1);
  EXPECT_EQ(bbsutil::DateToUnix(1, 13, 1995, 0, 0, 0), -1);
  EXPECT_EQ(bbsutil::DateToUnix(1, 1, 1995, 24, 0, 0), -1);
  EXPECT_EQ(bbsutil::DateToUnix(1, 1, 1995, 0, 60, 0), -1);
  EXPECT_EQ(bbsutil::DateToUnix(1, 1, 1995, 0, 0, 60), -1);
  EXPECT_EQ(bbsutil::DateToUnix(31, 12, 1969, 23, 59, 59), -1);
  // 4102358400 less 2^32 is -192608896.
  EXPECT_EQ(bbsutil::DateToUnix(31, 12, 2099, 0, 0, 0), static_cast<int32_t>(4102358400u));  // wraps
}

// The C library's calendar agrees with the fixed spans from 1970 to 2038,
// and a moment survives the round trip.
TEST(Calendar, AgreesWithTheCLibraryOverTheWholeRange) {
  // The fixed seed gives the same moments on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int32_t> moments(1, INT32_MAX);
  for (int i = 0; i < 200000; ++i) {
    // The first 1000 moments are evenly spaced, just under 25 days apart. That is shorter than any
    // month, so every month up to December 2037 is hit; the largest, 2145335518, still fits the
    // type. The rest are random.
    int32_t seconds = i < 1000 ? i * 2147483 + 1 : moments(random);
    std::tm utc = testsupport::UtcCalendar(seconds);
    // std::tm counts months from 0 and years from 1900, while DateToUnix takes both as written in
    // a date.
    int32_t back = bbsutil::DateToUnix(static_cast<uint8_t>(utc.tm_mday), static_cast<uint8_t>(utc.tm_mon + 1),
                                       static_cast<uint16_t>(utc.tm_year + 1900), static_cast<uint8_t>(utc.tm_hour),
                                       static_cast<uint8_t>(utc.tm_min), static_cast<uint8_t>(utc.tm_sec));
    // ASSERT ends the test at the first mismatch instead of reporting up to 200000 of them.
    ASSERT_EQ(back, seconds);
    char expected[32];
    // Seconds are left out because UnixToText does not show them; the conversion back above is
    // what checks them.
    snprintf(expected, sizeof expected, "%d.%d.%d %02d:%02d", utc.tm_mday, utc.tm_mon + 1, utc.tm_year + 1900,
             utc.tm_hour, utc.tm_min);
    ASSERT_EQ(bbsutil::UnixToText(seconds).View(), expected) << seconds;
  }
}

}  // namespace
