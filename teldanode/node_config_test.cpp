// SPDX-License-Identifier: MIT
// The configuration file, and the start that refuses a faulty one before
// the peer gets a byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teldanode/node_config.h"
#include "teldanode/session.h"
#include "tests/fake_link.h"

namespace {

// Checks the parsing of the configuration text and the start of the node, both in memory. The
// parsing tests hand text to ParseConfig, which fills a NodeConfig or tells a line and a fault in
// a ConfigError. The start tests set the fields of a FakeStart, run NodeMain through Main, and
// then read what the fake recorded: errors, output, paths and opened links. Each table case builds
// its own objects, so that no result carries over to the next.
TEST(NodeConfig, EveryKeyInBothForms) {
  // The lines differ on purpose: "=" with and without blanks around it, blanks alone, a CR LF end,
  // leading blanks, keys in lower case, and a tab between words.
  const std::string text =
      "# the node on the club's machine\n"
      "name = OK0NOD\n"
      "host_dir=/srv/telda/TELDA\r\n"
      "program_dir   /opt/telda/bin\n"
      "  DOSDRIVE_C = /srv/telda\n"
      "dosdrive_d /mnt/d\n"
      "NOVAL = C:\\NOVAL\n"
      "TZ = CET-1CEST,M3.5.0,M10.5.0/3\n"
      "commands = noval DERARADE\tKalendo\n"
      "sysops = ok1sys OK2SYS-3\n"
      "host_values = 1 4 0\n"
      "idle_time = 120\n"
      "line_length = 80\n"
      "run_time = 30\n"
      "session_time = 1800\n"
      "session_commands = 50\n"
      "log = stderr\n"
      "telnet = yes\n"
      "charset = UTF-8\n"
      "newline = cr\n"
      "\n";
  node::NodeConfig config;
  node::ConfigError error;
  ASSERT_TRUE(node::ParseConfig(text, config, error)) << error.Line << ": " << error.Fault;
  EXPECT_STREQ(config.Name, "OK0NOD");
  EXPECT_STREQ(config.HostDirectory, "/srv/telda/TELDA");
  EXPECT_STREQ(config.ProgramDirectory, "/opt/telda/bin");
  // Copied into strings so that the comparison is by content. The keys come out in upper case,
  // dosdrive_d as DOSDRIVE_D, while the values stay as typed.
  std::vector<std::string> environment(config.Environment, config.Environment + config.EnvironmentCount);
  EXPECT_EQ(environment, (std::vector<std::string>{"DOSDRIVE_C=/srv/telda", "DOSDRIVE_D=/mnt/d", "NOVAL=C:\\NOVAL",
                                                   "TZ=CET-1CEST,M3.5.0,M10.5.0/3"}));
  // One flag for each program: the three words of "commands" set places 0, 2 and 3, whatever their
  // case.
  EXPECT_EQ(std::vector<bool>(config.Offered, config.Offered + node::ProgramCount),
            (std::vector<bool>{true, false, true, true, false}));
  // An ASSERT, because the next lines read entries 0 and 1.
  ASSERT_EQ(config.SysopCount, 2);
  EXPECT_STREQ(config.Sysops[0], "OK1SYS");
  EXPECT_STREQ(config.Sysops[1], "OK2SYS-3");
  EXPECT_STREQ(config.HostValues[2], "0");
  EXPECT_EQ(config.IdleSeconds, 120u);
  EXPECT_EQ(config.LineLength, 80u);
  EXPECT_EQ(config.RunSeconds, 30u);
  EXPECT_EQ(config.SessionSeconds, 1800u);
  EXPECT_EQ(config.SessionCommands, 50u);
  EXPECT_TRUE(config.LogToStandardError);
  EXPECT_TRUE(config.Terminal.Telnet);
  EXPECT_TRUE(config.Terminal.Utf8);
  EXPECT_TRUE(config.Terminal.CarriageReturnOnly);
  // A sysop listed without a suffix is matched with one too: OK1SYS covers OK1SYS-9. One listed
  // with a suffix matches only with it, so OK2SYS-3 does not cover OK2SYS. OK1SYSX shows that a
  // common beginning is not enough.
  EXPECT_TRUE(node::IsSysop(config, "OK1SYS-9"));
  EXPECT_TRUE(node::IsSysop(config, "OK2SYS-3"));
  EXPECT_FALSE(node::IsSysop(config, "OK2SYS"));
  EXPECT_FALSE(node::IsSysop(config, "OK1SYSX"));
}

TEST(NodeConfig, DefaultsWithOnlyTheHostDirectory) {
  node::NodeConfig config;
  node::ConfigError error;
  // The only line has no line end, so this also shows that the last line counts without one.
  ASSERT_TRUE(node::ParseConfig("host_dir /srv/telda/TELDA", config, error));
  EXPECT_STREQ(config.Name, "TELDA");
  // Empty is the sign by which NodeMain knows that it must ask OwnDirectory for the folder.
  EXPECT_STREQ(config.ProgramDirectory, "");
  EXPECT_EQ(config.EnvironmentCount, 0);
  EXPECT_EQ(config.SysopCount, 0);
  EXPECT_EQ(config.IdleSeconds, 300u);
  EXPECT_EQ(config.LineLength, 255u);
  EXPECT_EQ(config.RunSeconds, 60u);
  EXPECT_EQ(config.SessionSeconds, 3600u);
  EXPECT_EQ(config.SessionCommands, 100u);
  EXPECT_FALSE(config.LogToStandardError);
  EXPECT_FALSE(config.Terminal.Telnet);
  EXPECT_FALSE(config.Terminal.Utf8);
  EXPECT_FALSE(config.Terminal.CarriageReturnOnly);
  EXPECT_STREQ(config.HostValues[0], "0");
}

TEST(NodeConfig, EachFaultNamesItsLine) {
  const std::string host = "host_dir = /srv/telda/TELDA\n";
  const struct {
    // A std::string, because one case holds a NUL byte: "TZ = CET" is eight characters, and the
    // length 9 keeps the NUL after them.
    std::string Text;
    // 0 when no single line is at fault, as for a missing host_dir; NodeMain then leaves the
    // number out of its message.
    unsigned Line;
    // The exact text. It repeats a key as the file wrote it ("Newline"), and a number of twenty
    // digits must be reported as out of range, not wrap round to a small one.
    const char* Fault;
  } cases[] = {
      {"", 0, "host_dir is not set"},
      {"# only a comment\n", 0, "host_dir is not set"},
      {host + "colour = red\n", 2, "unknown key \"colour\""},
      {host + "idle_time =\n", 2, "no value for \"idle_time\""},
      {host + "idle_time\n", 2, "no value for \"idle_time\""},
      {host + "host_dir /x\n", 2, "\"host_dir\" is given twice"},
      {host + "idle_time = 0\n", 2, "idle_time must be from 1 to 86400"},
      {host + "idle_time = 99999999999999999999\n", 2, "idle_time must be from 1 to 86400"},
      {host + "run_time = 1m\n", 2, "run_time is not a whole number"},
      {host + "line_length = 8\n", 2, "line_length must be from 16 to 4096"},
      {host + "session_commands = -1\n", 2, "session_commands is not a whole number"},
      {"host_dir = srv/telda\n", 1, "host_dir is not an absolute path"},
      {host + "program_dir = bin\n", 2, "program_dir is not an absolute path"},
      {host + "DOSDRIVE_C = srv\n", 2, "DOSDRIVE_C is not an absolute path"},
      {host + "DOSDRIVE_CC = /srv\n", 2, "unknown key \"DOSDRIVE_CC\""},
      {host + "commands = NOVAL DIR\n", 2, "\"DIR\" is not one of the programs"},
      {host + "sysops = OK1SYS 1234\n", 2, "\"1234\" is not a valid callsign"},
      {host + "host_values = 1 4\n", 2, "host_values needs three words"},
      {host + "host_values = 1 4 0 9\n", 2, "host_values needs three words"},
      {host + "log = journal\n", 2, "log must be syslog or stderr"},
      {host + "telnet = on\n", 2, "telnet must be no or yes"},
      {host + "charset = latin2\n", 2, "charset must be cp437 or utf-8"},
      {host + "Newline = lf\n", 2, "Newline must be crlf or cr"},
      {host + "name: OK0NOD\n", 2, "not a \"key = value\" line"},
      {host + "= x\n", 2, "no key before \"=\""},
      {host + "TZ = CET\x01\n", 2, "a control character"},
      {host + std::string("TZ = CET\0", 9) + "\n", 2, "a NUL byte"},
      {host + "name = " + std::string(40, 'N') + "\n", 2, "value longer than 31 characters"},
  };
  for (const auto& c : cases) {
    node::NodeConfig config;
    node::ConfigError error;
    EXPECT_FALSE(node::ParseConfig(c.Text, config, error)) << c.Text;
    EXPECT_EQ(error.Line, c.Line) << c.Text;
    EXPECT_STREQ(error.Fault, c.Fault) << c.Text;
  }
}

// The start with a configuration file of given bytes, and a link that
// must not be opened when the start refuses.
class FakeStart final : public platform::NodeStart {
 public:
  // Null means success; any other result is the reason that NodeMain puts after the path. The path
  // is noted first, so it is known even when the read fails.
  const char* ReadTrustedFile(const char* path, char* buffer, size_t size, size_t& length) override {
    ReadPath = path;
    if (Missing) return "No such file or directory";
    if (Untrusted) return "not trusted: it or its folder is writable";
    // At most size bytes are copied and no NUL is added: the length alone tells where the text
    // ends.
    length = File.size() < size ? File.size() : size;
    memcpy(buffer, File.data(), length);
    return nullptr;
  }
  // NodeMain comes here only when no callsign was given as an argument, the login mode is not None
  // and a passwords file is configured.
  const char* ReadPrivateFile(const char* path, char* buffer, size_t size, size_t& length) override {
    PrivatePath = path;
    if (PasswordsFault != nullptr) return PasswordsFault;
    length = PasswordsText.size() < size ? PasswordsText.size() : size;
    memcpy(buffer, PasswordsText.data(), length);
    return nullptr;
  }
  // The size is not looked at: the buffer must hold the 14 characters and their NUL.
  bool OwnDirectory(char* buffer, size_t) override {
    strcpy(buffer, "/opt/telda/bin");
    return true;
  }
  bool InputIsListening() override { return Listening; }
  void WriteOutput(std::string_view text) override { Output += text; }
  // Keeps a copy, since NodeMain may pass text from a buffer on its own stack.
  void ReportError(std::string_view line) override { Errors.emplace_back(line); }
  // Counts the calls, so that a test can prove that a refused start never reached the peer. The
  // link belongs to this object and must outlive the session.
  platform::NodeLink& OpenLink(bool) override {
    ++Opened;
    return Link;
  }

  std::string File;
  bool Missing = false;
  bool Untrusted = false;
  bool Listening = false;
  std::string Output;
  std::string ReadPath;
  std::string PasswordsText;
  const char* PasswordsFault = nullptr;
  std::string PrivatePath;  // the file of secrets read, if any
  std::vector<std::string> Errors;
  int Opened = 0;
  nodetest::FakeLink Link;
};

// NodeMain reads its arguments from index 1, so the program's name goes in front; without
// arguments argc is 1.
int Main(FakeStart& start, std::vector<const char*> args) {
  args.insert(args.begin(), "teldanode");
  return node::NodeMain(start, static_cast<int>(args.size()), args.data());
}

TEST(NodeStart, AFaultyStartTellsStandardErrorOnly) {
  const struct {
    // For {"OK1ABC", "extra"} argc is 3: the callsign moves the index from 1 to 2, and the word
    // left over brings the usage line.
    std::vector<const char*> Args;
    std::string File;
    bool Missing;
    std::string Error;
    // The defaults let the rows that need neither flag leave them out.
    bool Untrusted = false;
    bool Listening = false;
  } cases[] = {
      {{"-c", "/n.conf"}, "host_dir /h\n", false, "/n.conf: not trusted: it or its folder is writable", true},
      {{"OK1ABC"},
       "host_dir /h\n",
       false,
       "standard input is a listening socket: start teldanode once per connection (Accept=yes in the socket "
       "unit, -a for systemd-socket-activate)",
       false,
       true},
      {{"-c", "/etc/node.conf", "OK1ABC"},
       "host_dir /h\nidle_time = 0\n",
       false,
       "/etc/node.conf:2: idle_time must be from 1 to 86400"},
      {{"OK1ABC"}, "", true, "/etc/teldautils/node.conf: No such file or directory"},
      {{"-c", "/n.conf"}, "name x\n", false, "/n.conf: host_dir is not set"},
      {{"OK1ABC", "extra"}, "", false, "usage: teldanode [-c FILE] [CALLSIGN]"},
      {{"-x", "OK1ABC"}, "", false, "usage: teldanode [-c FILE] [CALLSIGN]"},
      {{"-c"}, "", false, "usage: teldanode [-c FILE] [CALLSIGN]"},
  };
  for (const auto& c : cases) {
    FakeStart start;
    start.File = c.File;
    start.Missing = c.Missing;
    start.Untrusted = c.Untrusted;
    start.Listening = c.Listening;
    EXPECT_EQ(Main(start, c.Args), 2) << c.Error;
    // Comparing the whole vector also demands that exactly one error was reported.
    EXPECT_EQ(start.Errors, std::vector<std::string>{c.Error});
    EXPECT_EQ(start.Opened, 0) << c.Error;
  }
}

TEST(NodeStart, HelpAndVersionOnStandardOutput) {
  for (const char* option : {"--help", "--version"}) {
    FakeStart start;
    start.Missing = true;  // neither reads the configuration
    EXPECT_EQ(Main(start, {option}), 0) << option;
    EXPECT_TRUE(start.Errors.empty()) << option;
    EXPECT_EQ(start.Opened, 0) << option;
    // The character after the two dashes tells the options apart, as in NodeMain. The 38
    // characters compared for --help are its first line with the line end.
    if (option[2] == 'v') EXPECT_EQ(start.Output, "teldanode (teldautils) " TELDA_VERSION "\n");
    else EXPECT_EQ(start.Output.substr(0, 38), "usage: teldanode [-c FILE] [CALLSIGN]\n");
  }
}

TEST(NodeStart, TheProgramsAreBesideTheNodeUnlessConfigured) {
  FakeStart start;
  // Without program_dir, the folder must come from OwnDirectory.
  start.File = "host_dir /h\nname OK0NOD\n";
  start.Link.Programs["noval"] = nodetest::Answering({"x\r\n"});
  // No callsign is passed as an argument, so the session takes the peer's first line for it and
  // the second as a command.
  start.Link.Peer.push_back({0, "OK1ABC\rNOVAL 7\r"});
  EXPECT_EQ(Main(start, {}), 0);
  EXPECT_EQ(start.ReadPath, "/etc/teldautils/node.conf");
  EXPECT_EQ(start.Opened, 1);
  // An ASSERT, because the next lines read the first entry.
  ASSERT_EQ(start.Link.Started.size(), 1u);
  // The command typed as NOVAL starts the file noval, in lower case, in the node's own folder.
  EXPECT_EQ(start.Link.Started[0].Arguments[0], "/opt/telda/bin/noval");
  EXPECT_EQ(start.Link.Started[0].Arguments[1], "OK1ABC");
}

}  // namespace
