// SPDX-License-Identifier: MIT
// Bad input from outside, for every program run for real: over-long and
// control-character arguments, callsigns with path characters, host files
// of binary garbage, of one endless line or of no bytes. Each case states
// the answer it must get; every one ends with exit code 0.
#include <gtest/gtest.h>
#include <time.h>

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
  uint32_t state = 12345;
  for (size_t i = 1; i < size; ++i) {
    do {
      state = state * 1103515245u + 12345u;
    } while (((state >> 16) & 0xFF) < 0x21 || ((state >> 16) & 0xFF) == '#');
    bytes[i] = static_cast<char>((state >> 16) & 0xFF);
  }
  return bytes;
}

std::string Crlf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

const std::string kNoConfiguration = Crlf(
    "\n Immetti in AUTOEXEC.BAT la riga:\n"
    "SET NOVAL=<percorso>    esempio SET NOVAL=C:\\TELDA\\NOVAL\\\n"
    "Poi immetti nella dir NOVAL il file NOVAL.CFG\n"
    " e resetta il COMPUTER\n\n");

std::string EmptyListing(int days, int seconds) {
  const std::string bar = "\xB3", rule = "\xC4";
  std::string rule79, rule80;
  for (int i = 0; i < 79; ++i) rule79 += rule;
  rule80 = rule79 + rule;
  return Crlf("\n\n \xDB Ricerca Programmi registrati entro " + std::to_string(days) + " giorno/i\xDB\n" +
              "\n Directory  " + bar + "  DOS  " + bar + "  YAPP " + bar + "Dimenz." + bar + "Label\n" +
              "Nome files  " + bar + "DayHour" + bar + "DayHour" + bar + " Bytes " + bar + "Descrizione" + "\n" +
              rule80 + "\nTrovati 0 programmi(Max 100), per un totale di 0 Bytes(0 Mb 0 Kb)\n" +
              "Tempo di elaborazione del Computer: " + std::to_string(seconds) + " secondi\n" + "\r\n" +
              rule79 + "\n" + std::string(50, ' ') + "NOVAL 1.24 (c) Sysop\n\n");
}

std::string Today() {
  time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  char line[40];
  snprintf(line, sizeof line, "Today's date is: %02d/%02d/%02d\r\n", utc.tm_mday, utc.tm_mon + 1, utc.tm_year % 100);
  return line;
}

std::string KalendoAnswer(const std::string& last) {
  return "KALENDO 1.4 - system date setter for the TELDA host\r\n\r\n" + Today() + "\r\n" + last + "\r\n";
}

// A lister host: its directory, INIT.SRV and catalogue in one folder.
void ListerHost(const HostDir& host, const std::string& catalogue) {
  std::string config = "# lister\r\n" + host.Path() + "/files \\YAPP\\\r\n";
  for (int i = 2; i <= 10; ++i) config += "*\r\n";
  config += "7\r\nreserved\r\nTest BBS\r\n" + host.Path() + "\r\n";
  host.Write("NOVAL24.CFG", config);
  host.Write("INIT.SRV", testsupport::InitSrv(host.Path(), "1"));
  host.Write("YAPPLBL.SYS", catalogue);
  host.MakeDir("files");
}

const std::vector<std::string> kHost = {"N0CALL", "1", "2", "3"};
std::vector<std::string> Words(std::vector<std::string> words) {
  std::vector<std::string> args = kHost;
  args.insert(args.end(), words.begin(), words.end());
  return args;
}

struct BadInput {
  const char* name;
  const char* program;
  std::function<void(const HostDir&)> setup;
  std::vector<std::string> args;
  std::function<std::vector<std::string>(const HostDir&)> answers;  // any of these
  bool lister = false;  // NOVAL names the host folder
};

std::vector<std::string> One(std::string answer) { return {answer}; }

const std::string kLong(10000, 'A');
const std::string kControls = "\x01\x02\x1f\x7f";  // 127 is a character, the rest separate words

void Setup(const HostDir&) {}
void InitSrvOnly(const HostDir& host) {
  host.Write("INIT.SRV", testsupport::InitSrv(host.Path() + "/", "0"));
  host.MakeDir("PG/LE");
}
void UserDatabase(const HostDir& host) {
  InitSrvOnly(host);
  testsupport::UserRecordFields user;
  user.Callsign = "OK1ABC";
  host.Write("INF.SYS", testsupport::UserRecord(user));
}

const BadInput kCases[] = {
    {"temax: a topic name of 10,000 characters is cut to nine", "temax", InitSrvOnly, Words({"/" + kLong}),
     [](const HostDir&) { return One("Globalni rubrika /AAAAAAAA zrusena.\r\n"); }},
    {"temax: an INIT.SRV of binary garbage", "temax",
     [](const HostDir& h) { h.Write("INIT.SRV", Garbage(5000)); }, Words({"?"}),
     [](const HostDir&) { return One("Systemova chyba: v souboru INIT.SRV nelze nalezt radku 30 !\r\n"); }},
    {"temax: a topic file of no bytes is a user without topics", "temax",
     [](const HostDir& h) {
       InitSrvOnly(h);
       h.Write("PG/LE/N0CALL.GR", "");
     },
     Words({"?"}),
     [](const HostDir&) {
       return One("Globalni rubriky N0CALL:\r\nN0CALL nema definovanou zadnou globalni rubriku.\r\n");
     }},
    {"temax: a callsign of path characters", "temax", InitSrvOnly, {"..\\..\\X", "1", "2", "3", "/OK", "A"},
     [](const HostDir&) { return One("CHYBA - neplatna znacka volajiciho !\r\n"); }},
    {"derarade: a callsign of 10,000 characters", "derarade", UserDatabase, Words({kLong}),
     [](const HostDir&) { return One("Znacka " + std::string(248, 'A') + "\r\n"); }},
    {"derarade: a callsign of path characters is only a text", "derarade", UserDatabase,
     Words({"..\\..\\inf.sys"}),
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
       h.Write("INF.SYS", "");
     },
     Words({"ok1abc"}), [](const HostDir&) { return One("Znacka OK1ABC nebyla nalezena v seznamu !\r\n"); }},
    {"noval: NOVAL names a file, not a directory", "noval",
     [](const HostDir& h) { h.Write("NOVAL24.CFG", "not a directory"); }, Words({"7"}),
     [](const HostDir&) { return One(kNoConfiguration); }},
    {"noval: a configuration of binary garbage", "noval", [](const HostDir& h) { h.Write("NOVAL24.CFG", Garbage(2000)); },
     Words({"7"}), [](const HostDir&) { return One("\r\n Errore NOVAL.CFG : linea 1\r\n"); }, true},
    {"noval: a configuration of one line of 100,000 characters", "noval",
     [](const HostDir& h) { h.Write("NOVAL24.CFG", std::string(100000, 'c')); }, Words({"7"}),
     [](const HostDir&) { return One("\r\n Errore NOVAL.CFG : linea 1\r\n"); }, true},
    {"noval: a configuration of no bytes", "noval", [](const HostDir& h) { h.Write("NOVAL24.CFG", ""); }, Words({}),
     [](const HostDir&) { return One("\r\n Errore NOVAL.CFG : linea 1\r\n"); }, true},
    {"noval: catalogue records full of 0xFF, and a day count of 10,000 letters", "noval",
     [](const HostDir& h) { ListerHost(h, std::string(128 * 3, '\xFF')); }, Words({kLong}),
     [](const HostDir&) { return std::vector<std::string>{EmptyListing(7, 0), EmptyListing(7, 1)}; }, true},
    {"kalendo: a date of 10,000 characters", "kalendo", Setup, Words({kLong}),
     [](const HostDir&) { return One(KalendoAnswer("Date is in an improper format!")); }},
    {"statrun: arguments of 10,000 characters are not read", "statrun", Setup, Words({kLong, kLong}),
     [](const HostDir&) { return One("Program FLEX\\STAT.EXE nebyl nalezen !\r\n"); }},
};

TEST(BadInput, EveryCaseGetsItsAnswer) {
  for (const BadInput& c : kCases) {
    HostDir host;
    c.setup(host);
    testsupport::ProcessOptions options;
    options.Cwd = host.Path();
    options.Args = c.args;
    options.Env["NOVAL"] = c.lister || std::string(c.program) != "noval" ? host.Path() : host / "NOVAL24.CFG";
    testsupport::RunResult result = testsupport::RunProcess(testsupport::ProgramPath(c.program), options);
    EXPECT_EQ(result.ExitCode, 0) << c.name;
    EXPECT_EQ(result.Err, "") << c.name;
    std::vector<std::string> answers = c.answers(host);
    bool matched = false;
    for (const std::string& answer : answers) matched = matched || result.Out == answer;
    EXPECT_TRUE(matched) << c.name << "\n got: " << result.Out << "\nwant: " << answers[0];
  }
}

// A word of control characters only is no word: each program answers as
// it does when the user typed nothing.
TEST(BadInput, ControlCharactersAloneAreNoWord) {
  for (const char* program : {"noval", "temax", "derarade", "kalendo"}) {
    HostDir host;
    ListerHost(host, "");
    host.Write("NOVAL.TXT", "Aiuto\r\n");
    testsupport::ProcessOptions options;
    options.Cwd = host.Path();
    options.Env["NOVAL"] = host.Path();
    options.Argument0 = std::string("/bin/") + program;  // the help text is NOVAL.TXT
    options.Args = kHost;
    std::string plain = testsupport::RunProcess(testsupport::ProgramPath(program), options).Out;
    options.Args = Words({kControls.substr(0, 3), "\t\x1b"});
    testsupport::RunResult controls = testsupport::RunProcess(testsupport::ProgramPath(program), options);
    EXPECT_EQ(controls.ExitCode, 0) << program;
    EXPECT_FALSE(plain.empty()) << program;
    EXPECT_EQ(controls.Out, plain) << program;
  }
}

}  // namespace
