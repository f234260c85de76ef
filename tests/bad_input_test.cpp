// SPDX-License-Identifier: MIT
// Bad input from outside, for every program run for real: over-long and
// control-character arguments, callsigns with path characters, host files
// of binary garbage, of one endless line or of no bytes; and folders shared
// with others, in which FIFOs, devices, links and names with path
// characters are planted. Each case states the answer it must get; every
// one ends with exit code 0.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support.h"

namespace {

using testsupport::HostDir;

// Deterministic garbage: bytes 0x21 to 0xFF, no "#", no line end, no
// Ctrl-Z, no blank; the first byte is "G" so that nothing reads as a
// comment or an empty entry.
std::string Garbage(size_t size) {
  std::string bytes(size, 'G');
  // The fixed start value gives the same bytes in each run, so a failure can be repeated.
  uint32_t state = 12345;
  for (size_t i = 1; i < size; ++i) {
    // Bits 16 to 23 of the state are the candidate byte, and the state steps on until one is
    // allowed. The first step gives 3554416254, whose bits 16 to 23 are 0xDC, so the second byte
    // of the result is 0xDC. The arithmetic is unsigned and wraps at 32 bits.
    do {
      state = state * 1103515245u + 12345u;
    } while (((state >> 16) & 0xFF) < 0x21 || ((state >> 16) & 0xFF) == '#');
    bytes[i] = static_cast<char>((state >> 16) & 0xFF);
  }
  return bytes;
}

// Puts a CR before each LF without looking at what precedes it, so a CR LF already in the text
// becomes CR CR LF. EmptyListing relies on this for the line before its closing rule.
std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The answer noval gives when it can open no configuration; the hostile-folder table uses it for a
// refused NOVAL24.CFG too.
const std::string kNoConfiguration = Crlf(
    "\n Immetti in AUTOEXEC.BAT la riga:\n"
    "SET NOVAL=<percorso>    esempio SET NOVAL=C:\\TELDA\\NOVAL\\\n"
    "Poi immetti nella dir NOVAL il file NOVAL.CFG\n"
    " e resetta il COMPUTER\n\n");

// The complete answer of noval for a catalogue without a match. The running time is part of the
// text, so callers accept the listing for 0 seconds and the one for 1 second.
std::string EmptyListing(int days, int seconds) {
  // Bar and rule are single bytes, so 79 repeats are 79 columns. They are joined at run time
  // because a literal "\xB3DayHour" would take the D and the a as further hex digits.
  const std::string bar = "\xB3", rule = "\xC4";
  std::string rule79, rule80;
  for (int i = 0; i < 79; ++i) rule79 += rule;
  rule80 = rule79 + rule;
  return Crlf("\n\n \xDB Ricerca Programmi registrati entro " + std::to_string(days) + " giorno/i\xDB\n" +
              "\n Directory  " + bar + "  DOS  " + bar + "  YAPP " + bar + "Dimenz." + bar + "Label\n" +
              "Nome files  " + bar + "DayHour" + bar + "DayHour" + bar + " Bytes " + bar + "Descrizione" + "\n" +
              rule80 + "\nTrovati 0 programmi(Max 100), per un totale di 0 Bytes(0 Mb 0 Kb)\n" +
              "Tempo di elaborazione del Computer: " + std::to_string(seconds) + " secondi\n" + "\r\n" + rule79 + "\n" +
              std::string(50, ' ') + "NOVAL 1.24 (c) Sysop\n\n");
}

// Day, month and two-digit year in UTC; tm_mon counts from 0 and tm_year from 1900, so 5 March
// 1998 gives 05/03/98.
std::string Today() {
  std::tm utc = testsupport::UtcCalendar(time(nullptr));
  char line[40];
  snprintf(line, sizeof line, "Today's date is: %02d/%02d/%02d\r\n", utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100);
  return line;
}

// The title and today's date come first whatever was typed; last is the line that depends on the
// argument.
std::string KalendoAnswer(const std::string& last) {
  return "KALENDO 1.4 - system date setter for the TELDA host\r\n\r\n" + Today() + "\r\n" + last + "\r\n";
}

// A lister host: its directory, INIT.SRV and catalogue in one folder.
void ListerHost(const HostDir& host, const std::string& catalogue) {
  // The directory entry and nine "*" lines fill the ten directory places. The 7 after them is the
  // number of days that noval falls back to when the argument is not a number, which is why the
  // listing for 10,000 letters says 7.
  std::string config = "# lister\r\n" + host.Path() + "/files \\YAPP\\\r\n";
  for (int i = 2; i <= 10; ++i) config += "*\r\n";
  config += "7\r\nreserved\r\nTest BBS\r\n" + host.Path() + "\r\n";
  host.Write("NOVAL24.CFG", config);
  host.Write("INIT.SRV", testsupport::InitSrv(host.Path(), "1"));
  host.Write("YAPPLBL.SYS", catalogue);
  host.MakeDir("files");
}

// The four arguments that the host puts before the user's words. It must stay above the tables
// below: they call Words while they are initialised, and objects of one file are initialised in
// the order of their definition.
const std::vector<std::string> kHost = {"N0CALL", "1", "2", "3"};
std::vector<std::string> Words(std::vector<std::string> words) {
  std::vector<std::string> args = kHost;
  args.insert(args.end(), words.begin(), words.end());
  return args;
}

// One row of the table: setup fills a new folder, the program runs there with args, and the output
// must equal one of the answers. The answers are a function because some depend on today's date or
// may depend on the folder; it is called after the run.
struct BadInput {
  const char* name;
  const char* program;
  std::function<void(const HostDir&)> setup;
  std::vector<std::string> args;
  std::function<std::vector<std::string>(const HostDir&)> answers;  // any of these
  bool lister = false;                                              // NOVAL names the host folder
};

// Wraps a single answer for the rows in which just one output is right.
std::vector<std::string> One(const std::string& answer) { return {answer}; }

const std::string kLong(10000, 'A');
const std::string kControls = "\x01\x02\x1f\x7f";  // 127 is a character, the rest separate words

// For programs whose answer needs no host file at all.
void Setup(const HostDir&) {}
// The least that temax needs: the configuration and an existing, empty topic directory.
void InitSrvOnly(const HostDir& host) {
  host.Write("INIT.SRV", testsupport::InitSrv(host.Path() + "/", "0"));
  host.MakeDir("PG/LE");
}
// Adds a database with the one user OK1ABC, so that a search can fail for another callsign while
// the file itself is good.
void UserDatabase(const HostDir& host) {
  InitSrvOnly(host);
  testsupport::UserRecordFields user;
  user.Callsign = "OK1ABC";
  host.Write("INF.SYS", testsupport::UserRecord(user));
}

// The expected texts show where input is cut. A topic name keeps "/" and eight characters. The
// answer of derarade keeps 248 letters behind the 7 characters of "Znacka ", 255 in all, and the
// rest of its sentence is lost.
const BadInput kCases[] = {
    {"temax: a topic name of 10,000 characters is cut to nine", "temax", InitSrvOnly, Words({"/" + kLong}),
     [](const HostDir&) { return One("Globalni rubrika /AAAAAAAA zrusena.\r\n"); }},
    {"temax: an INIT.SRV of binary garbage", "temax", [](const HostDir& h) { h.Write("INIT.SRV", Garbage(5000)); },
     Words({"?"}),
     [](const HostDir&) { return One("Systemova chyba: v souboru INIT.SRV nelze nalezt radku 30 !\r\n"); }},
    {"temax: a topic file of no bytes is a user without topics", "temax",
     [](const HostDir& h) {
       InitSrvOnly(h);
       // A size of 0 is not 8520, so the file counts as one without topics and not as an error.
       h.Write("PG/LE/N0CALL.GR", "");
     },
     Words({"?"}),
     [](const HostDir&) {
       return One("Globalni rubriky N0CALL:\r\nN0CALL nema definovanou zadnou globalni rubriku.\r\n");
     }},
    {"temax: a callsign of path characters",
     "temax",
     InitSrvOnly,
     {"..\\..\\X", "1", "2", "3", "/OK", "A"},
     [](const HostDir&) { return One("CHYBA - neplatna znacka volajiciho !\r\n"); }},
    {"derarade: a callsign of 10,000 characters", "derarade", UserDatabase, Words({kLong}),
     [](const HostDir&) { return One("Znacka " + std::string(248, 'A') + "\r\n"); }},
    {"derarade: a callsign of path characters is only a text", "derarade", UserDatabase, Words({"..\\..\\inf.sys"}),
     [](const HostDir&) { return One("Znacka ..\\..\\INF.SYS nebyla nalezena v seznamu !\r\n"); }},
    {"derarade: an INIT.SRV of binary garbage", "derarade",
     [](const HostDir& h) { h.Write("INIT.SRV", Garbage(5000)); }, Words({"OK1ABC"}),
     [](const HostDir&) { return One("Systemova chyba: v souboru INIT.SRV nelze nalezt radku 5 !\r\n"); }},
    {"derarade: an INIT.SRV of one line of 100,000 characters", "derarade",
     [](const HostDir& h) { h.Write("INIT.SRV", std::string(100000, 'x')); }, Words({"OK1ABC"}),
     [](const HostDir&) { return One("Systemova chyba: v souboru INIT.SRV nelze nalezt radku 5 !\r\n"); }},
    {"derarade: an INIT.SRV of no bytes", "derarade", [](const HostDir& h) { h.Write("INIT.SRV", ""); },
     Words({"OK1ABC"}),
     [](const HostDir&) { return One("Systemova chyba: v souboru INIT.SRV nelze nalezt radku 5 !\r\n"); }},
    {"derarade: an INF.SYS of no bytes", "derarade",
     [](const HostDir& h) {
       InitSrvOnly(h);
       // An empty database can be opened and searched, so the answer is that the callsign was not
       // found, not that the file failed.
       h.Write("INF.SYS", "");
     },
     Words({"ok1abc"}), [](const HostDir&) { return One("Znacka OK1ABC nebyla nalezena v seznamu !\r\n"); }},
    {"noval: NOVAL names a file, not a directory", "noval",
     [](const HostDir& h) { h.Write("NOVAL24.CFG", "not a directory"); }, Words({"7"}),
     [](const HostDir&) { return One(kNoConfiguration); }},
    {"noval: a configuration of binary garbage", "noval",
     [](const HostDir& h) { h.Write("NOVAL24.CFG", Garbage(2000)); }, Words({"7"}),
     [](const HostDir&) { return One("\r\n Errore NOVAL.CFG : linea 1\r\n"); }, true},
    {"noval: a configuration of one line of 100,000 characters", "noval",
     [](const HostDir& h) { h.Write("NOVAL24.CFG", std::string(100000, 'c')); }, Words({"7"}),
     [](const HostDir&) { return One("\r\n Errore NOVAL.CFG : linea 1\r\n"); }, true},
    {"noval: a configuration of no bytes", "noval", [](const HostDir& h) { h.Write("NOVAL24.CFG", ""); }, Words({}),
     [](const HostDir&) { return One("\r\n Errore NOVAL.CFG : linea 1\r\n"); }, true},
    {"noval: catalogue records full of 0xFF, and a day count of 10,000 letters", "noval",
     [](const HostDir& h) { ListerHost(h, std::string(128 * 3, '\xFF')); }, Words({kLong}),
     [](const HostDir&) {
       // The clock may pass a full second during the run, so the elapsed time can be printed as 0
       // or 1.
       return std::vector<std::string>{EmptyListing(7, 0), EmptyListing(7, 1)};
     },
     true},
    {"kalendo: a date of 10,000 characters", "kalendo", Setup, Words({kLong}),
     [](const HostDir&) { return One(KalendoAnswer("Date is in an improper format!")); }},
    {"statrun: arguments of 10,000 characters are not read", "statrun", Setup, Words({kLong, kLong}),
     [](const HostDir&) { return One("Program FLEX\\STAT.EXE nebyl nalezen !\r\n"); }},
};

TEST(BadInput, EveryCaseGetsItsAnswer) {
  // Collects the cases that could not be run. They are reported after the loop, so that one of
  // them does not keep the others from running.
  std::string notRun;
  for (const BadInput& c : kCases) {
    HostDir host;
    c.setup(host);
    testsupport::ProcessOptions options;
    if (std::string(c.program) == "kalendo") {
      // kalendo sets the system date, so it runs only behind a prefix that keeps it from the real
      // clock. A text returned here is the reason why there is none, and the case is then left
      // out.
      std::string why = testsupport::KeepOffTheClock(options.Prefix);
      if (!why.empty()) {
        notRun += std::string(c.name) + ": " + why + "\n";
        continue;
      }
    }
    options.Cwd = host.Path();
    options.Args = c.args;
    // NOVAL names the host folder, except for a noval row without the lister flag, where it names
    // NOVAL24.CFG itself. That is the row about a file in the place of a directory.
    options.Env["NOVAL"] = c.lister || std::string(c.program) != "noval" ? host.Path() : host / "NOVAL24.CFG";
    testsupport::RunResult result = testsupport::RunProcess(testsupport::ProgramPath(c.program), options);
    EXPECT_EQ(result.ExitCode, 0) << c.name;
    EXPECT_EQ(result.Err, "") << c.name;
    std::vector<std::string> answers = c.answers(host);
    bool matched = false;
    for (const std::string& answer : answers) matched = matched || result.Out == answer;
    // The message shows the first answer only, although a match with a later one would have
    // passed.
    EXPECT_TRUE(matched) << c.name << "\n got: " << result.Out << "\nwant: " << answers[0];
  }
  if (!notRun.empty()) GTEST_SKIP() << "every other case passed; not run:\n" << notRun;
}

// A word of control characters only is no word: each program answers as
// it does when the user typed nothing.
TEST(BadInput, ControlCharactersAloneAreNoWord) {
  std::string notRun;
  for (const char* program : {"noval", "temax", "derarade", "kalendo"}) {
    HostDir host;
    // One folder serves all four programs: a configuration, an empty catalogue and, below, the
    // help text that noval prints when it is given no word.
    ListerHost(host, "");
    host.Write("NOVAL.TXT", "Aiuto\r\n");
    testsupport::ProcessOptions options;
    if (std::string(program) == "kalendo") {
      std::string why = testsupport::KeepOffTheClock(options.Prefix);
      if (!why.empty()) {
        notRun = std::string(program) + ": " + why;
        continue;
      }
    }
    options.Cwd = host.Path();
    options.Env["NOVAL"] = host.Path();
    // The help text is NOVAL.TXT (a prefix takes the program's own path).
    if (options.Prefix.empty()) options.Argument0 = std::string("/bin/") + program;
    options.Args = kHost;
    // The output without words is taken from the program itself, so this test needs no copy of the
    // four texts.
    std::string plain = testsupport::RunProcess(testsupport::ProgramPath(program), options).Out;
    // The first word is bytes 1, 2 and 0x1F, without the 127 that counts as a character; the
    // second is a tab and an escape.
    options.Args = Words({kControls.substr(0, 3), "\t\x1b"});
    testsupport::RunResult controls = testsupport::RunProcess(testsupport::ProgramPath(program), options);
    EXPECT_EQ(controls.ExitCode, 0) << program;
    // Two empty outputs would be equal as well, so the comparison below needs this one to hold
    // something.
    EXPECT_FALSE(plain.empty()) << program;
    EXPECT_EQ(controls.Out, plain) << program;
  }
  if (!notRun.empty()) GTEST_SKIP() << "every other program passed; not run: " << notRun;
}

#ifndef _WIN32

// ---- hostile folders ----

// The host's directory is TELDA below the test folder, the current
// directory of every run; the test folder itself holds the files outside
// it that planted links point to, which no run may change.
enum class Plant { Fifo, LinkToZero, LinkToFifo, Directory, LinkOutside, LinkToSetUid, ReadOnly, SetUidFile, Regular };

// The texts appear in failure messages. The switch has no default, so that a compiler can warn
// when a new kind is not handled; the return behind it satisfies the function's type.
const char* PlantName(Plant plant) {
  switch (plant) {
    case Plant::Fifo: return "a FIFO";
    case Plant::LinkToZero: return "a link to /dev/zero";
    case Plant::LinkToFifo: return "a link to a FIFO outside";
    case Plant::Directory: return "a directory";
    case Plant::LinkOutside: return "a link to a file outside";
    case Plant::LinkToSetUid: return "a link to a set-user-ID file outside";
    case Plant::ReadOnly: return "a read-only file";
    case Plant::SetUidFile: return "a set-user-ID file";
    case Plant::Regular: return "a file";
  }
  return "";
}

std::string Telda(const HostDir& host) { return host / "TELDA"; }

// The absolute DOS form of a Linux path, as noval names its files.
std::string DosForm(const std::string& path) {
  // Only the letters a to z change, by the ASCII distance of 32, and "/" becomes a backslash:
  // "/tmp/Ab1" gives "\TMP\AB1".
  std::string text;
  for (char c : path) text += c == '/' ? '\\' : c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  return text;
}

// The stamp 0 is shown as 1.1.1970 00:00, the text that the table of host files expects.
const std::string kTopics = testsupport::TopicFile({{"/OK", {"FORUM"}, 0}});
const std::string kHelp = "Aiuto\r\n";

// A whole host: every file good, PG\LE with no topic file, an empty catalogue.
void GoodHost(const HostDir& host) {
  // The folders of the host lie in TELDA, while VICTIM.TXT lies beside it as a file that a planted
  // name could reach through "..". Tests replace single files of this good state with PlantAt.
  std::string telda = Telda(host);
  host.Write("TELDA/INIT.SRV", testsupport::InitSrv(telda + "/", "0"));
  testsupport::UserRecordFields user;
  user.Callsign = "OK1ABC";
  host.Write("TELDA/INF.SYS", testsupport::UserRecord(user));
  host.MakeDir("TELDA/PG/LE");
  std::string config = telda + "/files \\YAPP\\\r\n";
  for (int i = 2; i <= 10; ++i) config += "*\r\n";
  config += "7\r\nreserved\r\nTest BBS\r\n" + telda + "\r\n";
  host.Write("TELDA/NOVAL24.CFG", config);
  host.Write("TELDA/NOVAL.TXT", "Aiuto\n");
  host.Write("TELDA/YAPPLBL.SYS", "");
  host.MakeDir("TELDA/files");
  host.Write("VICTIM.TXT", "victim");
}

// Puts plant at relative, in place of a file whose good bytes are good.
void PlantAt(const HostDir& host, const std::string& relative, Plant plant, const std::string& good) {
  // Must be called on a host whose parent folders exist. The ASSERT macros return from the
  // function they stand in, which is why this one and the lambda return nothing.
  std::string path = host / relative;
  // One of the two calls removes whatever GoodHost put there. Their results are ignored, because
  // one has to fail and both do when the place is free.
  unlink(path.c_str());
  rmdir(path.c_str());
  std::string outside = host / "OUTSIDE";
  auto link = [&](const std::string& target) { ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path; };
  switch (plant) {
    case Plant::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); break;
    // The device delivers zero bytes without end, so a program that reads up to the end of the
    // file would never finish.
    case Plant::LinkToZero: link("/dev/zero"); break;
    case Plant::LinkToFifo:
      // Nobody ever writes to the FIFO, so a plain open for reading would block.
      ASSERT_EQ(mkfifo((host / "OUTSIDE.FIFO").c_str(), 0666), 0);
      link(host / "OUTSIDE.FIFO");
      break;
    case Plant::Directory: host.MakeDir(relative); break;
    case Plant::LinkOutside:
      // The target holds the good bytes, so a program that follows the link gives the normal
      // answer and one that refuses it can be told apart.
      host.Write("OUTSIDE", good);
      link(outside);
      break;
    case Plant::LinkToSetUid:
      host.Write("OUTSIDE", good);
      // The mode is set after the write: writing to a file can clear its set-ID bits. 06777 is
      // set-user-ID, set-group-ID and all permissions.
      ASSERT_EQ(chmod(outside.c_str(), 06777), 0);
      link(outside);
      break;
    case Plant::ReadOnly:
      host.Write(relative, good);
      ASSERT_EQ(chmod(path.c_str(), 0444), 0);
      break;
    case Plant::SetUidFile:
      host.Write(relative, good);
      ASSERT_EQ(chmod(path.c_str(), 06777), 0);
      break;
    case Plant::Regular: host.Write(relative, good); break;
  }
}

// What lies outside the host's directory, type, mode and bytes: no run may
// change it.
std::string Outside(const HostDir& host) {
  // Taken before and after a run and compared as one text. A name that does not exist adds
  // nothing, so a file that appears or disappears changes the text too.
  std::string state;
  for (const char* name : {"OUTSIDE", "OUTSIDE.FIFO", "VICTIM.TXT"}) {
    struct stat st;
    // lstat describes the entry itself and does not follow a link. The mode holds type and
    // permission bits, so a lost set-user-ID bit shows even when the bytes stay the same.
    if (lstat((host / name).c_str(), &st) != 0) continue;
    state += std::string(name) + " " + std::to_string(st.st_mode) + " ";
    // Reading the FIFO would block, so bytes are taken from regular files only.
    if (S_ISREG(st.st_mode)) state += host.Read(name);
    state += "\n";
  }
  return state;
}

// The bound that the tests check. It is half the limit at which RunBounded ends the process, so a
// slow run fails here before it would be killed.
constexpr int64_t kBoundMilliseconds = 5000;

testsupport::RunResult RunBounded(const HostDir& host, const std::string& program, std::vector<std::string> args) {
  testsupport::ProcessOptions options;
  options.Cwd = Telda(host);
  options.Args = std::move(args);
  options.Env["NOVAL"] = Telda(host);
  // Both limits keep a wrong program from stopping the test: the time limit ends one that waits on
  // a FIFO, and the 1 MiB of output one that copies /dev/zero.
  options.TimeLimitSeconds = 10;
  options.MaxOutput = 1 << 20;
  return testsupport::RunProcess(testsupport::ProgramPath(program), options);
}

// A host file and the two answers a run can get: the one it gives when the
// file cannot be opened, and the one when it is read.
struct HostFile {
  const char* program;
  const char* path;  // below TELDA
  std::vector<std::string> args;
  std::function<std::string(const HostDir&)> good;                        // its bytes
  std::function<std::vector<std::string>(const HostDir&)> refused, read;  // any of these
  bool followsLinks;  // the host's own files may be links; the caller's topic file never is
  // When a directory gets another answer: the catalogue is looked for
  // before it is opened.
  std::function<std::vector<std::string>(const HostDir&)> directory = nullptr;
};

// The end of a noval answer. It is the same text as the tail of EmptyListing after Crlf, including
// the doubled CR.
std::string NovalTitle() {
  return "\r\r\n" + std::string(79, '\xC4') + "\r\n" + std::string(50, ' ') + "NOVAL 1.24 (c) Sysop\r\n\r\n";
}

// The start of the listing up to the column titles, without a line end, because the error message
// that follows begins with its own.
std::string NovalHeader() {
  const std::string bar = "\xB3";
  return Crlf("\n\n \xDB Ricerca Programmi registrati entro 7 giorno/i\xDB\n\n Directory  " + bar + "  DOS  " + bar +
              "  YAPP " + bar + "Dimenz." + bar + "Label\nNome files  " + bar + "DayHour" + bar + "DayHour" + bar +
              " Bytes " + bar + "Descrizione");
}

// Serves two cases: a topic file that is refused and one that holds no topic give the same answer,
// so the user sees no difference.
const std::string kNoTopics = "Globalni rubriky N0CALL:\r\nN0CALL nema definovanou zadnou globalni rubriku.\r\n";
const std::string kNotFound = "Znacka NOBODY nebyla nalezena v seznamu !\r\n";

// The path in the message for INF.SYS has "/" and a backslash in a row: the configured directory
// ends in a slash and the program puts a backslash before the file name.
const HostFile kHostFiles[] = {
    {"temax", "INIT.SRV", Words({"?"}), [](const HostDir& h) { return h.Read("TELDA/INIT.SRV"); },
     [](const HostDir&) { return One("Systemova chyba: nebyl nalezen soubor INIT.SRV !\r\n"); },
     [](const HostDir&) { return One(kNoTopics); }, true},
    {"temax", "PG/LE/N0CALL.GR", Words({"?"}), [](const HostDir&) { return kTopics; },
     [](const HostDir&) { return One(kNoTopics); },
     [](const HostDir&) { return One("Globalni rubriky N0CALL:\r\n/OK: FORUM (1.1.1970 00:00)\r\n"); }, false},
    {"derarade", "INIT.SRV", Words({"nobody"}), [](const HostDir& h) { return h.Read("TELDA/INIT.SRV"); },
     [](const HostDir&) { return One("Systemova chyba: nebyl nalezen soubor INIT.SRV !\r\n"); },
     [](const HostDir&) { return One(kNotFound); }, true},
    {"derarade", "INF.SYS", Words({"nobody"}), [](const HostDir& h) { return h.Read("TELDA/INF.SYS"); },
     [](const HostDir& h) { return One("Systemova chyba: soubor " + Telda(h) + "/\\INF.SYS nelze otevrit !\r\n"); },
     [](const HostDir&) { return One(kNotFound); }, true},
    {"noval", "NOVAL24.CFG", Words({}), [](const HostDir& h) { return h.Read("TELDA/NOVAL24.CFG"); },
     [](const HostDir&) { return One(kNoConfiguration); }, [](const HostDir&) { return One(kHelp + NovalTitle()); },
     true},
    {"noval", "NOVAL.TXT", Words({}), [](const HostDir&) { return std::string("Aiuto\n"); },
     [](const HostDir& h) { return One("\r\n" + Telda(h) + "\\NOVAL.TXT non trovato...\r\n" + NovalTitle()); },
     [](const HostDir&) { return One(kHelp + NovalTitle()); }, true},
    {"noval", "INIT.SRV", Words({}), [](const HostDir& h) { return h.Read("TELDA/INIT.SRV"); },
     [](const HostDir&) { return One("\r\n Errore INIT.SRV : linea 5\r\n"); },
     [](const HostDir&) { return One(kHelp + NovalTitle()); }, true},
    {"noval", "YAPPLBL.SYS", Words({"7"}), [](const HostDir&) { return std::string(); },
     [](const HostDir& h) {
       // A catalogue that is found but cannot be opened is reported after the column titles; a
       // directory in its place counts as not found and is reported without them.
       return One(NovalHeader() + "\r\n Errore " + DosForm(Telda(h)) + "\\YAPPLBL.SYS non trovato\r\n");
     },
     [](const HostDir&) {
       return std::vector<std::string>{EmptyListing(7, 0), EmptyListing(7, 1)};
     },
     true, [](const HostDir& h) { return One("\r\n Errore " + DosForm(Telda(h)) + "\\YAPPLBL.SYS non trovato\r\n"); }},
};

TEST(HostileFolders, EveryPlantedHostFileGetsItsAnswerInSeconds) {
  for (const HostFile& file : kHostFiles) {
    for (Plant plant : {Plant::Fifo, Plant::LinkToZero, Plant::LinkToFifo, Plant::Directory, Plant::LinkOutside,
                        Plant::LinkToSetUid, Plant::ReadOnly}) {
      // Eight files and seven kinds make 56 runs, each in a new folder, so that nothing planted
      // for one can affect the next.
      HostDir host;
      GoodHost(host);
      std::string relative = std::string("TELDA/") + file.path;
      // The good bytes are read while the good file is still there: the argument is evaluated
      // before PlantAt removes it.
      PlantAt(host, relative, plant, file.good(host));
      // Must follow the planting, which itself creates files outside.
      std::string outside = Outside(host);
      testsupport::RunResult r = RunBounded(host, file.program, file.args);
      std::string where = std::string(file.program) + ": " + file.path + " as " + PlantName(plant);
      bool isLink = plant == Plant::LinkOutside || plant == Plant::LinkToSetUid;
      // FIFOs, devices and directories are refused for all files. A link to a regular file is
      // refused only where links are not followed, and a read-only file is read, since no run here
      // has to write it.
      bool refused = plant == Plant::Fifo || plant == Plant::LinkToZero || plant == Plant::LinkToFifo ||
                     plant == Plant::Directory || (isLink && !file.followsLinks);
      // The special answer for a directory takes precedence over the general refusal.
      std::vector<std::string> answers = plant == Plant::Directory && file.directory ? file.directory(host)
                                         : refused                                   ? file.refused(host)
                                                                                     : file.read(host);
      EXPECT_FALSE(r.Killed) << where;
      EXPECT_LT(r.Milliseconds, kBoundMilliseconds) << where;
      EXPECT_EQ(r.ExitCode, 0) << where;
      EXPECT_EQ(r.Err, "") << where;
      bool matched = false;
      for (const std::string& answer : answers) matched = matched || r.Out == answer;
      // The output is cut because a program that reads /dev/zero could fill it up to the 1 MiB
      // limit.
      EXPECT_TRUE(matched) << where << "\n got: " << r.Out.substr(0, 2000) << "\nwant: " << answers[0];
      EXPECT_EQ(Outside(host), outside) << where;
    }
  }
}

// Entries planted in PG\LE and FLEX, each with the answer it must get and
// what it leaves: nothing outside changes, and the planted entry stays
// unless the row says so.
struct PlantedEntry {
  // A row has one exact answer, and after then looks at what the run left in the folder; its
  // second argument goes into the messages.
  const char* name;
  const char* program;
  std::string path;  // below TELDA
  Plant plant;
  std::string good;  // the bytes of a file planted, or of the file a link points to
  std::vector<std::string> args;
  std::string answer;
  std::function<void(const HostDir&, const std::string& where)> after;
};

// The answer to "/OK" without members. It is the same whether the topic was there or not, so it
// also appears when the topic file was refused and loaded as empty.
const std::string kDeleted = "Globalni rubrika /OK zrusena.\r\n";
const std::string kSaveFailed = "Systemova chyba: soubor PG\\LE\\N0CALL.GR nelze zapsat !\r\n";
const std::string kGr = "PG/LE/N0CALL.GR";
// One file name on Linux, where a backslash is an ordinary character. Taken as a DOS path, it
// would go from TELDA/PG/LE/~a up four levels, to LE, PG, TELDA and the test folder, and so name
// VICTIM.TXT there.
const std::string kRiddle = "PG/LE/~a\\..\\..\\..\\..\\VICTIM.TXT";

// Adds no check of its own; the rows that use it rest on the answer and on the comparison of what
// lies outside.
void Kept(const HostDir&, const std::string&) {}
// Uses lstat, so a link is reported as a link and not as the type of its target. This shows that a
// refused save did not replace the planted entry.
void Type(const HostDir& host, const std::string& relative, mode_t type, const std::string& where) {
  struct stat st;
  ASSERT_EQ(lstat((host / ("TELDA/" + relative)).c_str(), &st), 0) << where;
  EXPECT_EQ(st.st_mode & S_IFMT, type) << where;
}

// Most temax rows delete "/OK", the shortest change that ends in a save. When the topic file
// itself is planted, the deletion is still announced and the failure line follows; when only the
// name of the new file is taken, the save removes that entry and succeeds.
const PlantedEntry kPlanted[] = {
    {"a save with the topic file a FIFO", "temax", kGr, Plant::Fifo, "", Words({"/OK"}), kDeleted + kSaveFailed,
     [](const HostDir& h, const std::string& w) { Type(h, kGr, S_IFIFO, w); }},
    {"a save with the topic file a link to /dev/zero", "temax", kGr, Plant::LinkToZero, "", Words({"/OK"}),
     kDeleted + kSaveFailed, [](const HostDir& h, const std::string& w) { Type(h, kGr, S_IFLNK, w); }},
    {"a save with the topic file a link to a file outside", "temax", kGr, Plant::LinkOutside, kTopics, Words({"/OK"}),
     kDeleted + kSaveFailed, [](const HostDir& h, const std::string& w) { Type(h, kGr, S_IFLNK, w); }},
    {"a save with the topic file a link to a set-user-ID file", "temax", kGr, Plant::LinkToSetUid, kTopics,
     Words({"/OK"}), kDeleted + kSaveFailed, [](const HostDir& h, const std::string& w) { Type(h, kGr, S_IFLNK, w); }},
    {"a save with the topic file a directory", "temax", kGr, Plant::Directory, "", Words({"/OK"}),
     kDeleted + kSaveFailed, [](const HostDir& h, const std::string& w) { Type(h, kGr, S_IFDIR, w); }},
    {"a save with the topic file read-only, for root too", "temax", kGr, Plant::ReadOnly, kTopics, Words({"/OK"}),
     kDeleted + kSaveFailed,
     [](const HostDir& h, const std::string& w) { EXPECT_EQ(h.Read("TELDA/" + kGr), kTopics) << w; }},
    {"a save with the topic file set-user-ID: the new file is not, nor writable by others", "temax", kGr,
     Plant::SetUidFile, kTopics, Words({"/OK"}), kDeleted,
     [](const HostDir& h, const std::string& w) {
       struct stat st;
       ASSERT_EQ(stat((h / ("TELDA/" + kGr)).c_str(), &st), 0);
       // The planted mode is 06777. The new file loses both set-ID bits and the write permission
       // of group and others, which leaves 0755.
       EXPECT_EQ(st.st_mode & 07777, 0755u) << w;
       EXPECT_EQ(h.Read("TELDA/" + kGr), std::string(8520, '\0')) << w;
     }},
    {"a save with its new file's name taken by a FIFO", "temax", "PG/LE/~N0CALL.TMP", Plant::Fifo, "", Words({"/OK"}),
     kDeleted,
     [](const HostDir& h, const std::string& w) {
       EXPECT_EQ(h.List("TELDA/PG/LE"), testsupport::WithLockFile({"N0CALL.GR"})) << w;
     }},
    {"a save with its new file's name taken by a link to a file outside", "temax", "PG/LE/~N0CALL.TMP",
     Plant::LinkOutside, "outside", Words({"/OK"}), kDeleted,
     [](const HostDir& h, const std::string& w) {
       // The list shows that the link is gone; that its target still has its bytes and mode is
       // checked for all rows by Outside.
       EXPECT_EQ(h.List("TELDA/PG/LE"), testsupport::WithLockFile({"N0CALL.GR"})) << w;
     }},
    {"a save beside a name of path characters", "temax", kRiddle, Plant::Regular, "x", Words({"/OK"}), kDeleted,
     [](const HostDir& h, const std::string& w) { Type(h, kRiddle, S_IFREG, w); }},
    {"a listing beside a name of path characters", "temax", kRiddle, Plant::Regular, "x", Words({"?"}), kNoTopics,
     [](const HostDir& h, const std::string& w) { Type(h, kRiddle, S_IFREG, w); }},
    {"a save beside a temporary's name of path characters", "temax", "PG/LE/~A\\..\\..\\..\\..\\VICTIM.TMP",
     Plant::Regular, "x", Words({"/OK"}), kDeleted, Kept},
    {"a listing of all files leaves out a name of path characters", "temax", "PG/LE/A\\..\\B.GR", Plant::Regular,
     kTopics, Words({"????"}), "\r\nPocet uzivatelu: 0\r\n", Kept},
    {"statrun: FLEX\\STAT.EXE a FIFO", "statrun", "FLEX/STAT.EXE", Plant::Fifo, "", {}, "Chyba DOSu c. 5\r\n", Kept},
    {"statrun: FLEX\\STAT.EXE a link to /dev/zero",
     "statrun",
     "FLEX/STAT.EXE",
     Plant::LinkToZero,
     "",
     {},
     "Chyba DOSu c. 5\r\n",
     Kept},
    {"statrun: FLEX\\STAT.EXE a directory",
     "statrun",
     "FLEX/STAT.EXE",
     Plant::Directory,
     "",
     {},
     "Chyba DOSu c. 5\r\n",
     Kept},
};

TEST(HostileFolders, EveryPlantedEntryGetsItsAnswerInSeconds) {
  for (const PlantedEntry& c : kPlanted) {
    HostDir host;
    GoodHost(host);
    // All rows get the FLEX directory, because PlantAt does not create parent folders for the
    // kinds it makes with system calls.
    host.MakeDir("TELDA/FLEX");
    if (c.plant == Plant::Fifo || c.plant == Plant::LinkToZero || c.plant == Plant::Directory)
      chmod((host / "TELDA/FLEX").c_str(), 0777);
    PlantAt(host, "TELDA/" + c.path, c.plant, c.good);
    // Execute permission is given to the planted entry, so that the refusal must come from its
    // type and not from a missing permission bit.
    if (c.path == "FLEX/STAT.EXE") chmod((host / ("TELDA/" + c.path)).c_str(), 0777);
    // Taken after the modes are set, so that the comparison sees only what the run did.
    std::string outside = Outside(host);
    testsupport::RunResult r = RunBounded(host, c.program, c.args);
    EXPECT_FALSE(r.Killed) << c.name;
    EXPECT_LT(r.Milliseconds, kBoundMilliseconds) << c.name;
    EXPECT_EQ(r.ExitCode, 0) << c.name;
    EXPECT_EQ(r.Err, "") << c.name;
    EXPECT_EQ(r.Out, c.answer) << c.name;
    EXPECT_EQ(Outside(host), outside) << c.name;
    // Called last, when the program has ended and the folder is in its final state.
    c.after(host, c.name);
  }
}

// A current directory deeper than a path can be: every program that needs
// it ends through the fatal-error exit with the number the system gave,
// and none starts from another directory instead.
TEST(HostileFolders, ACurrentDirectoryThatCannotBeHadIsFatal) {
  HostDir host;
  GoodHost(host);
  constexpr int Levels = 20;  // 20 names of 251 bytes: more than the path limit of 4096
  // The names alone are 20 * 251 = 5020 bytes, so the system cannot return the path of the
  // innermost directory within 4096.
  host.MakeDeepDir("TELDA", Levels);
  struct Case {
    const char* program;
    std::vector<std::string> args;
  };
  const Case cases[] = {{"temax", Words({"/OK", "A"})},
                        {"temax", Words({"?"})},
                        {"derarade", Words({"OK1ABC"})},
                        {"noval", Words({"7"})},
                        {"statrun", {}}};
  for (const Case& c : cases) {
    testsupport::ProcessOptions options;
    options.Cwd = Telda(host);
    options.DeepCwdLevels = Levels;
    options.Args = c.args;
    options.Env["NOVAL"] = Telda(host);
    options.TimeLimitSeconds = 10;
    testsupport::RunResult r = testsupport::RunProcess(testsupport::ProgramPath(c.program), options);
    // Which of the two numbers comes back depends on how the directory was asked for. Both are
    // below 256, so they pass through the exit code unchanged.
    EXPECT_TRUE(r.ExitCode == ERANGE || r.ExitCode == ENAMETOOLONG) << c.program << " " << r.ExitCode;
    // The message must name the same number as the exit code, whichever it was.
    EXPECT_EQ(r.Err, std::string(c.program) + ": fatal input/output error " + std::to_string(r.ExitCode) + "\n")
        << c.program;
    // The directory is needed before the first answer, so not even a part of one may have been
    // printed.
    EXPECT_EQ(r.Out, "") << c.program;
  }
  // Nothing was created, here or anywhere the programs could have fallen back to.
  EXPECT_EQ(host.List("TELDA/PG/LE"), std::vector<std::string>{});
  // The outermost of the deep directories must not have received a PG either.
  EXPECT_FALSE(host.Exists("TELDA/" + testsupport::HostDir::DeepName + "/PG"));
  // A program that needs no directory still answers.
  testsupport::ProcessOptions options;
  std::string why = testsupport::KeepOffTheClock(options.Prefix);
  // Stands behind the checks of the other programs, so a skip for kalendo comes after they have
  // run.
  if (!why.empty()) GTEST_SKIP() << "every other program passed; not run: kalendo: " << why;
  options.Cwd = Telda(host);
  options.DeepCwdLevels = Levels;
  options.Args = Words({"x"});
  testsupport::RunResult kalendo = testsupport::RunProcess(testsupport::ProgramPath("kalendo"), options);
  EXPECT_EQ(kalendo.ExitCode, 0);
  EXPECT_EQ(kalendo.Out, KalendoAnswer("Date is in an improper format!"));
}

#else

// The entries planted (FIFOs, devices, links, set-user-ID and read-only
// modes, names with backslashes) are Linux's own.
TEST(HostileFolders, EveryPlantedHostFileGetsItsAnswerInSeconds) {
  SKIP_ON_WINDOWS("FIFOs, devices, links and permission bits planted in the host's folder");
}

// Carries the name of the Linux test, so that a Windows run reports it as skipped with the reason
// instead of leaving it out.
TEST(HostileFolders, EveryPlantedEntryGetsItsAnswerInSeconds) {
  SKIP_ON_WINDOWS("FIFOs, devices, links, permission bits and names with backslashes planted in PG\\LE and FLEX");
}

TEST(HostileFolders, ACurrentDirectoryThatCannotBeHadIsFatal) {
  SKIP_ON_WINDOWS("a current directory deeper than a path, which a Windows process cannot be started in");
}

#endif

}  // namespace
