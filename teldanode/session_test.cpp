// SPDX-License-Identifier: MIT
// Whole sessions on a fake connection: what the peer types, byte for byte
// what it gets, and what was started.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/password.h"
#include "teldanode/session.h"
#include "tests/fake_link.h"

namespace {

using nodetest::FakeLink;
using nodetest::FakeProgram;

// Configuration that the tests of whole sessions start from. It is returned by value, so a test
// can change a field, as for the limits or the login mode, without touching another test. The
// expected texts and arguments further down are built on these values: another name, host value or
// offer here changes what they must say.
node::NodeConfig BaseConfig() {
  node::NodeConfig config;
  // strcpy checks no length, so each text written here has to fit its field in NodeConfig together
  // with the closing zero.
  strcpy(config.Name, "OK0NOD");
  strcpy(config.HostDirectory, "/srv/telda/TELDA");
  strcpy(config.ProgramDirectory, "/usr/bin");
  // The entries are filled from index 0 and EnvironmentCount must match how many there are. Their
  // order counts too, because the started program's environment is compared as a list.
  strcpy(config.Environment[0], "DOSDRIVE_C=/srv/telda");
  strcpy(config.Environment[1], "NOVAL=C:\\NOVAL");
  strcpy(config.Environment[2], "TZ=CET-1");
  config.EnvironmentCount = 3;
  // An entry without SSID makes the callsign a sysop with any SSID, which is why a caller typed as
  // ok1sys-2 is offered KALENDO and STATRUN.
  strcpy(config.Sysops[0], "OK1SYS");
  config.SysopCount = 1;
  // The three host values stand between the caller's callsign and the typed words in a program's
  // arguments: "noval 7" from OK1ABC-7 starts /usr/bin/noval with OK1ABC-7, 1, 4, 0 and 7.
  strcpy(config.HostValues[0], "1");
  strcpy(config.HostValues[1], "4");
  strcpy(config.HostValues[2], "0");
  return config;
}

// Fits only OK1ABC-7 under the offer of BaseConfig. KALENDO and STATRUN are left out because this
// caller is no sysop; a test with another caller or another offer has to spell out its own
// greeting.
const std::string kGreeting = "Welcome to OK0NOD, OK1ABC-7. Commands: NOVAL, TEMAX, DERARADE, HELP, BYE.\r\n";
// The prompt is a full line with its own line end, so a message of the node that follows it starts
// on a new line without an extra CR LF.
const std::string kPrompt = "OK0NOD>\r\n";
// Also the answer to a program that exists but is not offered to this caller, so KALENDO typed by
// an ordinary user reads just like DIR.
const std::string kUnknown = "Unknown command. Type HELP for the commands.\r\n";
const std::string kBye = "73, OK1ABC-7. Goodbye.\r\n";
const std::string kHelp =
    "Commands of OK0NOD:\r\n"
    "NOVAL [days]          files new in the catalogue in the last days\r\n"
    "TEMAX [topic words]   your global topics for LE\r\n"
    "DERARADE callsign     what the user database holds about a callsign\r\n"
    "HELP, H, ?            this list\r\n"
    "BYE, B, QUIT, Q       end the session\r\n";
const std::string kSysopHelp =
    "Commands of OK0NOD:\r\n"
    "NOVAL [days]          files new in the catalogue in the last days\r\n"
    "TEMAX [topic words]   your global topics for LE\r\n"
    "DERARADE callsign     what the user database holds about a callsign\r\n"
    "KALENDO [DD/MM/YY]    show or set the system date\r\n"
    "STATRUN               start the statistics program\r\n"
    "HELP, H, ?            this list\r\n"
    "BYE, B, QUIT, Q       end the session\r\n";
// An answer as the lister gives it: CR LF lines and code page 437 boxes.
const std::string kNovalAnswer = "\r\n \xdb Ricerca\r\n\xc4\xc4\xb3 1$%\r\n";

// Runs one session with no passwords handed over. The typed text is queued as a single arrival
// without delay, behind whatever the test has already put into link.Peer. The exit code comes back
// through the reference, so a caller can check it or leave it.
void RunWith(FakeLink& link, const node::NodeConfig& config, const std::string& callsign, const std::string& typed,
             int& exitCode) {
  // Tests that set their own arrival times fill link.Peer themselves and pass an empty text, which
  // must not add a further arrival.
  if (!typed.empty()) link.Peer.push_back({0, typed});
  exitCode = node::RunSession(link, config, callsign);
}

// Expected is the whole output from the greeting to the last byte, and an empty Started means that
// nothing may be started at all, since both are compared for equality.
struct Case {
  const char* Name;
  const char* Callsign;
  std::string Typed;
  std::string Expected;
  std::vector<std::vector<std::string>> Started;  // the arguments of each program started
};

// A prompt follows each answer, also an empty one: "H\r?\r" gives the greeting, a prompt, then
// twice the help with a prompt. BYE ends the session without a further prompt, and the HELP typed
// after it gets no answer.
TEST(Session, CommandsAndTheirAnswers) {
  const std::string sysopGreeting =
      "Welcome to OK0NOD, OK1SYS-2. Commands: NOVAL, TEMAX, DERARADE, KALENDO, STATRUN, HELP, BYE.\r\n";
  // In "H\r\nH\nH\n\r" the line ends are CR LF, LF, LF and CR. That makes three H lines and one
  // empty line, which brings only a prompt; LF before CR is two ends, not one. For the split into
  // words, a run of separators counts once, so "INFO   FORUM" yields no empty word.
  const Case cases[] = {
      {"help in any case", "OK1ABC-7", "help\r", kGreeting + kPrompt + kHelp + kPrompt, {}},
      {"help's short forms", "OK1ABC-7", "H\r?\r", kGreeting + kPrompt + kHelp + kPrompt + kHelp + kPrompt, {}},
      {"bye", "OK1ABC-7", "BYE\rHELP\r", kGreeting + kPrompt + kBye, {}},
      {"b", "OK1ABC-7", "b\r", kGreeting + kPrompt + kBye, {}},
      {"q", "OK1ABC-7", "Q\r", kGreeting + kPrompt + kBye, {}},
      {"quit", "OK1ABC-7", "Quit\r", kGreeting + kPrompt + kBye, {}},
      {"unknown", "OK1ABC-7", "DIR\rBYEBYE\r", kGreeting + kPrompt + kUnknown + kPrompt + kUnknown + kPrompt, {}},
      {"empty lines", "OK1ABC-7", "\r \t\rH\r", kGreeting + kPrompt + kPrompt + kPrompt + kHelp + kPrompt, {}},
      {"CR LF is one line end, LF alone one too",
       "OK1ABC-7",
       "H\r\nH\nH\n\r",
       kGreeting + kPrompt + kHelp + kPrompt + kHelp + kPrompt + kHelp + kPrompt + kPrompt,
       {}},
      {"the program's answer byte for byte",
       "OK1ABC-7",
       "noval 7\r",
       kGreeting + kPrompt + kNovalAnswer + kPrompt,
       {{"/usr/bin/noval", "OK1ABC-7", "1", "4", "0", "7"}}},
      {"the words split at codes 0 to 32",
       "OK1ABC-7",
       "TEMAX\t/OK \x01O?INFO   FORUM \r",
       kGreeting + kPrompt + kPrompt,
       {{"/usr/bin/temax", "OK1ABC-7", "1", "4", "0", "/OK", "O?INFO", "FORUM"}}},
      {"no words after the command",
       "OK1ABC-7",
       "DeRaRaDe\r",
       kGreeting + kPrompt + kPrompt,
       {{"/usr/bin/derarade", "OK1ABC-7", "1", "4", "0"}}},
      {"words are only words",
       "OK1ABC-7",
       "DERARADE $HOME *;`ls` 'a b'\r",
       kGreeting + kPrompt + kPrompt,
       {{"/usr/bin/derarade", "OK1ABC-7", "1", "4", "0", "$HOME", "*;`ls`", "'a", "b'"}}},
      {"kalendo is not there for a user",
       "OK1ABC-7",
       "KALENDO 25/12/26\rSTATRUN\r",
       kGreeting + kPrompt + kUnknown + kPrompt + kUnknown + kPrompt,
       {}},
      {"a sysop gets all five, with any SSID",
       "ok1sys-2",
       "HELP\rKALENDO 25/12/26\rSTATRUN\r",
       sysopGreeting + kPrompt + kSysopHelp + kPrompt + kPrompt + kPrompt,
       {{"/usr/bin/kalendo", "OK1SYS-2", "1", "4", "0", "25/12/26"}, {"/usr/bin/statrun", "OK1SYS-2", "1", "4", "0"}}},
  };
  for (const Case& c : cases) {
    FakeLink link;
    // The cut after 5 bytes falls inside the answer's first text line, so the output comes in two
    // pieces and has to reach the peer joined without a byte added or lost.
    link.Programs["noval"] = nodetest::Answering({kNovalAnswer.substr(0, 5), kNovalAnswer.substr(5)});
    // The other programs have to be known to the link although they print nothing, because a
    // program it does not know fails to start and the peer would read "not available" instead of a
    // bare prompt.
    for (const char* other : {"temax", "derarade", "kalendo", "statrun"})
      link.Programs[other] = nodetest::Answering({});
    int code = -1;
    RunWith(link, BaseConfig(), c.Callsign, c.Typed, code);
    EXPECT_EQ(code, 0) << c.Name;
    EXPECT_EQ(link.Sent, c.Expected) << c.Name;
    std::vector<std::vector<std::string>> started;
    // Only the arguments are collected here; the directory and the environment of a start are
    // checked in StartsTheProgramAsTheHostDoes.
    for (const auto& s : link.Started) started.push_back(s.Arguments);
    EXPECT_EQ(started, c.Started) << c.Name;
  }
}

TEST(Session, StartsTheProgramAsTheHostDoes) {
  FakeLink link;
  // The second text is what the program writes to stderr. It belongs in the log line of the run,
  // where it appears without its final newline.
  link.Programs["noval"] = nodetest::Answering({"x\r\n"}, "noval: fatal input/output error 5\n");
  int code = -1;
  RunWith(link, BaseConfig(), "OK1ABC-7", "NOVAL 7\r", code);
  // ASSERT rather than EXPECT: the lines below index Started[0], which would read past the end of
  // an empty list.
  ASSERT_EQ(link.Started.size(), 1u);
  EXPECT_EQ(link.Started[0].Directory, "/srv/telda/TELDA");
  EXPECT_EQ(link.Started[0].Environment,
            (std::vector<std::string>{"DOSDRIVE_C=/srv/telda", "NOVAL=C:\\NOVAL", "TZ=CET-1"}));
  EXPECT_EQ(link.Ended, 1);
  // The whole log is compared, including the run's duration. That works because time is the fake
  // link's own, where this program with its one piece of output takes 1 ms.
  EXPECT_EQ(link.LogLines,
            (std::vector<std::string>{"OK1ABC-7 connected",
                                      "OK1ABC-7 NOVAL exit 0, 1 ms; stderr: noval: fatal input/output error 5",
                                      "OK1ABC-7 disconnected: the peer left"}));
}

TEST(Session, OfferedCommandsComeFromTheConfiguration) {
  node::NodeConfig config = BaseConfig();
  // The loop variable is a reference, so the switches in the configuration itself are cleared.
  // Only then are two turned on, which makes the test independent of what NodeConfig offers by
  // default.
  for (bool& offered : config.Offered) offered = false;
  config.Offered[node::Derarade] = true;
  config.Offered[node::Kalendo] = true;
  FakeLink link;
  int code = -1;
  // The caller is a sysop because KALENDO is shown to sysops only. NOVAL is switched off and
  // therefore answered as an unknown command, with no attempt to start it.
  RunWith(link, config, "OK1SYS", "NOVAL\rH\r", code);
  EXPECT_EQ(link.Sent, "Welcome to OK0NOD, OK1SYS. Commands: DERARADE, KALENDO, HELP, BYE.\r\n" + kPrompt + kUnknown +
                           kPrompt +
                           "Commands of OK0NOD:\r\n"
                           "DERARADE callsign     what the user database holds about a callsign\r\n"
                           "KALENDO [DD/MM/YY]    show or set the system date\r\n"
                           "HELP, H, ?            this list\r\n"
                           "BYE, B, QUIT, Q       end the session\r\n" +
                           kPrompt);
  EXPECT_TRUE(link.Started.empty());
}

TEST(Session, AProgramThatCannotStartIsNotAvailable) {
  FakeLink link;  // no program at all: every start fails with "not found"
  int code = -1;
  RunWith(link, BaseConfig(), "OK1ABC-7", "TEMAX\r", code);
  // The peer learns only that the command is not available; the system's reason goes to the log.
  // Index 1 there is the line after "connected".
  EXPECT_EQ(link.Sent, kGreeting + kPrompt + "TEMAX is not available at the moment.\r\n" + kPrompt);
  EXPECT_EQ(link.LogLines[1], "OK1ABC-7 TEMAX not started: No such file or directory");
}

// An empty callsign argument makes the session take the callsign from the first line typed. Blanks
// around it are dropped by the session, since NormalizeCallsign itself refuses "OK1ABC-7 " with
// its blank; a blank inside, as in "OK1 ABC", makes it invalid. Empty lines are borne twice, and
// the third ends the session. When the peer leaves before giving a callsign, nothing is sent, but
// the exit code is still 1.
TEST(Session, TheCallsignFromTheFirstLine) {
  const struct {
    std::string Typed;
    std::string Expected;
    int ExitCode;
  } cases[] = {
      {"ok1abc\rBYE\r",
       "Welcome to OK0NOD, OK1ABC. Commands: NOVAL, TEMAX, DERARADE, HELP, BYE.\r\n" + kPrompt +
           "73, OK1ABC. Goodbye.\r\n",
       0},
      {" OK1ABC-15 \r\nB\r",
       "Welcome to OK0NOD, OK1ABC-15. Commands: NOVAL, TEMAX, DERARADE, HELP, BYE.\r\n" + kPrompt +
           "73, OK1ABC-15. Goodbye.\r\n",
       0},
      {"OK1ABC-16\rB\r", "Invalid callsign: disconnected.\r\n", 1},
      {"OK1 ABC\r", "Invalid callsign: disconnected.\r\n", 1},
      {"\r\r\r", "Invalid callsign: disconnected.\r\n", 1},
      {"\r", "", 1},  // asked again, and the peer left
      {std::string(5000, 'A') + "1\r", "Invalid callsign: disconnected.\r\n", 1},
      {"", "", 1},  // the peer left before it gave one
  };
  for (const auto& c : cases) {
    FakeLink link;
    int code = -1;
    RunWith(link, BaseConfig(), "", c.Typed, code);
    EXPECT_EQ(link.Sent, c.Expected) << c.Typed;
    EXPECT_EQ(code, c.ExitCode) << c.Typed;
  }
}

// A callsign from the command line passes the same check as a typed one. After a refusal there is
// no greeting, no "connected" line in the log and no answer to the HELP already waiting.
TEST(Session, AnInvalidCallsignArgumentEndsAtOnce) {
  FakeLink link;
  int code = -1;
  RunWith(link, BaseConfig(), "../etc", "HELP\r", code);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(link.Sent, "Invalid callsign: disconnected.\r\n");
  EXPECT_EQ(link.LogLines, std::vector<std::string>{"invalid callsign \"../etc\""});
}

// The log shows what was refused: its first 20 bytes, those that do not
// print as \xHH, and "..." when there was more.
TEST(Session, ARefusedCallsignInTheLog) {
  // The last two cases mark the cut: "OK1ABC-7-OK1ABC-7-OK1" has 21 characters and is logged as 20
  // with the dots, while the one with 20 is logged whole and without them. The hex digits come out
  // in upper case, and a quote inside the text stays as it is.
  const struct {
    std::string Typed;
    std::string Logged;
  } cases[] = {
      {"OK1ABC;ls\r", "invalid callsign \"OK1ABC;ls\""},
      {"OK\x01\xff\"1\r", "invalid callsign \"OK\\x01\\xFF\"1\""},
      {std::string(600, 'A') + "\r", "invalid callsign \"AAAAAAAAAAAAAAAAAAAA\"..."},
      {"OK1ABC-7-OK1ABC-7-OK1\r", "invalid callsign \"OK1ABC-7-OK1ABC-7-OK\"..."},
      {"OK1ABC-7-OK1ABC-7-OK\r", "invalid callsign \"OK1ABC-7-OK1ABC-7-OK\""},
  };
  for (const auto& c : cases) {
    FakeLink link;
    int code = -1;
    RunWith(link, BaseConfig(), "", c.Typed, code);
    EXPECT_EQ(code, 1) << c.Typed;
    EXPECT_EQ(link.Sent, "Invalid callsign: disconnected.\r\n") << c.Typed;
    EXPECT_EQ(link.LogLines, std::vector<std::string>{c.Logged}) << c.Typed;
  }
}

// SSID 0 is the callsign without SSID, in the sysops' entries and in the
// caller's callsign alike.
TEST(Callsign, SysopsAndSsidZero) {
  node::NodeConfig config;
  // SysopCount is both the next free index and the count, so the increment keeps them in step. The
  // three entries differ in reach: OK1SYS-0 covers OK1SYS and OK1SYS-0 only, OK2SYS covers any
  // SSID, and OK3SYS-3 covers just SSID 3.
  for (const char* sysop : {"OK1SYS-0", "OK2SYS", "OK3SYS-3"}) strcpy(config.Sysops[config.SysopCount++], sysop);
  const struct {
    const char* Caller;
    bool Sysop;
  } cases[] = {
      {"OK1SYS", true},    {"OK1SYS-0", true}, {"OK1SYS-1", false}, {"OK2SYS", true},   {"OK2SYS-0", true},
      {"OK2SYS-15", true}, {"OK3SYS", false},  {"OK3SYS-0", false}, {"OK3SYS-3", true}, {"OK1SY", false},
  };
  // OK1SY, the last case, is the beginning of an entry without being one, so a comparison that
  // stopped at the shorter text would wrongly pass it.
  for (const auto& c : cases) EXPECT_EQ(node::IsSysop(config, c.Caller), c.Sysop) << c.Caller;
}

TEST(Callsign, ValidAndInvalid) {
  // Letters come out in upper case and the SSID stays as written, so "-0" is not dropped here;
  // treating it like no SSID is left to the comparisons. The SSID runs from 0 to 15 without a
  // leading zero: 15 passes, 16 and 05 do not. Before it, a text without a digit (OKABCD), without
  // a letter (123456) or of seven characters (OK1ABCD) is refused.
  const struct {
    const char* Text;
    const char* Normalized;  // nullptr: invalid
  } cases[] = {
      {"OK1ABC", "OK1ABC"},
      {"ok1abc-7", "OK1ABC-7"},
      {"K1A", "K1A"},
      {"2E0ABC", "2E0ABC"},
      {"2E0AB", "2E0AB"},
      {"OK1ABC-0", "OK1ABC-0"},
      {"OK1ABC-15", "OK1ABC-15"},
      {"OK1ABC-16", nullptr},
      {"OK1ABC-05", nullptr},
      {"OK1ABC-", nullptr},
      {"OK1ABC-1-2", nullptr},
      {"OKABCD", nullptr},
      {"123456", nullptr},
      {"OK1ABCD", nullptr},
      {"", nullptr},
      {"-7", nullptr},
      {"OK1/P", nullptr},
      {"OK1AB\xc3", nullptr},
      {"OK1ABC-7 ", nullptr},
  };
  for (const auto& c : cases) {
    // The buffer is not initialised, so it is compared only after a successful return; printing or
    // comparing it after a refusal could read beyond its end.
    char out[node::MaxCallsign];
    bool valid = node::NormalizeCallsign(c.Text, out);
    EXPECT_EQ(valid, c.Normalized != nullptr) << c.Text;
    if (valid && c.Normalized != nullptr) {
      EXPECT_STREQ(out, c.Normalized) << c.Text;
    }
  }
}

// A line of line_length characters runs; one more is reported and dropped
// whole, and the next line is read as usual.
TEST(SessionLimits, AnOverlongLineIsReportedAndDropped) {
  // The line end does not count towards the limit. "NOVAL " is 6 characters, so 10 digits make 16
  // and 249 sevens make 255, both just fitting; the neighbouring cases are one character longer.
  const struct {
    unsigned Limit;
    std::string Line;  // a NOVAL line of that many characters
  } cases[] = {
      {16, "NOVAL 1234567890"},
      {16, "NOVAL 12345678901"},
      {255, "NOVAL " + std::string(249, '7')},
      {255, "NOVAL " + std::string(250, '7')},
  };
  for (const auto& c : cases) {
    node::NodeConfig config = BaseConfig();
    config.LineLength = c.Limit;
    FakeLink link;
    link.Programs["noval"] = nodetest::Answering({"ok\r\n"});
    int code = -1;
    // The H behind the line under test proves that reading goes on at the right place: if a rest
    // of the dropped line were left over, it would show up as an extra answer before the help.
    RunWith(link, config, "OK1ABC-7", c.Line + "\rH\r", code);
    bool fits = c.Line.size() <= c.Limit;
    std::string answer =
        fits ? "ok\r\n" : "Line too long (over " + std::to_string(c.Limit) + " characters): ignored.\r\n";
    EXPECT_EQ(link.Sent, kGreeting + kPrompt + answer + kPrompt + kHelp + kPrompt) << c.Line.size();
    EXPECT_EQ(link.Started.size(), fits ? 1u : 0u) << c.Line.size();
  }
}

TEST(SessionLimits, AnIdlePeerIsDisconnected) {
  node::NodeConfig config = BaseConfig();
  config.IdleSeconds = 30;
  FakeLink link;
  // Without this the fake peer leaves once its input is used up, and the session would end for
  // that reason before the idle time could run out.
  link.PeerLeavesAtEnd = false;
  link.Peer.push_back({29000, "H\r"});  // in time
  int code = -1;
  RunWith(link, config, "OK1ABC-7", "", code);
  EXPECT_EQ(link.Sent, kGreeting + kPrompt + kHelp + kPrompt + "No input for 30 seconds: disconnected.\r\n");
  // The fake clock starts at 1000. The H after 29000 ms restarts the idle time of 30 seconds, so
  // the session ends at 1000 + 29000 + 30000 and not 30 seconds after the greeting.
  EXPECT_EQ(link.Now, 1000 + 29000 + 30000);
  EXPECT_EQ(link.LogLines.back(), "OK1ABC-7 disconnected: idle");
}

TEST(SessionLimits, AProgramPastItsRunTimeIsStopped) {
  node::NodeConfig config = BaseConfig();
  config.RunSeconds = 5;
  FakeLink link;
  FakeProgram hanging = nodetest::Answering({"half a line"});
  // The program gives its output and then does not end by itself, so only a limit can end the run.
  hanging.Hangs = true;
  link.Programs["statrun"] = hanging;
  int code = -1;
  RunWith(link, config, "OK1SYS", "STATRUN\rB\r", code);
  // The output stops in the middle of a line, so the node puts a CR LF before its own message. The
  // run limit ends the program but not the session: the B typed earlier is still answered.
  EXPECT_EQ(link.Sent, "Welcome to OK0NOD, OK1SYS. Commands: NOVAL, TEMAX, DERARADE, KALENDO, STATRUN, HELP, BYE.\r\n" +
                           kPrompt + "half a line\r\nSTATRUN ran longer than 5 seconds and was stopped.\r\n" + kPrompt +
                           "73, OK1SYS. Goodbye.\r\n");
  EXPECT_EQ(link.Ended, 1);
  EXPECT_EQ(link.LogLines[1], "OK1SYS STATRUN killed at the run-time limit, 5000 ms");
}

TEST(SessionLimits, TheSessionTimeEndsAWaitAndARun) {
  node::NodeConfig config = BaseConfig();
  // The limits are chosen so that the session time comes first in both blocks. In the first, H at
  // 40 seconds would let the idle time run until 90 seconds; in the second, the program could run
  // for 600. Both are cut at 60.
  config.SessionSeconds = 60;
  config.IdleSeconds = 50;
  config.RunSeconds = 600;
  {
    FakeLink link;
    link.PeerLeavesAtEnd = false;
    link.Peer.push_back({40000, "H\r"});
    int code = -1;
    RunWith(link, config, "OK1ABC-7", "", code);
    EXPECT_EQ(link.Sent,
              kGreeting + kPrompt + kHelp + kPrompt + "Session time of 60 seconds is over: disconnected.\r\n");
    EXPECT_EQ(link.Now, 1000 + 60000);
  }
  {
    FakeLink link;
    FakeProgram hanging = nodetest::Answering({"line\r\n"});
    hanging.Hangs = true;
    link.Programs["noval"] = hanging;
    int code = -1;
    RunWith(link, config, "OK1ABC-7", "NOVAL 7\r", code);
    // The output ended with its own line end, so here no CR LF goes before the message, unlike
    // after "half a line" in the run-time test. No prompt follows either, because the session is
    // over.
    EXPECT_EQ(link.Sent, kGreeting + kPrompt + "line\r\nSession time of 60 seconds is over: disconnected.\r\n");
    EXPECT_EQ(link.LogLines[1], "OK1ABC-7 NOVAL killed at the session limit, 60000 ms");
  }
}

TEST(SessionLimits, CommandsPerSession) {
  node::NodeConfig config = BaseConfig();
  // H and X use up the two commands. The empty line between them brings a prompt but does not
  // count, whereas the unknown X does. The last H is not answered with the help any more.
  config.SessionCommands = 2;
  FakeLink link;
  int code = -1;
  RunWith(link, config, "OK1ABC-7", "H\r\rX\rH\r", code);
  EXPECT_EQ(link.Sent, kGreeting + kPrompt + kHelp + kPrompt + kPrompt + kUnknown + kPrompt +
                           "Limit of 2 commands per session reached: disconnected.\r\n");
}

TEST(PeerGone, MidAnswerTheProgramIsEndedAndNothingMoreIsSent) {
  FakeLink link;
  FakeProgram long_answer = nodetest::Answering({"first\r\n", "second\r\n", "third\r\n"});
  // The peer goes after the first piece of the answer. The program must then be ended at once, the
  // two remaining pieces and the waiting H are dropped, and the exit code is still 0 because a
  // session did take place.
  long_answer.PeerLeavesAfter = 1;
  link.Programs["noval"] = long_answer;
  int code = -1;
  RunWith(link, BaseConfig(), "OK1ABC-7", "NOVAL 7\rH\r", code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(link.Sent, kGreeting + kPrompt + "first\r\n");
  EXPECT_EQ(link.Ended, 1);
  EXPECT_EQ(link.LogLines[1], "OK1ABC-7 NOVAL killed, the peer left, 1 ms");
}

TEST(PeerGone, AFailedWriteEndsTheProgramToo) {
  FakeLink link;
  link.Programs["noval"] = nodetest::Answering({"first\r\n", "second\r\n", "third\r\n"});
  // The limit is a number of bytes over the whole session and falls within "second", so a write
  // fails after taking part of its data. The bytes that got out stay in Sent, and the session then
  // ends as if the peer had left.
  link.SendFailsAfter = (kGreeting + kPrompt + "first\r\nsec").size();
  int code = -1;
  RunWith(link, BaseConfig(), "OK1ABC-7", "NOVAL 7\rH\r", code);
  EXPECT_EQ(link.Sent, kGreeting + kPrompt + "first\r\nsec");
  EXPECT_EQ(link.Ended, 1);
  EXPECT_EQ(link.LogLines.back(), "OK1ABC-7 disconnected: the peer left");
}

// A peer that stops reading while a program floods it holds the node no
// longer than the idle time past the answer's deadline.
TEST(PeerGone, APeerThatStopsReadingIsLeftWithinTheLimits) {
  // EndedAt is traced from the clock's start at 1000. In the first case two pieces of output take
  // 1 ms each and the blocked write then waits the idle time: 1000 + 2 + 30000. In the second the
  // run limit strikes after 5000 ms, and the message about it waits another 30000.
  const struct {
    unsigned RunSeconds;
    std::string EndOfProgram;
    int64_t EndedAt;
  } cases[] = {
      // Within the run time: the peer has taken nothing for the idle time.
      {600, "OK1ABC-7 NOVAL killed, the peer did not read, 30002 ms", 1000 + 2 + 30000},
      // The run time comes first; the line that says so waits the idle time.
      {5, "OK1ABC-7 NOVAL killed at the run-time limit, 5000 ms", 1000 + 5000 + 30000},
  };
  for (const auto& c : cases) {
    node::NodeConfig config = BaseConfig();
    config.IdleSeconds = 30;
    config.RunSeconds = c.RunSeconds;
    FakeLink link;
    FakeProgram flood = nodetest::Answering({"first\r\n", "second\r\n", "third\r\n"});
    flood.Hangs = true;
    link.Programs["noval"] = flood;
    // The peer takes exactly the greeting, the prompt and the first piece. All later writes stall,
    // so the message about the run limit must not appear in Sent either.
    link.SendStallsAfter = (kGreeting + kPrompt + "first\r\n").size();
    int code = -1;
    RunWith(link, config, "OK1ABC-7", "NOVAL 7\rH\r", code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(link.Sent, kGreeting + kPrompt + "first\r\n");
    EXPECT_EQ(link.Ended, 1);
    EXPECT_EQ(link.LogLines, (std::vector<std::string>{"OK1ABC-7 connected", c.EndOfProgram,
                                                       "OK1ABC-7 disconnected: the peer did not read"}));
    EXPECT_EQ(link.Now, c.EndedAt) << c.RunSeconds;
  }
}

// A program that the node's user may not execute is neither greeted with
// nor listed; one that is not trusted is not started.
TEST(Session, WhatCannotRunIsNotOffered) {
  FakeLink link;
  // The two refusals take effect at different times. A program that cannot be executed is left out
  // of the greeting and then answered as unknown; an untrusted one is still greeted with, and is
  // refused only when the command is typed.
  link.NotExecutable["kalendo"] = 13;
  link.Untrusted["statrun"] = 13;
  int code = -1;
  RunWith(link, BaseConfig(), "OK1SYS", "KALENDO\rSTATRUN\r", code);
  EXPECT_EQ(link.Sent, "Welcome to OK0NOD, OK1SYS. Commands: NOVAL, TEMAX, DERARADE, STATRUN, HELP, BYE.\r\n" +
                           kPrompt + kUnknown + kPrompt + "STATRUN is not available at the moment.\r\n" + kPrompt);
  EXPECT_TRUE(link.Started.empty());
  const std::string notTrusted =
      "OK1SYS STATRUN not started: /usr/bin/statrun or its folder is writable by group or others, or has another "
      "owner";
  // KALENDO appears twice: once with the reason, when the offer is worked out after the
  // connection, and once more when the peer types it.
  EXPECT_EQ(link.LogLines,
            (std::vector<std::string>{"OK1SYS connected (sysop)",
                                      "OK1SYS KALENDO not offered: /usr/bin/kalendo: Permission denied",
                                      "OK1SYS KALENDO not offered", notTrusted, "OK1SYS disconnected: the peer left"}));
}

// After the peer's half-close what it sent is answered, then the goodbye.
TEST(Session, TheEndOfInputIsTheEndOfTheCommands) {
  FakeLink link;
  // The peer has finished sending but still reads, so the session goes on until the waiting input
  // is used up and closes with the goodbye. A peer that has left altogether gets none.
  link.PeerEndsInput = true;
  FakeProgram answer = nodetest::Answering({"first\r\n", "second\r\n"});
  link.Programs["noval"] = answer;
  int code = -1;
  // The last NOVAL has no line end. The end of input completes it, so the program runs a second
  // time.
  RunWith(link, BaseConfig(), "OK1ABC-7", "NOVAL 7\rH\rNOVAL 1", code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(link.Sent, kGreeting + kPrompt + "first\r\nsecond\r\n" + kPrompt + kHelp + kPrompt + "first\r\nsecond\r\n" +
                           kPrompt + kBye);
  EXPECT_EQ(link.LogLines.back(), "OK1ABC-7 disconnected: end of input");
}

// What the program has at once goes out in one write with what follows.
TEST(Session, AnAnswerIsGathered) {
  FakeLink link;
  FakeProgram answer = nodetest::Answering({"first\r\n", "sec", "ond\r\n"});
  answer.AtOnce = true;
  link.Programs["noval"] = answer;
  link.Peer.push_back({0, "NOVAL 7\r"});
  // The B comes five seconds later, so the prompt after the answer has to go out on its own
  // instead of waiting to be joined with the goodbye. The count of four writes depends on this
  // gap.
  link.Peer.push_back({5000, "B\r"});
  int code = -1;
  RunWith(link, BaseConfig(), "OK1ABC-7", "", code);
  EXPECT_EQ(link.Sent, kGreeting + kPrompt + "first\r\nsecond\r\n" + kPrompt + kBye);
  EXPECT_EQ(link.Sends, 4);  // the greeting with its prompt, the answer, the prompt, the goodbye
}

TEST(Session, WhatIsTypedDuringAnAnswerComesAfterIt) {
  FakeLink link;
  link.Programs["noval"] = nodetest::Answering({"first\r\n", "second\r\n"});
  link.Peer.push_back({0, "NOVAL 7\r"});
  link.Peer.push_back({0, "H\r"});  // arrives while noval runs
  int code = -1;
  RunWith(link, BaseConfig(), "OK1ABC-7", "", code);
  EXPECT_EQ(link.Sent, kGreeting + kPrompt + "first\r\nsecond\r\n" + kPrompt + kHelp + kPrompt);
}

// ---- a typed callsign and its password ----

// "sysop secret" and "user secret", as mkpasswd -m sha-512 makes them.
const std::string kSysopHash =
    "$6$saltsaltsalt$XdbAPUW5Xf0gM/bYs/4SFoUDoKElo/MYTSUyhTDTWaN0Nj5.s3vPIZcD0RHhCAONFN/Pfe50mi2DbCJEiI6KH0";
const std::string kUserHash =
    "$6$0123456789abcdef$cfuf4lbfRIOdD/MEFhw.Tn1zC4F3/1zK2t1Bx9nF33M1sTEUMs1ZHrGRKDnht1.BEYc6PRipbGC5sGNsc8zxf1";
// Has to stand below the two hashes it is built from, because globals of one source file are
// initialised in the order of their definitions. One line ends in LF and the other in CR LF, so
// both endings are read. The entry OK1SYS has no SSID and therefore serves OK1SYS-3 as well.
const std::string kPasswords =
    "# the node's passwords\n"
    "OK1ABC-7:" +
    kUserHash +
    "\n"
    "OK1SYS:" +
    kSysopHash + "\r\n";
// The Telnet commands WILL ECHO and WONT ECHO. A terminal told that the other side will echo stops
// showing what is typed; the node then echoes nothing, so the password stays off the screen until
// the second command gives the echo back.
const std::string kWillEcho = "\xff\xfb\x01", kWontEcho = "\xff\xfc\x01";
const std::string kSysopGreeting =
    "Welcome to OK0NOD, OK1SYS. Commands: NOVAL, TEMAX, DERARADE, KALENDO, STATRUN, HELP, BYE.\r\n";
// The same callsign as in kSysopGreeting but with an ordinary user's commands: what a sysop gets
// when the password was not proven.
const std::string kUserGreeting = "Welcome to OK0NOD, OK1SYS. Commands: NOVAL, TEMAX, DERARADE, HELP, BYE.\r\n";

// A callsign that is only typed proves nothing, so depending on the login mode a password is asked
// for. Failing does not end the session: after three tries, or with no usable passwords file, the
// caller is served without the sysop's commands. A callsign from the command line is asked
// nothing. KALENDO at the end of many inputs tells the two outcomes apart: a bare prompt for a
// sysop, "Unknown command" for a user.
TEST(Login, ATypedCallsignIsProvenOrServedAsAnOrdinaryUsers) {
  using namespace std::string_literals;
  const std::string peer = "OK1SYS from 192.0.2.7:4000: ";
  const std::string accepted = peer + "password accepted";
  const std::string noFile = peer + "no usable passwords file: served as an ordinary user";
  const std::string notProven = peer + "no password proven: served as an ordinary user";
  // The 3 in the text is PasswordTries, so changing that constant changes these log lines and the
  // number of "Password:" questions expected below.
  auto wrong = [&](int n) { return peer + "wrong password (" + std::to_string(n) + " of 3)"; };
  // An empty line and one of 300 characters each use up a try like any wrong password. With a
  // usable file, a callsign that has no entry is asked three times all the same, so the questions
  // do not reveal which callsigns have a password.
  const struct {
    const char* Name;
    node::Login Mode;
    bool Telnet;
    std::string File;      // the passwords file's text
    const char* Fault;     // why the start did not take it
    const char* Callsign;  // the command line's
    // May hold a zero byte, since a Telnet line can end in CR and a zero. The case that uses one
    // needs the s suffix on its literal; a plain literal would be cut off at the zero and lose the
    // KALENDO behind it.
    std::string Typed;
    std::string Expected;
    std::vector<std::string> Log;  // the lines before "connected"
    // The pause grows by PasswordPauseMs with each failure and also follows the last one: one
    // wrong try costs 1000 ms, three cost 1000 + 2000 + 3000 = 6000.
    int64_t Pauses;                // milliseconds waited after failures
  } cases[] = {
      {"right",
       node::Login::Sysops,
       false,
       kPasswords,
       nullptr,
       "",
       "OK1SYS\rsysop secret\rKALENDO\r",
       "Password:" + kSysopGreeting + kPrompt + kPrompt,
       {accepted},
       0},
      {"right, CR LF and an SSID",
       node::Login::Sysops,
       false,
       kPasswords,
       nullptr,
       "",
       "ok1sys-3\r\nsysop secret\r\n",
       "Password:Welcome to OK0NOD, OK1SYS-3. Commands: NOVAL, TEMAX, DERARADE, KALENDO, STATRUN, HELP, BYE.\r\n" +
           kPrompt,
       {"OK1SYS-3 from 192.0.2.7:4000: password accepted"},
       0},
      {"wrong, then right",
       node::Login::Sysops,
       false,
       kPasswords,
       nullptr,
       "",
       "OK1SYS\rsysop secreT\rsysop secret\rKALENDO\r",
       "Password:Password:" + kSysopGreeting + kPrompt + kPrompt,
       {wrong(1), accepted},
       1000},
      {"another's password",
       node::Login::Sysops,
       false,
       kPasswords,
       nullptr,
       "",
       "OK1SYS\ruser secret\r\r" + std::string(300, 'x') + "\rKALENDO\r",
       "Password:Password:Password:" + kUserGreeting + kPrompt + kUnknown + kPrompt,
       {wrong(1), wrong(2), wrong(3), notProven},
       6000},
      {"no passwords file",
       node::Login::Sysops,
       false,
       "",
       nullptr,
       "",
       "OK1SYS\rKALENDO\r",
       kUserGreeting + kPrompt + kUnknown + kPrompt,
       {noFile},
       0},
      {"a refused passwords file",
       node::Login::Sysops,
       false,
       "",
       "not private",
       "",
       "OK1SYS\rKALENDO\r",
       kUserGreeting + kPrompt + kUnknown + kPrompt,
       {"/etc/teldautils/passwords: not private", noFile},
       0},
      {"a sysop without a password",
       node::Login::Sysops,
       false,
       "OK1ABC:" + kUserHash + "\n",
       nullptr,
       "",
       "OK1SYS\r\r\rsysop secret\rKALENDO\r",
       "Password:Password:Password:" + kUserGreeting + kPrompt + kUnknown + kPrompt,
       {wrong(1), wrong(2), wrong(3), notProven},
       6000},
      {"login = all without a passwords file: a user is told of too",
       node::Login::All,
       false,
       "",
       nullptr,
       "",
       "OK1ABC-7\rB\r",
       kGreeting + kPrompt + kBye,
       {"OK1ABC-7 from 192.0.2.7:4000: no usable passwords file: served as an ordinary user"},
       0},
      {"login = all: a user without a password is asked all the same",
       node::Login::All,
       false,
       kPasswords,
       nullptr,
       "",
       "OK1XYZ\ra\rb\rc\rB\r",
       "Password:Password:Password:Welcome to OK0NOD, OK1XYZ. Commands: NOVAL, TEMAX, DERARADE, HELP, BYE.\r\n" +
           kPrompt + "73, OK1XYZ. Goodbye.\r\n",
       {"OK1XYZ from 192.0.2.7:4000: wrong password (1 of 3)", "OK1XYZ from 192.0.2.7:4000: wrong password (2 of 3)",
        "OK1XYZ from 192.0.2.7:4000: wrong password (3 of 3)",
        "OK1XYZ from 192.0.2.7:4000: no password proven: served as an ordinary user"},
       6000},
      {"the link layer's sysop is asked nothing",
       node::Login::All,
       false,
       "",
       nullptr,
       "OK1SYS",
       "KALENDO\r",
       kSysopGreeting + kPrompt + kPrompt,
       {},
       0},
      {"login = none takes the typed callsign",
       node::Login::None,
       false,
       "",
       nullptr,
       "",
       "OK1SYS\rKALENDO\r",
       kSysopGreeting + kPrompt + kPrompt,
       {},
       0},
      {"login = sysops asks no user",
       node::Login::Sysops,
       false,
       kPasswords,
       nullptr,
       "",
       "OK1ABC-7\rB\r",
       kGreeting + kPrompt + kBye,
       {},
       0},
      {"login = all asks a user",
       node::Login::All,
       false,
       kPasswords,
       nullptr,
       "",
       "OK1ABC-7\ruser secret\rB\r",
       "Password:" + kGreeting + kPrompt + kBye,
       {"OK1ABC-7 from 192.0.2.7:4000: password accepted"},
       0},
      {"telnet: the echo offered while the password is typed, and taken back",
       node::Login::Sysops,
       true,
       kPasswords,
       nullptr,
       "",
       "OK1SYS\r\n\xff\xfd\x01sysop secret\r\0\xff\xfe\x01KALENDO\r\n"s,
       "Callsign: " + kWillEcho + "Password:" + kWontEcho + "\r\n" + kSysopGreeting + kPrompt + kPrompt,
       {accepted},
       0},
      {"telnet: each try",
       node::Login::Sysops,
       true,
       kPasswords,
       nullptr,
       "",
       "OK1SYS\r\nx\r\nsysop secret\r\n",
       "Callsign: " + kWillEcho + "Password:" + kWontEcho + "\r\n" + kWillEcho + "Password:" + kWontEcho + "\r\n" +
           kSysopGreeting + kPrompt,
       {wrong(1), accepted},
       1000},
  };
  for (const auto& c : cases) {
    node::NodeConfig config = BaseConfig();
    config.LoginMode = c.Mode;
    config.Terminal.Telnet = c.Telnet;
    // The text of the file is handed over in passwords; the path matters for the log line that
    // tells why a file was refused.
    strcpy(config.PasswordsFile, "/etc/teldautils/passwords");
    node::Passwords passwords;
    // Text is only a view of c.File, so the string has to outlive the session; the table of cases
    // does.
    passwords.Text = c.File;
    passwords.Fault = c.Fault;
    FakeLink link;
    link.Programs["kalendo"] = nodetest::Answering({});
    link.Peer.push_back({0, c.Typed});
    EXPECT_EQ(node::RunSession(link, config, c.Callsign, passwords), 0) << c.Name;
    EXPECT_EQ(link.Sent, c.Expected) << c.Name;
    std::vector<std::string> before;
    // Only the lines before " connected" belong to the login, so the comparison is free of what
    // the commands log afterwards.
    for (const std::string& line : link.LogLines) {
      if (line.find(" connected") != std::string::npos) break;
      before.push_back(line);
    }
    EXPECT_EQ(before, c.Log) << c.Name;
    // Nothing else in these sessions takes time on the fake clock that would blur the sum, so the
    // difference from 1000 is exactly the pauses after failures.
    EXPECT_EQ(link.Now, 1000 + c.Pauses) << c.Name;
    // A typed password must not reach the log, whether right or wrong; most of those used above
    // contain the word looked for.
    for (const std::string& line : link.LogLines) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  }
}

// A peer that leaves or types nothing, or a node that is stopped, while a
// password is asked for: the session ends there, its last line on a line
// of its own.
TEST(Login, TheSessionEndsWhileAPasswordIsAskedFor) {
  // The login mode is left at its default, under which OK1SYS is asked for a password. The idle
  // time is the default as well, which is where the 300 seconds expected below come from.
  node::NodeConfig config = BaseConfig();
  node::Passwords passwords;
  passwords.Text = kPasswords;
  {
    FakeLink link;
    link.Peer.push_back({0, "OK1SYS\r"});
    EXPECT_EQ(node::RunSession(link, config, "", passwords), 0);
    // The peer is gone, so nothing follows the open question. The exit code is 0 and not 1,
    // because the callsign itself was valid.
    EXPECT_EQ(link.Sent, "Password:");
    EXPECT_EQ(link.LogLines, std::vector<std::string>{"OK1SYS disconnected: the peer left"});
  }
  {
    FakeLink link;
    link.StopsWith = 15;
    link.Peer.push_back({0, "OK1SYS\rwrong\r"});
    EXPECT_EQ(node::RunSession(link, config, "", passwords), 0);
    // The wrong try is handled first and the question asked again; then the stop takes effect.
    // "Password:" has no line end, so a CR LF goes before the node's last line.
    EXPECT_EQ(link.Sent, "Password:Password:\r\nNode is shutting down.\r\n");
  }
  {
    FakeLink link;
    link.PeerLeavesAtEnd = false;
    link.Peer.push_back({0, "OK1SYS\r"});
    EXPECT_EQ(node::RunSession(link, config, "", passwords), 0);
    EXPECT_EQ(link.Sent, "Password:\r\nNo input for 300 seconds: disconnected.\r\n");
    EXPECT_EQ(link.LogLines, std::vector<std::string>{"OK1SYS disconnected: idle"});
  }
}

TEST(Login, TheHashOfACallsign) {
  // OK1SYS-2 gets its own entry although the general OK1SYS stands earlier, while OK1SYS-1 falls
  // back to the general one. OK2SYS-0 serves OK2SYS but not OK2SYS-1. A malformed line is passed
  // over without hiding those after it, and an entry with nothing behind the colon counts as no
  // hash.
  const std::string file =
      "# comment\n"
      "OK1SYS:$6$every\n"
      "bad line\n"
      "OK1SYS-2:$6$two\n"
      "NOCALL:$6$x\n"
      "OK2SYS-0:$6$zero\n"
      "OK3SYS:\n";
  const struct {
    const char* Callsign;
    const char* Hash;  // nullptr: none
  } cases[] = {
      {"OK1SYS", "$6$every"}, {"OK1SYS-1", "$6$every"}, {"OK1SYS-2", "$6$two"}, {"OK2SYS", "$6$zero"},
      {"OK2SYS-1", nullptr},  {"OK3SYS", nullptr},      {"OK1ABC", nullptr},
  };
  for (const auto& c : cases) {
    char hash[node::MaxPasswordHash];
    bool found = node::FindPasswordHash(file, c.Callsign, hash);
    EXPECT_EQ(found, c.Hash != nullptr) << c.Callsign;
    if (found && c.Hash != nullptr) {
      EXPECT_STREQ(hash, c.Hash) << c.Callsign;
    }
  }
}

TEST(Login, PasswordsAsCryptMakesThem) {
  // A password matches only in full: another case, a blank at the end or a hash one character
  // short all fail. An empty hash and the marks "*" and "!" match nothing, and that includes an
  // empty password against an empty hash.
  const struct {
    const char* Password;
    std::string Hash;
    bool Matches;
  } cases[] = {
      {"sysop secret", kSysopHash, true},
      {"sysop secreT", kSysopHash, false},
      {"sysop secret ", kSysopHash, false},
      {"", kSysopHash, false},
      {"user secret", kUserHash, true},
      {"user secret", kUserHash.substr(0, kUserHash.size() - 1), false},
      {"", "", false},
      {"x", "*", false},
      {"x", "!", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::PasswordMatches(c.Password, c.Hash.c_str()), c.Matches) << c.Hash;
}

// A password is the bytes that the user's terminal sends, which mkpasswd
// hashed on a terminal like it: charset = utf-8 turns what else the user
// types into code page 437, not the password.
TEST(Login, APasswordIsTheBytesAsTyped) {
  // "h\u00e9slo \u20ac" in UTF-8, as mkpasswd -m sha-512 makes it.
  const std::string hash =
      "$6$saltsaltsalt$75EM/fH0.AR7F7hBgDapPcCTnbhO447RNSVCx8uNqqy9LdLfMoR02rPXSZaExv8Up4J7Hpi259KDFvYgW4ICZ/";
  // The same character is \xc3\xa9 in UTF-8 and \x82 in code page 437. The password must be
  // compared as the former and the argument of DERARADE passed on as the latter, so decoding has
  // to pause for the password line only. The second case splits characters between arrivals, which
  // must not change the bytes that are compared.
  const struct {
    const char* Name;
    bool Telnet, Utf8;
    std::vector<std::string> Typed;  // in pieces, as they arrive
    bool Accepted;
  } cases[] = {
      {"utf-8", false, true, {"OK1SYS\rh\xc3\xa9slo \xe2\x82\xac\rDERARADE \xc3\xa9\r"}, true},
      {"utf-8 over telnet, a character split",
       true,
       true,
       {"OK1SYS\r\nh\xc3", "\xa9slo \xe2\x82", "\xac\r\nDERARADE \xc3\xa9\r\n"},
       true},
      {"cp437: every byte as it is", false, false, {"OK1SYS\rh\xc3\xa9slo \xe2\x82\xac\rDERARADE \x82\r"}, true},
      {"utf-8: its code page 437 form is another password", false, true, {"OK1SYS\rh\x82slo ?\r"}, false},
  };
  for (const auto& c : cases) {
    node::NodeConfig config = BaseConfig();
    config.Terminal.Telnet = c.Telnet;
    config.Terminal.Utf8 = c.Utf8;
    // Declared outside the call because passwords.Text only refers to it; it has to live until
    // RunSession returns.
    std::string file = "OK1SYS:";
    file += hash;
    node::Passwords passwords;
    passwords.Text = file;
    FakeLink link;
    link.Programs["derarade"] = nodetest::Answering({});
    // Each piece is a separate arrival 10 ms after the one before, so a split character really
    // reaches the session in two reads.
    for (const std::string& piece : c.Typed) link.Peer.push_back({10, piece});
    node::RunSession(link, config, "", passwords);
    bool accepted = std::find(link.LogLines.begin(), link.LogLines.end(),
                              "OK1SYS from 192.0.2.7:4000: password accepted") != link.LogLines.end();
    EXPECT_EQ(accepted, c.Accepted) << c.Name;
    // What follows the password is the user's to decode again.
    if (c.Accepted) {
      ASSERT_EQ(link.Started.size(), 1u) << c.Name;
      EXPECT_EQ(link.Started[0].Arguments.back(), "\x82") << c.Name;
    }
  }
}

// ---- the prompt for a typed callsign ----

TEST(CallsignPrompt, AskedForTelnetUsersAndAgainAfterAnEmptyLine) {
  const std::string ask = "Callsign: ";
  const std::string invalid = "Invalid callsign: disconnected.\r\n";
  const struct {
    const char* Name;
    bool Telnet;
    // Unset follows the connection: Telnet asks, plain does not. 0 and 1 override that in either
    // direction.
    int Prompt;  // callsign_prompt: -1 unset
    // Two empty lines may come before the callsign, each bringing the question again, and the
    // third ends the session with exit code 1, whether or not the question is shown. An invalid
    // callsign ends it at the first try, so the valid one typed after it is not read.
    std::string Typed;
    std::string Expected;
    int ExitCode;
  } cases[] = {
      {"telnet asks", true, -1, "OK1ABC-7\r\nB\r\n", ask + kGreeting + kPrompt + kBye, 0},
      {"plain does not", false, -1, "OK1ABC-7\rB\r", kGreeting + kPrompt + kBye, 0},
      {"plain with callsign_prompt = yes", false, 1, "OK1ABC-7\rB\r", ask + kGreeting + kPrompt + kBye, 0},
      {"telnet with callsign_prompt = no", true, 0, "OK1ABC-7\r\nB\r\n", kGreeting + kPrompt + kBye, 0},
      {"empty lines ask again", true, -1, "\r\n \r\nOK1ABC-7\r\nB\r\n", ask + ask + ask + kGreeting + kPrompt + kBye,
       0},
      {"three empty lines end it", true, -1, "\r\n\r\n\r\nOK1ABC-7\r\n", ask + ask + ask + invalid, 1},
      {"without the prompt too", false, -1, "\r\rOK1ABC-7\rB\r", kGreeting + kPrompt + kBye, 0},
      {"three without it", false, -1, "\r\r\rOK1ABC-7\r", invalid, 1},
      {"an invalid one is not asked again", true, -1, "OK1ABC-16\r\nOK1ABC-7\r\n", ask + invalid, 1},
  };
  for (const auto& c : cases) {
    node::NodeConfig config = BaseConfig();
    config.Terminal.Telnet = c.Telnet;
    config.CallsignPrompt = c.Prompt;
    FakeLink link;
    int code = -1;
    RunWith(link, config, "", c.Typed, code);
    EXPECT_EQ(link.Sent, c.Expected) << c.Name;
    EXPECT_EQ(code, c.ExitCode) << c.Name;
  }
}

// ---- the terminal's line ends ----

// With newline = cr a run of CRs and the LF after it are one CR, however
// the program's output came in pieces; crlf leaves every byte.
TEST(Terminal, CarriageReturnsBeforeALineFeedAreOneLineEnd) {
  // A CR goes out at once and the output remembers it. In "a\r", "\r", "\n", "\nb" the second CR
  // and the first LF are swallowed as part of that line end, while the second LF has no CR before
  // it and stays, which gives "a\r\nb".
  const struct {
    bool CarriageReturnOnly;
    std::vector<std::string> Pieces;
    std::string Expected;
  } cases[] = {
      {true, {"a\r\r\nb\r\n"}, "a\rb\r"},
      {true, {"a\r", "\r\nb"}, "a\rb"},
      {true, {"a\r", "\r", "\n", "\nb"}, "a\r\nb"},
      {true, {"\r\n\r\n"}, "\r\r"},
      {true, {"a\rb\r\r\r"}, "a\rb\r"},
      {true, {"a\nb"}, "a\nb"},
      {false, {"a\r\r\nb\r", "\n"}, "a\r\r\nb\r\n"},
  };
  for (const auto& c : cases) {
    node::TerminalMode mode;
    mode.CarriageReturnOnly = c.CarriageReturnOnly;
    // One object serves all pieces of a case, because the memory of a CR at the end of one piece
    // decides what happens to the start of the next. A new object for each piece would let the LF
    // through.
    node::TerminalOutput output(mode);
    std::string got;
    for (const std::string& piece : c.Pieces) {
      // The call to Encode passes no size for this buffer, so the pieces in the table have to stay
      // short enough for it.
      char out[64];
      got.append(out, output.Encode(piece.data(), piece.size(), out));
    }
    EXPECT_EQ(got, c.Expected) << c.Pieces[0];
  }
}

// ---- the node stopped ----

TEST(Session, AStoppedNodeSaysSoInTheSessionsForm) {
  // The farewell uses the session's own line ends: with newline = cr it closes with a single CR.
  // Being stopped before a callsign was given still counts as a session that ended, so the exit
  // code is 0, whereas a peer that leaves at that point gives 1.
  const struct {
    const char* Name;
    bool Utf8, CarriageReturnOnly;
    const char* Callsign;
    std::string Typed;
    std::string Expected;
  } cases[] = {
      {"at the prompt", false, false, "OK1ABC-7", "H\r",
       kGreeting + kPrompt + kHelp + kPrompt + "Node is shutting down.\r\n"},
      {"newline = cr", false, true, "OK1ABC-7", "",
       "Welcome to OK0NOD, OK1ABC-7. Commands: NOVAL, TEMAX, DERARADE, HELP, BYE.\rOK0NOD>\rNode is shutting down.\r"},
      {"before the callsign", false, false, "", "", "Node is shutting down.\r\n"},
      {"utf-8, within a line", true, false, "", "OK1", "Node is shutting down.\r\n"},
  };
  for (const auto& c : cases) {
    node::NodeConfig config = BaseConfig();
    config.Terminal.Utf8 = c.Utf8;
    config.Terminal.CarriageReturnOnly = c.CarriageReturnOnly;
    FakeLink link;
    // The stop takes effect once the typed input is used up, which is why the H of the first case
    // is still answered with the help and a prompt.
    link.StopsWith = 15;
    int code = -1;
    RunWith(link, config, c.Callsign, c.Typed, code);
    EXPECT_EQ(code, node::ExitDone) << c.Name;
    EXPECT_EQ(link.Sent, c.Expected) << c.Name;
    // What stands before the colon depends on whether a callsign was known yet, so only the part
    // from the first colon on is compared.
    EXPECT_EQ(link.LogLines.back().substr(link.LogLines.back().find(':')), ": stopped by signal 15") << c.Name;
  }
}

}  // namespace
