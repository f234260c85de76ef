// SPDX-License-Identifier: MIT
// kalendo: the banner and date lines, every refusal in its order, and the
// set path with an injected clock. The real binary only runs with dates it
// refuses itself, or where the system must refuse to set the clock.
#include "kalendo/date_setter.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos_fs.h"
#include "tests/support.h"

namespace {

using testsupport::FixedClock;
using testsupport::HostDir;
using testsupport::RunInProcess;
using testsupport::RunResult;

const std::string kBanner = "KALENDO 1.4 - system date setter for the TELDA host\r\n\r\n";

std::string DateLine(const std::string& label, int day, int month, int year) {
  char line[64];
  snprintf(line, sizeof line, "%s%02d/%02d/%02d\r\n", label.c_str(), day, month, year % 100);
  return line;
}

// What every run writes before its message or the change.
std::string Head(int day, int month, int year) {
  return kBanner + DateLine("Today's date is: ", day, month, year) + "\r\n";
}

// The whole output of a run that reached the clock.
std::string Changed(int day, int month, int year, int newDay, int newMonth, int newYear) {
  return Head(day, month, year) + "\r\n" + DateLine("Today's date is now: ", newDay, newMonth, newYear) + "\r\n";
}

class DateSetter : public ::testing::Test {
 protected:
  // The host's four words, then the user's.
  RunResult Run(const std::vector<std::string>& words) {
    std::vector<std::string> args = {"N0CALL", "0", "0", "0"};
    args.insert(args.end(), words.begin(), words.end());
    return RunInProcess(datesetter::Run, Host.Path(), args, Clock, testsupport::FakeEnvironment(), "KALENDO.EXE");
  }

  HostDir Host;
  FixedClock Clock{{1994, 12, 24, 18, 30, 5}};
};

struct Refusal {
  const char* Argument;
  const char* Line;
};

TEST_F(DateSetter, RefusalsInTheirOrderLeaveTheDate) {
  const Refusal cases[] = {
      {"1234567", "Date is in an improper format!"},
      {"123456789", "Date is in an improper format!"},
      {"25/12/1994", "Date is in an improper format!"},
      // The 8-character form: its month piece is "/1".
      {"1/2/1994", "There is an error in the month (/1)"},
      // The 6-character form YYMMDD: its month piece is "1/".
      {"1/1/95", "There is an error in the month (1/)"},
      {"01/x1/95", "There is an error in the month (x1)"},
      {"aa/bb/cc", "There is an error in the month (bb)"},
      {"aa/12/cc", "There is an error in the day (aa)"},
      {"+//12/95", "There is an error in the day (+/)"},
      {"1-/12/95", "There is an error in the day (1-)"},
      {"$G/12/95", "There is an error in the day ($G)"},
      {"$$/12/95", "There is an error in the day ($$)"},
      {"\xE9\xE9/12/95", "There is an error in the day (\xE9\xE9)"},
      {"01/12/9x", "There is an error in the year (9x)"},
      {"01/12/-$", "There is an error in the year (-$)"},
      {"9512xx", "There is an error in the day (xx)"},
      // Every piece is read before any range is checked, month first.
      {"99/99/zz", "There is an error in the year (zz)"},
      {"12/25/94", "Month out of range!"},
      {"15/00/95", "Month out of range!"},
      {"01/-1/95", "Month out of range!"},
      {"32/13/-1", "Month out of range!"},
      {"00/12/95", "Day out of range!"},
      {"-1/12/95", "Day out of range!"},
      {"32/12/95", "Day out of range!"},
      {"$0/12/95", "Day out of range!"},
      {"32/12/-1", "Day out of range!"},
      {"01/12/-1", "Year out of range!"},
      {"-51231", "Year out of range!"},
  };
  for (const Refusal& c : cases) {
    Clock.SetDateCalls = 0;
    RunResult result = Run({c.Argument});
    EXPECT_EQ(result.Out, Head(24, 12, 1994) + c.Line + "\r\n") << c.Argument;
    EXPECT_EQ(result.ExitCode, 0) << c.Argument;
    EXPECT_EQ(Clock.SetDateCalls, 0) << c.Argument;
    EXPECT_EQ(Clock.Local.Day, 24);
  }
}

TEST_F(DateSetter, WithoutADateWritesTheUsageLine) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"N0CALL"}}) {
    RunResult result = RunInProcess(datesetter::Run, Host.Path(), args, Clock);
    EXPECT_EQ(result.Out, Head(24, 12, 1994) + "Usage:  KALENDO DD/MM/YY  or  YYMMDD\r\n");
    EXPECT_EQ(result.ExitCode, 0);
  }
  EXPECT_EQ(Clock.SetDateCalls, 0);
}

TEST_F(DateSetter, OnlyTheFifthArgumentCounts) {
  RunResult result = Run({"25/12/94", "31/12/99"});
  EXPECT_EQ(result.Out, Changed(24, 12, 1994, 25, 12, 1994));
}

struct Setting {
  const char* Argument;
  int Day, Month, Year;  // the date in effect afterwards
};

TEST_F(DateSetter, SetsTheDateAndShowsTheOneInEffect) {
  const Setting cases[] = {
      {"25/12/94", 25, 12, 1994},
      {"25.12.94", 25, 12, 1994},
      {"25x12y94", 25, 12, 1994},
      {"941225", 25, 12, 1994},
      {"05/12/94", 5, 12, 1994},
      {"+5/12/95", 5, 12, 1995},
      {"$A/$C/95", 10, 12, 1995},
      {"$f/01/95", 15, 1, 1995},
      {"95$A$1", 1, 10, 1995},
      {"01/01/80", 1, 1, 1980},
      {"31/12/99", 31, 12, 1999},
      // Two-digit years below 80 are this century's.
      {"01/01/00", 1, 1, 2000},
      {"01/01/05", 1, 1, 2005},
      {"25/12/26", 25, 12, 2026},
      {"31/12/79", 31, 12, 2079},
      {"01/01/$F", 1, 1, 2015},
      {"01/01/+9", 1, 1, 2009},
      {"29/02/96", 29, 2, 1996},
      {"29/02/00", 29, 2, 2000},
      // The clock refuses a day past the end of its month: the date stays.
      {"31/04/95", 24, 12, 1994},
      {"31/02/95", 24, 12, 1994},
      {"29/02/95", 24, 12, 1994},
      {"30/02/00", 24, 12, 1994},
  };
  for (const Setting& c : cases) {
    Clock.Local = {1994, 12, 24, 18, 30, 5};
    RunResult result = Run({c.Argument});
    EXPECT_EQ(result.Out, Changed(24, 12, 1994, c.Day, c.Month, c.Year)) << c.Argument;
    EXPECT_EQ(result.ExitCode, 0) << c.Argument;
    // The answer shows two digits of the year; the clock holds all four.
    EXPECT_EQ(Clock.Local.Year, c.Year) << c.Argument;
    EXPECT_EQ(Clock.Local.Month, c.Month) << c.Argument;
    EXPECT_EQ(Clock.Local.Day, c.Day) << c.Argument;
    // The time of day is the clock's own affair and stays.
    EXPECT_EQ(Clock.Local.Hour, 18);
    EXPECT_EQ(Clock.Local.Minute, 30);
  }
}

TEST_F(DateSetter, ASystemRefusalLeavesTheDateWithoutAMessage) {
  Clock.RefuseAll = true;
  RunResult result = Run({"25/12/94"});
  EXPECT_EQ(result.Out, Changed(24, 12, 1994, 24, 12, 1994));
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(Clock.SetDateCalls, 1);
}

// Standard output that cannot be written ends the run before the clock is
// asked, through the fatal-error exit.
TEST(DateSetterOutput, AnAnswerThatCannotBeWrittenLeavesTheDate) {
  FixedClock clock({1994, 12, 24, 10, 0, 0}, 788263200);
  testsupport::CapturedConsole console;
  console.FailFlushWithError = ENOSPC;  // the banner waits in the buffer
  testsupport::FakeEnvironment env;
  platform::DosFileSystem files("/", env);
  const char* argv[] = {"KALENDO.EXE", "N0CALL", "1", "2", "3", "25/12/94"};
  platform::CommandLine args(6, argv);
  platform::Services services{console, clock, env, files, args};
  EXPECT_EQ(platform::InvokeProgram(services, "kalendo", datesetter::Run), ENOSPC);
  EXPECT_EQ(clock.SetDateCalls, 0);
  EXPECT_EQ(clock.Local.Day, 24);
  EXPECT_EQ(console.Err, "kalendo: error 28\n");
}

TEST_F(DateSetter, TheYearIsShownByItsLastTwoDigits) {
  Clock.Local = {2005, 1, 9, 0, 0, 0};
  RunResult result = Run({"31/12/10"});
  EXPECT_EQ(result.Out, Changed(9, 1, 2005, 31, 12, 2010));
}

// ---- the real binary ----

struct Today {
  int Day, Month, Year;
};

Today TodayInUtc() {
  std::tm utc = testsupport::UtcCalendar(time(nullptr));
  return {utc.tm_mday, utc.tm_mon + 1, utc.tm_year + 1900};
}

// The run's own dates, taken between two looks at the clock: a run across
// midnight may show either day on either line.
bool ShowsToday(const std::string& out, const Today& before, const Today& after, bool changed) {
  for (const Today& first : {before, after})
    for (const Today& second : {before, after}) {
      std::string expected =
          changed ? Changed(first.Day, first.Month, first.Year, second.Day, second.Month, second.Year)
                  : Head(first.Day, first.Month, first.Year) + "Usage:  KALENDO DD/MM/YY  or  YYMMDD\r\n";
      if (out == expected) return true;
    }
  return false;
}

// A run of kalendo, with a date to set or without one, that shows today's
// date: the date shown by a run without one, or by one whose change the
// system refused. It ends as every run does.
void ExpectTodayShown(const HostDir& host, const std::vector<std::string>& prefix, bool withDate) {
  testsupport::ProcessOptions options;
  options.Cwd = host.Path();
  options.Prefix = prefix;
  options.Args = {"N0CALL", "0", "0", "0"};
  if (withDate) options.Args.push_back("25/12/94");
  Today before = TodayInUtc();
  RunResult result = testsupport::RunProcess(testsupport::ProgramPath("kalendo"), options);
  Today after = TodayInUtc();
  EXPECT_TRUE(ShowsToday(result.Out, before, after, withDate)) << result.Out;
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Err, "");
}

TEST(DateSetterProgram, ShowsTheSystemDateAndTheUsageLine) {
  HostDir host;
  ExpectTodayShown(host, {}, false);
}

#ifndef _WIN32
// A user namespace of an unmapped user: its processes have no capability
// at all, so the system must refuse to set its clock. Returns why not, or
// an empty text when that holds here.
std::string WhyNoRefusingNamespace(const std::vector<std::string>& prefix, const HostDir& host) {
  testsupport::ProcessOptions probe;
  probe.Cwd = host.Path();
  probe.Prefix = prefix;
  probe.Args = {"-c", "readlink /proc/self/ns/user; grep '^CapEff:' /proc/self/status"};
  RunResult inside = testsupport::RunProcess("/bin/sh", probe);
  if (inside.ExitCode != 0) return "unshare cannot make a user namespace here: " + inside.Err;
  char own[256];
  ssize_t length = readlink("/proc/self/ns/user", own, sizeof own - 1);
  if (length <= 0) return "the test's own user namespace is not known";
  std::string expected = std::string(own, static_cast<size_t>(length)) + "\n";
  if (inside.Out.rfind(expected, 0) == 0) return "the process stayed in the test's user namespace";
  if (inside.Out.find("CapEff:\t0000000000000000\n") == std::string::npos)
    return "the process in the namespace keeps capabilities: " + inside.Out;
  return "";
}

#endif

TEST(DateSetterProgram, AValidDateIsRefusedInAUserNamespace) {
  SKIP_ON_WINDOWS("user namespaces");
#ifndef _WIN32
  HostDir host;
  const std::vector<std::string> prefix = {"unshare", "--user", "--map-user=65534"};
  std::string why = WhyNoRefusingNamespace(prefix, host);
  if (!why.empty()) GTEST_SKIP() << why;

  ExpectTodayShown(host, prefix, true);
#endif
}

// Wine refuses a change of the clock by more than half a second (the
// system-time privilege is not enough there), so the run shows the date
// unchanged. Never run by the superuser, nor on a Windows that would obey.
// So no test shows that the date is set with two calls of SetLocalTime, the
// second converting with the daylight saving of the new date: only a real
// Windows whose clock a test may change would.
TEST(DateSetterProgram, AValidDateIsRefusedUnderWine) {
  if (!testsupport::UnderWine()) GTEST_SKIP() << "only under Wine, which refuses the change";
  if (testsupport::RunningAsRoot()) GTEST_SKIP() << "Wine runs as the superuser here: no date is ever set as root";
  HostDir host;
  ExpectTodayShown(host, {}, true);
}

}  // namespace
