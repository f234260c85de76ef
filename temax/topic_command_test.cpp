// SPDX-License-Identifier: MIT
#include "temax/topic_command.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "bbsutil/bbsutil.h"
#include "tests/support.h"

namespace {

using testsupport::FakeEnvironment;
using testsupport::FixedClock;
using testsupport::HostDir;
using testsupport::RunResult;
using testsupport::TopicFile;
using testsupport::TopicSlot;

const char kFile[] = "PG/LE/N0CALL.GR";

std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

const std::string kTitle = Lines({
    "Nastaveni globalnich rubrik pro prikaz LE v BBS TELDA",
    "-----------------------------------------------------",
    "Spravce globalnich rubrik v.1.4",
});

const std::string kUsage = Lines({
    "",
    "Priklady pouziti:",
    "",
    "TEMAX /OK O?INFO FORUM BAZAR",
    "  Nastavi globalni rubriku /OK, ktera je tvorena rubrikami O?INFO, FORUM, BAZAR",
    "TEMAX /OK +RSYS",
    "  Do globalni rubriky /OK prida rubriku RSYS",
    "TEMAX /OK -BAZAR",
    "  Z globalni rubriky /OK odebere rubriku BAZAR",
    "TEMAX /OK",
    "  Zrusi globalni rubriku /OK",
    "TEMAX ?",
    "  Zobrazi vsechny pouzite globalni rubriky spolu s datem a casem",
    "  jejich posledniho prohlizeni.",
    "",
    "V nazvu rubriky lze pouzit jeden ze dvou nahrazovacich znaku:",
    "  ?  nahradi jakykoli jeden znak (O?INFO = OKINFO i OMINFO)",
    "  *  nahradi zbytek nazvu (DX* = DX i DXNEWS atd.)",
    "",
    "Nazev globalni rubriky vzdy zacina lomitkem, za kterym nasleduje",
    "max. 8 pismen nebo cislic. Nazvy globalnich rubrik si muze kazdy volit",
    "libovolne bez ohledu na jiz existujici rubriky nebo globalni rubriky",
    "jinych uzivatelu. Slouzi totiz jenom tomu uzivateli, ktery si je definuje.",
    "Globalni rubriky lze vyuzivat pouze v prikazu LE (= List Extended).",
});

// The fixed clock's moment, 22.12.2026 12:00:00 local time, as stored with
// an offset of 0.
const int32_t kNow = bbsutil::DateToUnix(22, 12, 2026, 12, 0, 0);
const std::string kNowText = "(22.12.2026 12:00)";

const std::string kSaveFailed = "Systemova chyba: soubor PG\\LE\\N0CALL.GR nelze zapsat !\r\n";

// A host folder with INIT.SRV (offset 0) and PG, in which temax makes LE.
class Temax : public ::testing::Test {
 protected:
  void SetUp() override {
    host.Write("INIT.SRV", testsupport::InitSrv("C:\\BBS\\", "0"));
    host.MakeDir("PG");
  }

  RunResult RunAs(const std::string& caller, const std::vector<std::string>& words) {
    std::vector<std::string> args = {caller, "1", "2", "3"};
    args.insert(args.end(), words.begin(), words.end());
    RunResult r = testsupport::RunInProcess(topics::Run, host.Path(), args, clock, FakeEnvironment(), "TEMAX.EXE");
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Err, "");
    return r;
  }
  std::string Answer(const std::vector<std::string>& words) { return RunAs("N0CALL", words).Out; }
  std::string Stored() { return host.Read(kFile); }

  HostDir host;
  FixedClock clock;
};

TEST_F(Temax, AnswersWithFewerThanFiveArgumentsWithTitleAndUsageOnly) {
  HostDir empty;  // not even INIT.SRV
  for (size_t count = 0; count <= 4; ++count) {
    std::vector<std::string> args = {"N0CALL", "1", "2", "3"};
    args.resize(count);
    RunResult r = testsupport::RunInProcess(topics::Run, empty.Path(), args, clock);
    EXPECT_EQ(r.Out, kTitle + kUsage) << count;
    EXPECT_EQ(r.ExitCode, 0);
    // The answer is the 3 title lines and the 24 of the usage block, each
    // ended by CR LF.
    EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 27) << count;
    EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\r'), 27) << count;
  }
  EXPECT_EQ(empty.List(), std::vector<std::string>{});
}

TEST_F(Temax, EndsWithTheMessageOfInitSrvBeforeTouchingTheTopicFiles) {
  HostDir empty;
  std::vector<std::string> args = {"N0CALL", "1", "2", "3", "/OK", "A"};
  RunResult r = testsupport::RunInProcess(topics::Run, empty.Path(), args, clock);
  EXPECT_EQ(r.Out, "Systemova chyba: nebyl nalezen soubor INIT.SRV !\r\n");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(empty.List(), std::vector<std::string>{});

  // A caller that is refused is refused first.
  args[0] = "..\\X";
  r = testsupport::RunInProcess(topics::Run, empty.Path(), args, clock);
  EXPECT_EQ(r.Out, "CHYBA - neplatna znacka volajiciho !\r\n");
  args[0] = "N0CALL";

  empty.Write("INIT.SRV", testsupport::DosText({"only", "two"}));
  r = testsupport::RunInProcess(topics::Run, empty.Path(), args, clock);
  EXPECT_EQ(r.Out, "Systemova chyba: v souboru INIT.SRV nelze nalezt radku 30 !\r\n");
  EXPECT_EQ(empty.List(), std::vector<std::string>{"INIT.SRV"});
}

TEST_F(Temax, CreatesATopicFromPlainWordsAndSavesIt) {
  EXPECT_EQ(Answer({"/ok", "o?info", "forum", "bazar"}), "/OK: O?INFO FORUM BAZAR " + kNowText + "\r\n");
  EXPECT_EQ(Stored(), TopicFile({{"/OK", {"O?INFO", "FORUM", "BAZAR"}, kNow}}));
  EXPECT_EQ(host.List("PG/LE"), testsupport::WithLockFile(std::vector<std::string>{"N0CALL.GR"}));
  // The SSID is cut and the callsign upper-cased: the same file.
  EXPECT_EQ(RunAs("n0call-7", {"/OK", "+RSYS"}).Out, "/OK: O?INFO FORUM BAZAR RSYS " + kNowText + "\r\n");
  EXPECT_EQ(host.List("PG/LE"), testsupport::WithLockFile(std::vector<std::string>{"N0CALL.GR"}));
}

// Changes of an existing /OK that holds A and B (stamped long ago), one row
// per command: the answer line and the members stored afterwards.
struct ChangeCase {
  std::vector<std::string> words;
  std::string answer;
  std::vector<std::string> stored;  // empty: /OK is gone from the file
};

TEST_F(Temax, ChangesATopicWordByWord) {
  const ChangeCase cases[] = {
      {{"+C"}, "/OK: A B C", {"A", "B", "C"}},
      {{"-A"}, "/OK: B", {"", "B"}},
      {{"-A", "+C"}, "/OK: C B", {"C", "B"}},
      {{"+A", "X"}, "/OK: X", {"X"}},
      {{"X", "+A"}, "/OK: X A", {"X", "A"}},
      {{"+C", "X", "Y", "-X", "+Z"}, "/OK: Z Y", {"Z", "Y"}},
      {{"X", "X"}, "/OK: X", {"X"}},
      {{"+", "-"}, "/OK: A B", {"A", "B"}},
      {{"+a", "-b"}, "/OK: A", {"A"}},
      {{"dxnewsletter", "+dxnewsletters"}, "/OK: DXNEWSLE", {"DXNEWSLE"}},
      {{"-A", "-B"}, "Globalni rubrika /OK nic neobsahuje a bude zrusena.", {}},
      {{"-A", "-B", "-C"}, "Globalni rubrika /OK nic neobsahuje a bude zrusena.", {}},
  };
  for (const ChangeCase& c : cases) {
    host.Write(kFile, TopicFile({{"/OTHER", {"O"}, 5}, {"/OK", {"A", "B"}, 60}}));
    std::vector<std::string> words = {"/OK"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    std::string where = c.words[0] + " ... (" + std::to_string(c.words.size()) + " words)";
    if (c.stored.empty()) {
      EXPECT_EQ(Answer(words), c.answer + "\r\n") << where;
      EXPECT_EQ(Stored(), TopicFile({{"/OTHER", {"O"}, 5}})) << where;
    } else {
      EXPECT_EQ(Answer(words), c.answer + " " + kNowText + "\r\n") << where;
      EXPECT_EQ(Stored(), TopicFile({{"/OTHER", {"O"}, 5}, {"/OK", c.stored, kNow}})) << where;
    }
  }
}

TEST_F(Temax, ChangeOfAnUndefinedTopicWithoutMembersLeavesNoTrace) {
  host.Write(kFile, TopicFile({{"/A", {"1"}, 5}}));
  EXPECT_EQ(Answer({"/NEW", "+", "-X"}), "Globalni rubrika /NEW nic neobsahuje a bude zrusena.\r\n");
  EXPECT_EQ(Stored(), TopicFile({{"/A", {"1"}, 5}}));
}

TEST_F(Temax, CutsNamesToNineAndTakesAnyCharactersAfterTheSlash) {
  EXPECT_EQ(Answer({"/abcdefghij", "x"}), "/ABCDEFGH: X " + kNowText + "\r\n");
  EXPECT_EQ(Answer({"/a$%", "b%"}), "/A$$%%: B%% " + kNowText + "\r\n");
  EXPECT_EQ(Answer({"/", "c"}), "/: C " + kNowText + "\r\n");
  EXPECT_EQ(Stored(), TopicFile({{"/ABCDEFGH", {"X"}, kNow}, {"/A$%", {"B%"}, kNow}, {"/", {"C"}, kNow}}));
}

TEST_F(Temax, StampsWithTheLocalClockLessTheOffsetAndShowsItBack) {
  host.Write("INIT.SRV", testsupport::InitSrv("C:\\BBS\\", "1"));
  clock.Local = {1998, 3, 5, 14, 0, 59};
  EXPECT_EQ(Answer({"/OK", "FORUM"}), "/OK: FORUM (5.3.1998 14:00)\r\n");
  EXPECT_EQ(Stored(), TopicFile({{"/OK", {"FORUM"}, bbsutil::DateToUnix(5, 3, 1998, 13, 0, 59)}}));
  EXPECT_EQ(Answer({"?"}), Lines({"Globalni rubriky N0CALL:", "/OK: FORUM (5.3.1998 14:00)"}));

  host.Write("INIT.SRV", testsupport::InitSrv("C:\\BBS\\", "x"));  // not a number: offset 0
  EXPECT_EQ(Answer({"?"}), Lines({"Globalni rubriky N0CALL:", "/OK: FORUM (5.3.1998 13:00)"}));
}

TEST_F(Temax, DeletesATopicAndRewritesTheFile) {
  host.Write(kFile, TopicFile({{"/A", {"1"}, 5}, {"/OK", {"X"}, 7}, {"/B", {"2"}, 9}}));
  EXPECT_EQ(Answer({"/ok"}), "Globalni rubrika /OK zrusena.\r\n");
  const std::string expected = TopicFile({{"/A", {"1"}, 5}, {"", {}, 0}, {"/B", {"2"}, 9}});
  EXPECT_EQ(Stored(), expected);

  // An undefined name gets the same answer while a slot is free, and the
  // file is rewritten with the same topics.
  EXPECT_EQ(Answer({"/NEW"}), "Globalni rubrika /NEW zrusena.\r\n");
  EXPECT_EQ(Stored(), expected);

  // Without a file (here one of the wrong size), the delete writes one of
  // empty slots.
  host.Write(kFile, "");
  EXPECT_EQ(Answer({"/NEW"}), "Globalni rubrika /NEW zrusena.\r\n");
  EXPECT_EQ(Stored(), std::string(8520, '\0'));
}

TEST_F(Temax, RefusesANewNameWhenAllThirtySlotsAreInUse) {
  std::vector<TopicSlot> slots;
  for (int k = 1; k <= 30; ++k) slots.push_back({"/T" + std::to_string(k), {"M"}, k});
  const std::string full = TopicFile(slots);
  host.Write(kFile, full);
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"/NEW"}, std::vector<std::string>{"/NEW", "X"}}) {
    EXPECT_EQ(Answer(words), "Globalni rubrika /NEW neni definovana a nelze ji uz pridat !\r\n");
    EXPECT_EQ(Stored(), full);
  }
  EXPECT_EQ(Answer({"/T30", "+N"}), "/T30: M N " + kNowText + "\r\n");
}

TEST_F(Temax, AnswersAFirstWordWithoutSlashWithTheErrorAndTheUsage) {
  host.Write(kFile, TopicFile({{"/OK", {"A"}, 5}}));
  const std::string error = "CHYBA - nazev globalni rubriky nezacina lomitkem !\r\n";
  EXPECT_EQ(Answer({"OK", "FORUM"}), error + kUsage);
  EXPECT_EQ(Answer({"+OK"}), error + kUsage);
  EXPECT_EQ(Stored(), TopicFile({{"/OK", {"A"}, 5}}));
  // The caller's file was loaded all the same, and one of the wrong size
  // deleted.
  host.Write(kFile, std::string(100, 'x'));
  EXPECT_EQ(Answer({"OK"}), error + kUsage);
  EXPECT_FALSE(host.Exists(kFile));
}

TEST_F(Temax, ListsTheCallersOwnTopics) {
  host.Write(kFile, TopicFile({{"/OK", {"O?INFO", "FORUM"}, 889121220}, {"", {}, 0}, {"/EMPTY", {}, 0}}));
  const std::string own = Lines({
      "Globalni rubriky N0CALL:",
      "/OK: O?INFO FORUM (5.3.1998 18:07)",
      "Globalni rubrika /EMPTY nic neobsahuje a bude zrusena.",
  });
  // "?" with a rest that is not a callsign of 3 to 6 letters and digits,
  // and further words, all list the caller's own topics.
  for (const char* word : {"?", "???", "?AB", "?ABCDEFG", "?A-B", "?OK1.X", "??????", "?OK1AB*"})
    EXPECT_EQ(Answer({word, "IGNORED"}), own) << word;
  EXPECT_EQ(RunAs("n0call-7", {"?"}).Out, own);
  // A listing saves nothing: the empty topic stays in the file.
  EXPECT_EQ(Stored(), TopicFile({{"/OK", {"O?INFO", "FORUM"}, 889121220}, {"", {}, 0}, {"/EMPTY", {}, 0}}));

  host.Write(kFile, std::string(8521, '\0'));
  EXPECT_EQ(Answer({"?"}), Lines({"Globalni rubriky N0CALL:", "N0CALL nema definovanou zadnou globalni rubriku."}));
  EXPECT_FALSE(host.Exists(kFile));
}

TEST_F(Temax, ListsAnotherUsersTopics) {
  host.Write(kFile, TopicFile({{"/MINE", {"M"}, 0}}));
  host.Write("PG/LE/ok1abc.gr", TopicFile({{"/DX", {"DX*"}, 951782400}}));
  EXPECT_EQ(Answer({"?ok1abc"}), Lines({"Globalni rubriky OK1ABC:", "/DX: DX* (29.2.2000 00:00)"}));
  EXPECT_EQ(Answer({"?OK1"}), Lines({"Globalni rubriky OK1:", "OK1 nema definovanou zadnou globalni rubriku."}));
  EXPECT_EQ(Answer({"?N0CALL"}), Lines({"Globalni rubriky N0CALL:", "/MINE: M (1.1.1970 00:00)"}));
  // That user's file of the wrong size is deleted too.
  host.Write("PG/LE/OK2XYZ.GR", "short");
  EXPECT_EQ(Answer({"?OK2XYZ"}),
            Lines({"Globalni rubriky OK2XYZ:", "OK2XYZ nema definovanou zadnou globalni rubriku."}));
  EXPECT_FALSE(host.Exists("PG/LE/OK2XYZ.GR"));
  EXPECT_EQ(host.List("PG/LE"), (std::vector<std::string>{"N0CALL.GR", "ok1abc.gr"}));
}

TEST_F(Temax, ListsAllTopicFilesForFourQuestionMarks) {
  EXPECT_EQ(Answer({"????"}), "\r\nPocet uzivatelu: 0\r\n");  // the caller has no file yet
  host.Write("PG/LE/AB.GR", "");
  EXPECT_EQ(Answer({"????", "MORE"}), "AB       \r\nPocet uzivatelu: 1\r\n");
}

TEST_F(Temax, RefusesACallsignThatIsNoPlainNameAndTouchesNoFile) {
  host.Write("PG/LE/X.GR", TopicFile({{"/OK", {"A"}, 5}}));
  const std::vector<std::string> before = {"INIT.SRV", "PG"};
  for (const char* caller :
       {"..\\X", "A/B", "C:X", "-7", "-", "..", "A.B", "A*", "A?", "\xC8X", "N0CALL.GR", "PG\\LE\\X", "\\X-1", "%"}) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"/OK", "A"}, std::vector<std::string>{"/OK"}, std::vector<std::string>{"?"},
          std::vector<std::string>{"????"}, std::vector<std::string>{"OK"}}) {
      EXPECT_EQ(RunAs(caller, words).Out, "CHYBA - neplatna znacka volajiciho !\r\n") << caller << " " << words[0];
    }
  }
  EXPECT_EQ(host.List(), before);
  EXPECT_EQ(host.List("PG"), std::vector<std::string>{"LE"});
  EXPECT_EQ(host.List("PG/LE"), std::vector<std::string>{"X.GR"});
  EXPECT_EQ(host.Read("PG/LE/X.GR"), TopicFile({{"/OK", {"A"}, 5}}));
  // The SSID is cut before the check; what is before it decides.
  EXPECT_EQ(RunAs("ok1abc-..\\x", {"/OK", "A"}).Out, "/OK: A " + kNowText + "\r\n");
  EXPECT_TRUE(host.Exists("PG/LE/OK1ABC.GR"));
}

TEST_F(Temax, ReportsASaveThatFailsAfterTheAnswer) {
  // PG missing (LE is created one level deep only), or a file in its place.
  ASSERT_EQ(rmdir((host / "PG").c_str()), 0);
  for (bool pgIsFile : {false, true}) {
    if (pgIsFile) host.Write("PG", "a file where the directory should be");
    EXPECT_EQ(Answer({"/OK", "A"}), "/OK: A " + kNowText + "\r\n" + kSaveFailed);
    EXPECT_EQ(Answer({"/OK"}), "Globalni rubrika /OK zrusena.\r\n" + kSaveFailed);
    EXPECT_EQ(Answer({"/OK", "-A"}), "Globalni rubrika /OK nic neobsahuje a bude zrusena.\r\n" + kSaveFailed);
    EXPECT_EQ(RunAs("ok1abc-1", {"/OK", "A"}).Out,
              "/OK: A " + kNowText + "\r\nSystemova chyba: soubor PG\\LE\\OK1ABC.GR nelze zapsat !\r\n");
    // Listings and refusals do not save and report nothing more.
    EXPECT_EQ(Answer({"?"}), Lines({"Globalni rubriky N0CALL:", "N0CALL nema definovanou zadnou globalni rubriku."}));
    EXPECT_EQ(Answer({"????"}), "\r\nPocet uzivatelu: 0\r\n");
    EXPECT_EQ(host.List(),
              pgIsFile ? (std::vector<std::string>{"INIT.SRV", "PG"}) : std::vector<std::string>{"INIT.SRV"});
  }
}

// A damaged topic file (not 8520 bytes) that is read-only stays as it is:
// a listing finds no topics, a change or a delete cannot save.
TEST_F(Temax, LeavesADamagedReadOnlyTopicFileAndReportsEachSave) {
  struct Case {
    std::vector<std::string> words;
    std::string answer;
  } cases[] = {
      {{"?"}, Lines({"Globalni rubriky N0CALL:", "N0CALL nema definovanou zadnou globalni rubriku."})},
      {{"/OK", "A"}, "/OK: A " + kNowText + "\r\n" + kSaveFailed},
      {{"/OK"}, "Globalni rubrika /OK zrusena.\r\n" + kSaveFailed},
      {{"/OK", "-A"}, "Globalni rubrika /OK nic neobsahuje a bude zrusena.\r\n" + kSaveFailed},
      {{"????"}, "N0CALL   \r\nPocet uzivatelu: 1\r\n"},
  };
  host.Write(kFile, "damaged");
  host.SetMode(kFile, 0444);
  for (const Case& c : cases) {
    EXPECT_EQ(Answer(c.words), c.answer) << c.words[0];
    EXPECT_EQ(Stored(), "damaged") << c.words[0];
  }
  EXPECT_EQ(host.List("PG/LE"), testsupport::WithLockFile(std::vector<std::string>{"N0CALL.GR"}));
  host.SetMode(kFile, 0644);
}

TEST_F(Temax, CreatesTheTopicDirectoryInAnyCaseOfPg) {
  ASSERT_EQ(rmdir((host / "PG").c_str()), 0);
  host.MakeDir("pg");
  EXPECT_EQ(Answer({"/OK", "A"}), "/OK: A " + kNowText + "\r\n");
  EXPECT_EQ(host.List("pg"), std::vector<std::string>{"LE"});
  EXPECT_EQ(host.Read("pg/LE/N0CALL.GR"), TopicFile({{"/OK", {"A"}, kNow}}));
}

// Another holder of the lock of PG\LE (its own open of the directory, which
// flock counts apart from this run's): a change gives up after the bound
// and changes no file, a listing does not wait at all.
TEST_F(Temax, GivesUpOnALockHeldPastTheBoundAndChangesNothing) {
  host.Write(kFile, "short");
  host.Write("PG/LE/~N0CALL.TMP", "left by a killed run");
  testsupport::LockHolder holder(host / "PG/LE");
  ASSERT_TRUE(holder.Held());
  auto runWithShortLockWait = [](platform::Services& services) { return topics::RunWithLockWait(services, 300); };
  std::vector<std::string> args = {"N0CALL", "1", "2", "3", "/OK", "A"};
  RunResult change = testsupport::RunInProcess(runWithShortLockWait, host.Path(), args, clock);
  EXPECT_EQ(change.Out, "/OK: A " + kNowText + "\r\n" + kSaveFailed);
  EXPECT_EQ(Stored(), "short");
  EXPECT_EQ(host.List("PG/LE"), testsupport::WithLockFile(std::vector<std::string>{"N0CALL.GR", "~N0CALL.TMP"}));
  args.pop_back();
  EXPECT_EQ(testsupport::RunInProcess(runWithShortLockWait, host.Path(), args, clock).Out,
            "Globalni rubrika /OK zrusena.\r\n" + kSaveFailed);
  EXPECT_EQ(Stored(), "short");

  // Without the lock: a listing never waits, and its load still deletes
  // the file of a wrong size before the files are listed.
  EXPECT_EQ(Answer({"????"}), "\r\nPocet uzivatelu: 0\r\n");
  EXPECT_EQ(Answer({"?"}), "Globalni rubriky N0CALL:\r\nN0CALL nema definovanou zadnou globalni rubriku.\r\n");
  EXPECT_EQ(host.List("PG/LE"), testsupport::WithLockFile(std::vector<std::string>{"~N0CALL.TMP"}));

  holder.Release();
  args.push_back("A");
  EXPECT_EQ(testsupport::RunInProcess(runWithShortLockWait, host.Path(), args, clock).Out,
            "/OK: A " + kNowText + "\r\n");
  EXPECT_EQ(host.List("PG/LE"), testsupport::WithLockFile(std::vector<std::string>{"N0CALL.GR"}));
}

}  // namespace
