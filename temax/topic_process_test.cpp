// SPDX-License-Identifier: MIT
// temax run as a real process in a temporary host folder: the real clock,
// file-size limits, a directory it may not write, and many runs at once.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bbsutil/bbsutil.h"
#include "tests/support.h"

namespace {

using testsupport::HostDir;
using testsupport::Numbered;
using testsupport::ProcessOptions;
using testsupport::RunResult;
using testsupport::TopicFile;

// Starts temax as a separate process in a host folder that is new for each test, then checks its
// output, its exit code and the bytes it left in PG/LE. Options builds the command line and Run
// starts the program, while LastViewed and Members decode the topic file on their own, at fixed
// offsets, so that a mistake in the program's codec cannot hide itself. The failure tests share
// one pattern: write a good file, make the save impossible, and expect the normal answer, then the
// save failure line, and the old bytes untouched.
const char kFile[] = "PG/LE/N0CALL.GR";
const std::string kSaveFailed = "Systemova chyba: soubor PG\\LE\\N0CALL.GR nelze zapsat !\r\n";

// A record is a name field of 1 + 9 bytes, 30 member fields of 1 + 8 bytes and the stamp, so the
// stamp sits at 10 + 270 = 280. Slot 2 is read from bytes 564 to 567. The cast to unsigned char
// keeps a byte of 0x80 or more from being sign-extended over the higher ones.
int32_t LastViewed(const std::string& file, int slot) {
  uint32_t value = 0;
  for (size_t b = 0; b < 4; ++b)
    value |= static_cast<uint32_t>(static_cast<unsigned char>(file[284 * static_cast<size_t>(slot - 1) + 280 + b]))
             << (8 * b);
  return static_cast<int32_t>(value);
}

// The present members of slot 1, by position.
std::vector<std::string> Members(const std::string& file) {
  // Member i has its length byte at 10 + 9 * i: 10 for the first, 271 for the last. Free positions
  // are skipped, so an index in the result is not a position in the record. The string must hold
  // at least the whole first record, as nothing here checks its size.
  std::vector<std::string> members;
  for (int i = 0; i < 30; ++i) {
    size_t field = 10 + 9 * static_cast<size_t>(i);
    size_t length = static_cast<unsigned char>(file[field]);
    if (length != 0) members.push_back(file.substr(field + 1, length));
  }
  return members;
}

class TemaxProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // PG is made but PG/LE is not, so a test that writes no file there also covers the creation of
    // the directory by the program.
    host.Write("INIT.SRV", testsupport::InitSrv("C:\\BBS\\", "0"));
    host.MakeDir("PG");
  }

  // The caller and three fixed arguments come first; the user's words start at the fifth argument.
  ProcessOptions Options(const std::vector<std::string>& words, const std::string& caller = "N0CALL") {
    ProcessOptions options;
    options.Cwd = host.Path();
    options.Args = {caller, "1", "2", "3"};
    options.Args.insert(options.Args.end(), words.begin(), words.end());
    return options;
  }
  RunResult Run(const ProcessOptions& options) {
    return testsupport::RunProcess(testsupport::ProgramPath("temax"), options);
  }

  HostDir host;
};

TEST_F(TemaxProcess, ChangesListsAndDeletesWithTheSystemClock) {
  // Both readings are whole seconds, so the stamp may equal either of them.
  time_t before = time(nullptr);
  RunResult change = Run(Options({"/ok", "o?info", "forum"}));
  time_t after = time(nullptr);
  EXPECT_EQ(change.ExitCode, 0);
  EXPECT_EQ(change.Err, "");
  // Under TZ=UTC and an offset of 0 the stamp is the Unix time of the run.
  std::string file = host.Read(kFile);
  int32_t stamp = LastViewed(file, 1);
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  // The expected file is built with the stamp just read back, so this compares all other bytes,
  // including the unused ones, after the stamp itself was bounded above.
  EXPECT_EQ(file, TopicFile({{"/OK", {"O?INFO", "FORUM"}, stamp}}));
  std::string shown = "/OK: O?INFO FORUM (" + std::string(bbsutil::UnixToText(stamp).View()) + ")\r\n";
  EXPECT_EQ(change.Out, shown);

  // The caller is given in lower case with a suffix, and must still reach the file N0CALL.GR.
  RunResult list = Run(Options({"?"}, "n0call-2"));
  EXPECT_EQ(list.Out, "Globalni rubriky N0CALL:\r\n" + shown);
  RunResult all = Run(Options({"????"}));
  EXPECT_EQ(all.Out, "N0CALL   \r\nPocet uzivatelu: 1\r\n");

  RunResult remove = Run(Options({"/OK"}));
  EXPECT_EQ(remove.Out, "Globalni rubrika /OK zrusena.\r\n");
  EXPECT_EQ(remove.ExitCode, 0);
  // Deleting the last topic keeps the file at its full size. Neither the old characters nor the
  // stamp may remain, although clearing a text in memory only zeroes its length.
  EXPECT_EQ(host.Read(kFile), std::string(8520, '\0'));
  EXPECT_EQ(host.List("PG/LE"), testsupport::WithLockFile(std::vector<std::string>{"N0CALL.GR"}));

  RunResult help = Run(Options({}));
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_EQ(std::count(help.Out.begin(), help.Out.end(), '\n'), 27);
}

TEST_F(TemaxProcess, KeepsTheOldFileWhenAFileSizeLimitStopsTheSave) {
  SKIP_ON_WINDOWS("a file-size limit");
  const std::string old = TopicFile({{"/OK", {"FORUM", "BAZAR"}, 889121220}});
  host.Write(kFile, old);
  struct Case {
    std::vector<std::string> words;
    std::string answerStart;  // up to the stamp, or the whole answer
  };
  // Add, replace, remove down to nothing, and delete. As no save succeeds, each case starts again
  // from the same old file and the order does not matter.
  const Case cases[] = {
      {{"/OK", "+NEW"}, "/OK: FORUM BAZAR NEW ("},
      {{"/OK", "X"}, "/OK: X ("},
      {{"/OK", "-FORUM", "-BAZAR"}, "Globalni rubrika /OK nic neobsahuje a bude zrusena.\r\n"},
      {{"/OK"}, "Globalni rubrika /OK zrusena.\r\n"},
  };
  // The limits stop the write at the first byte, partway, and one byte short of the 8520 that the
  // file needs.
  for (int64_t limit : {int64_t{0}, int64_t{4096}, int64_t{8519}}) {
    for (const Case& c : cases) {
      ProcessOptions options = Options(c.words);
      options.FileSizeLimit = limit;
      RunResult r = Run(options);
      std::string where = c.words.back() + " limit " + std::to_string(limit);
      EXPECT_EQ(r.ExitCode, 0) << where;
      EXPECT_EQ(r.Err, "") << where;
      ASSERT_GE(r.Out.size(), c.answerStart.size()) << where;
      EXPECT_EQ(r.Out.substr(0, c.answerStart.size()), c.answerStart) << where;
      // The size is asserted before the subtraction below, which would wrap around for a shorter
      // output and make substr throw.
      ASSERT_GE(r.Out.size(), kSaveFailed.size()) << where;
      EXPECT_EQ(r.Out.substr(r.Out.size() - kSaveFailed.size()), kSaveFailed) << where;
      // Only an answer without a stamp ends in a line end here, and only such an answer is known
      // in full beforehand.
      if (c.answerStart.back() == '\n') {
        EXPECT_EQ(r.Out, c.answerStart + kSaveFailed) << where;
      }
      EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 2) << where;
      EXPECT_EQ(host.Read(kFile), old) << where;
      // The unfinished new file must be gone as well; the old file and the lock file are what
      // remains.
      EXPECT_EQ(host.List("PG/LE"), testsupport::WithLockFile(std::vector<std::string>{"N0CALL.GR"})) << where;
    }
  }
  // The limit above the file's size lets the same save through.
  ProcessOptions options = Options({"/OK", "+NEW"});
  // The limit is exactly the file's size: the last byte written is number 8520, which still fits.
  options.FileSizeLimit = 8520;
  RunResult r = Run(options);
  EXPECT_EQ(r.Out.find("nelze zapsat"), std::string::npos);
  EXPECT_EQ(Members(host.Read(kFile)), (std::vector<std::string>{"FORUM", "BAZAR", "NEW"}));
}

TEST_F(TemaxProcess, KeepsTheOldFileWhenTheTopicDirectoryIsReadOnly) {
  SKIP_ON_WINDOWS("permission bits of a directory and another user");
  const std::string old = TopicFile({{"/OK", {"FORUM"}, 889121220}});
  host.Write(kFile, old);
  // The directory can be entered and read, but takes no new entry, which a save needs for its new
  // file.
  host.SetMode("PG/LE", 0555);
  std::vector<std::string> prefix;
  // Root is not bound by permission bits, so the program then runs under another user and group.
  if (testsupport::RunningAsRoot()) prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

  // The drop must work and must make the directory unwritable, or the test
  // proves nothing.
  ProcessOptions probe;
  probe.Cwd = host.Path();
  probe.Prefix = prefix;
  probe.Args = {"-c", "cat INIT.SRV >/dev/null && cat PG/LE/N0CALL.GR >/dev/null"};
  if (testsupport::RunProcess("/bin/sh", probe).ExitCode != 0)
    GTEST_SKIP() << "cannot run as an unprivileged user that reads the host folder";
  probe.Args = {"-c", "echo x > PG/LE/probe"};
  RunResult write = testsupport::RunProcess("/bin/sh", probe);
  // Either sign of a successful write ends the test, because a save could then succeed too.
  if (write.ExitCode == 0 || host.Exists("PG/LE/probe"))
    GTEST_SKIP() << "the unprivileged user can still write a read-only directory";

  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"/OK", "+NEW"}, std::vector<std::string>{"/OK"},
        std::vector<std::string>{"/NEW", "A"}}) {
    ProcessOptions options = Options(words);
    options.Prefix = prefix;
    RunResult r = Run(options);
    EXPECT_EQ(r.ExitCode, 0) << words[0];
    EXPECT_EQ(r.Err, "") << words[0];
    ASSERT_GE(r.Out.size(), kSaveFailed.size());
    EXPECT_EQ(r.Out.substr(r.Out.size() - kSaveFailed.size()), kSaveFailed) << words[0];
    EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 2) << words[0];
    EXPECT_EQ(host.Read(kFile), old) << words[0];
    // No lock file is expected here, unlike in the other tests: the directory cannot take that one
    // either.
    EXPECT_EQ(host.List("PG/LE"), std::vector<std::string>{"N0CALL.GR"}) << words[0];
  }
  ProcessOptions remove = Options({"/OK"});
  remove.Prefix = prefix;
  EXPECT_EQ(Run(remove).Out, "Globalni rubrika /OK zrusena.\r\n" + kSaveFailed);
}

TEST_F(TemaxProcess, ConcurrentRunsForOneCallerLoseNoChange) {
  host.Write(kFile, TopicFile({{"/OK", {"FIRST"}, 0}}));
  // With FIRST, 20 runs make 21 members, which fit the 30 positions of a topic. The suffixes run
  // from 0 to 15 and then repeat, and all of them lead to the one file of N0CALL.
  constexpr int Runs = 20;
  // Sized before the threads start, so each thread writes its own element and the vector never
  // moves.
  std::vector<RunResult> results(Runs);
  std::vector<std::thread> threads;
  for (int i = 0; i < Runs; ++i) {
    threads.emplace_back([this, i, &results] {
      results[static_cast<size_t>(i)] = Run(Options({"/OK", Numbered("+M", i)}, Numbered("n0call-", i % 16)));
    });
  }
  // A reader without a lock, as the host's LE command: every open by name
  // meets a whole file, old or new.
  std::atomic<bool> done{false};
  // Plain integers are enough: only the reader changes them, and they are read after it has been
  // joined.
  int reads = 0, partial = 0;
  std::thread reader([&] {
    while (!done) {
      std::string bytes = host.Read(kFile);
      ++reads;
      // The order of the tests matters: Members needs a whole record, and the first element exists
      // only when the list is not empty.
      if (bytes.size() != 8520 || Members(bytes).empty() || Members(bytes)[0] != "FIRST") ++partial;
    }
  });
  // The writers are joined before the reader is told to stop, so that it reads during the whole
  // time of the changes.
  for (std::thread& t : threads) t.join();
  done = true;
  reader.join();
  // Without a single read, a count of 0 partial files would prove nothing.
  EXPECT_GT(reads, 0);
  EXPECT_EQ(partial, 0);
  for (int i = 0; i < Runs; ++i) {
    EXPECT_EQ(results[static_cast<size_t>(i)].ExitCode, 0) << i;
    EXPECT_EQ(results[static_cast<size_t>(i)].Out.rfind("/OK: FIRST ", 0), 0u) << results[static_cast<size_t>(i)].Out;
    EXPECT_EQ(results[static_cast<size_t>(i)].Out.find("nelze"), std::string::npos) << i;
  }
  std::vector<std::string> members = Members(host.Read(kFile));
  std::vector<std::string> expected = {"FIRST"};
  for (int i = 0; i < Runs; ++i) expected.push_back(Numbered("M", i));
  // The order in which the runs got the lock is not fixed, so both lists are sorted before they
  // are compared.
  std::sort(members.begin(), members.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(members, expected);
  EXPECT_EQ(host.List("PG/LE"), testsupport::WithLockFile(std::vector<std::string>{"N0CALL.GR"}));
}

// A save removes what a killed save of the same file left; another user's
// is left for that user's next save.
TEST_F(TemaxProcess, RemovesWhatAKilledSaveLeftBehind) {
  host.Write("PG/LE/~N0CALL.TMP", "half a file");
  host.Write("PG/LE/~OK1ABC.TMP", "another");
  RunResult r = Run(Options({"/OK", "A"}));
  EXPECT_EQ(r.Out.rfind("/OK: A (", 0), 0u);
  EXPECT_EQ(r.Out.find("nelze"), std::string::npos);
  EXPECT_EQ(host.List("PG/LE"), testsupport::WithLockFile(std::vector<std::string>{"N0CALL.GR", "~OK1ABC.TMP"}));
  ASSERT_EQ(Run(Options({"/OK", "B"}, "OK1ABC")).ExitCode, 0);
  EXPECT_EQ(host.List("PG/LE"), testsupport::WithLockFile(std::vector<std::string>{"N0CALL.GR", "OK1ABC.GR"}));
  EXPECT_EQ(Members(host.Read(kFile)), std::vector<std::string>{"A"});

  // A listing takes no lock and changes nothing: what it finds stays.
  host.Write("PG/LE/~N0CALL.TMP", "half a file");
  EXPECT_EQ(Run(Options({"?"})).ExitCode, 0);
  EXPECT_EQ(host.List("PG/LE"),
            testsupport::WithLockFile(std::vector<std::string>{"N0CALL.GR", "OK1ABC.GR", "~N0CALL.TMP"}));
}

// A killed save's file that has become read-only (copied back from a
// medium that keeps that attribute) is removed all the same: it is the
// user's own, and would stop every save of the user's from then on.
TEST_F(TemaxProcess, RemovesAReadOnlyLeftoverOfAKilledSave) {
  host.Write("PG/LE/~N0CALL.TMP", "half a file");
  host.SetMode("PG/LE/~N0CALL.TMP", 0444);
  RunResult r = Run(Options({"/OK", "A"}));
  EXPECT_EQ(r.Out.rfind("/OK: A (", 0), 0u) << r.Out;
  EXPECT_EQ(host.List("PG/LE"), testsupport::WithLockFile(std::vector<std::string>{"N0CALL.GR"}));
  EXPECT_EQ(Members(host.Read(kFile)), std::vector<std::string>{"A"});
}

TEST_F(TemaxProcess, RefusesACallerThatIsNoPlainNameWithoutTouchingAFile) {
  for (const char* caller : {"..\\X", "A/B", "C:X", "-7", "../../etc/x"}) {
    RunResult r = Run(Options({"/OK", "A"}, caller));
    EXPECT_EQ(r.Out, "CHYBA - neplatna znacka volajiciho !\r\n") << caller;
    EXPECT_EQ(r.ExitCode, 0) << caller;
  }
  // Not even PG/LE exists, so the refusal comes before the directory is created.
  EXPECT_EQ(host.List(), (std::vector<std::string>{"INIT.SRV", "PG"}));
  EXPECT_EQ(host.List("PG"), std::vector<std::string>{});
}

// The lock held by another process for longer than the bound of ten
// seconds: the change gives up then, reports the save failure and leaves
// the file; listings meanwhile answer at once.
TEST_F(TemaxProcess, GivesUpOnALockHeldByAnotherProcessAfterTenSeconds) {
  const std::string old = TopicFile({{"/OK", {"FORUM"}, 889121220}});
  host.Write(kFile, old);
  testsupport::LockHolder holder(host / "PG/LE");
  // If the lock were not held, the change would simply succeed and the wait would not be tested.
  ASSERT_TRUE(holder.Held());

  RunResult list = Run(Options({"?"}));
  EXPECT_EQ(list.Out, "Globalni rubriky N0CALL:\r\n/OK: FORUM (5.3.1998 18:07)\r\n");
  EXPECT_LT(list.Milliseconds, 2000);
  RunResult all = Run(Options({"????"}));
  EXPECT_EQ(all.Out, "N0CALL   \r\nPocet uzivatelu: 1\r\n");
  EXPECT_LT(all.Milliseconds, 2000);

  RunResult change = Run(Options({"/OK", "+NEW"}));
  holder.Release();
  // The lower bound allows 100 ms for inexact timing, the upper one four seconds for starting the
  // process on a busy machine.
  EXPECT_GE(change.Milliseconds, 9900);
  EXPECT_LT(change.Milliseconds, 14000);
  EXPECT_EQ(change.ExitCode, 0);
  // The answer shows the member as added because it comes from the working copy; the failure line
  // after it tells that the file did not follow.
  EXPECT_EQ(change.Out.rfind("/OK: FORUM NEW (", 0), 0u) << change.Out;
  ASSERT_GE(change.Out.size(), kSaveFailed.size());
  EXPECT_EQ(change.Out.substr(change.Out.size() - kSaveFailed.size()), kSaveFailed);
  EXPECT_EQ(host.Read(kFile), old);
  EXPECT_EQ(host.List("PG/LE"), testsupport::WithLockFile(std::vector<std::string>{"N0CALL.GR"}));
}

}  // namespace
