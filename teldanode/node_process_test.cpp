// SPDX-License-Identifier: MIT
// teldanode as a sysop runs it: behind a listening loopback socket, one
// process per connection (systemd-socket-activate --inetd, as a systemd
// socket with Accept=yes does), with a client that types as a radio user
// does: CR line ends, a character at a time. Every answer is compared
// with the program's own answer to the same request, run directly.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support.h"

namespace {

using testsupport::HostDir;
using testsupport::ProcessOptions;
using testsupport::RunProcess;

const char* const kSocketActivate = "/usr/bin/systemd-socket-activate";
const std::string kPrompt = "OK0NOD>\r\n";

int64_t NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A free loopback port: bound and given back at once.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    ADD_FAILURE() << "no free port";
  close(s);
  return ntohs(address.sin_port);
}

// One radio user on the node.
class Client {
 public:
  explicit Client(int port) {
    for (int64_t deadline = NowMs() + 5000; NowMs() < deadline;) {
      Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      struct sockaddr_in address = {};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return;
      close(Fd);
      Fd = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the node does not listen";
  }
  explicit Client(int fd, bool) : Fd(fd) {}
  ~Client() { Leave(); }

  // Types the text a character at a time, as a user at a keyboard.
  void Type(const std::string& text) {
    for (char c : text) {
      if (send(Fd, &c, 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Sends the text at once, as a terminal sends a pasted line.
  void Paste(const std::string& text) { send(Fd, text.data(), text.size(), MSG_NOSIGNAL); }
  // Sends no more, as node software and scripts do after their commands
  // (nc -N); what comes back can still be read.
  void HalfClose() { shutdown(Fd, SHUT_WR); }

  // What arrives until it ends with the suffix, the connection ends, or
  // the time is up; Closed tells which.
  std::string ReadUntil(const std::string& suffix, int timeoutMs = 10000) {
    std::string got;
    for (int64_t deadline = NowMs() + timeoutMs; NowMs() < deadline;) {
      if (got.size() >= suffix.size() && got.compare(got.size() - suffix.size(), suffix.size(), suffix) == 0) break;
      struct pollfd p = {Fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(deadline - NowMs())) <= 0) continue;
      char buffer[4096];
      ssize_t n = recv(Fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        Closed = true;
        break;
      }
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  std::string ReadToEnd(int timeoutMs = 10000) { return ReadUntil(std::string(1, '\0') + "never", timeoutMs); }

  void Leave() {
    if (Fd >= 0) close(Fd);
    Fd = -1;
  }

  bool Closed = false;

 private:
  int Fd = -1;
};

// The sample host, a configuration, and the node listening on a port.
class Node : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kSocketActivate, X_OK) != 0) GTEST_SKIP() << "systemd-socket-activate is not installed";
    ProcessOptions options;
    options.Args = {Dir / "host"};
    testsupport::RunResult made = RunProcess(testsupport::ProgramPath("make_sample_host"), options);
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
  }

  void TearDown() override { StopListening(); }

  void StopListening() {
    if (Listener > 0) {
      kill(Listener, SIGTERM);
      int status;
      waitpid(Listener, &status, 0);
    }
    Listener = -1;
  }

  std::string HostDirectory() const { return Dir / "host/TELDA"; }

  // Starts the node with these lines after the sample host's; with accept
  // false the node gets the listening socket itself; with ignoreChild it
  // starts with SIGCHLD ignored, as a launcher may leave it (bash's trap:
  // systemd-socket-activate resets the signals of what it starts, and
  // dash's trap leaves SIGCHLD as it was).
  void Listen(const std::string& extra = "", bool accept = true, bool ignoreChild = false) {
    WriteConfig(extra);
    Port = FreePort();
    std::string address = "127.0.0.1:" + std::to_string(Port);
    std::string node = testsupport::ProgramPath("teldanode");
    std::string config = Dir / "node.conf";
    std::string log = Dir / "node.log";
    // A user may type a date after KALENDO: the node runs where no process
    // can set the clock, where that can be had.
    std::vector<std::string> command;
    testsupport::KeepOffTheClock(command);
    for (const char* word :
         {kSocketActivate, "-l", address.c_str(), "--inetd", "-a", node.c_str(), "-c", config.c_str()})
      if (accept || std::string(word) != "-a") command.push_back(word);
    if (ignoreChild) {
      auto at = command.end() - 3;  // before the node and its -c FILE
      command.insert(at, {"/bin/bash", "-c", "trap '' CHLD; exec \"$0\" \"$@\""});
    }
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    Listener = fork();
    if (Listener == 0) {
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 2);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }

  // Whether the listener (or the node that took its place) ends within a
  // few seconds, and with which exit code.
  int ExitCodeSoon() {
    for (int64_t deadline = NowMs() + 5000; NowMs() < deadline;) {
      int status;
      if (waitpid(Listener, &status, WNOHANG) == Listener) {
        Listener = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -2;
  }

  void WriteConfig(const std::string& extra) {
    Dir.Write("node.conf",
              "# the sample host\n"
              "name = OK0NOD\n"
              "host_dir = " +
                  HostDirectory() +
                  "\n"
                  "DOSDRIVE_C = " +
                  (Dir / "host") +
                  "\n"
                  "NOVAL = C:\\NOVAL\n"
                  "TZ = CET-1\n"
                  "sysops = OK1SYS\n"
                  "log = stderr\n" +
                  extra);
  }

  // One connection as inetd or ax25d makes it: the accepted socket is
  // standard input, output and (with errorIsSocket) error; the node's
  // signals as startSignals leaves them. Gives the client's end.
  int StartOnConnection(bool errorIsSocket, void (*startSignals)() = nullptr) {
    int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
    EXPECT_EQ(listen(listening, 1), 0);
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int connection = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    close(listening);
    std::string node = testsupport::ProgramPath("teldanode");
    std::string config = Dir / "node.conf";
    std::string log = Dir / "node.log";
    Listener = fork();
    if (Listener == 0) {
      if (startSignals != nullptr) startSignals();
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(connection, 0);
      dup2(connection, 1);
      dup2(errorIsSocket ? connection : fd, 2);
      execl(node.c_str(), node.c_str(), "-c", config.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(connection);
    return client;
  }

  // The program's own answer to the request, started as the host does.
  // noval's last line tells the whole seconds of its run by the clock, so
  // a run of milliseconds that crosses a second shows one more than the
  // direct run did. got with each such count that is the expected one or
  // one more taken as the expected one; every other byte stays as it came.
  static std::string WithElapsedOf(std::string got, const std::string& expected) {
    const std::string label = "Tempo di elaborazione del Computer: ";
    for (size_t g = got.find(label), e = expected.find(label); g != std::string::npos && e != std::string::npos;
         g = got.find(label, g + 1), e = expected.find(label, e + 1)) {
      size_t gEnd = got.find(' ', g + label.size()), eEnd = expected.find(' ', e + label.size());
      if (gEnd == std::string::npos || eEnd == std::string::npos) break;
      std::string shown = got.substr(g + label.size(), gEnd - g - label.size());
      std::string wanted = expected.substr(e + label.size(), eEnd - e - label.size());
      if (shown == std::to_string(std::stol(wanted) + 1)) got.replace(g + label.size(), shown.size(), wanted);
    }
    return got;
  }

  std::string Direct(const std::string& program, const std::string& callsign, const std::vector<std::string>& words) {
    ProcessOptions options;
    options.Cwd = HostDirectory();
    options.Args = {callsign, "0", "0", "0"};
    options.Args.insert(options.Args.end(), words.begin(), words.end());
    options.Env = {{"DOSDRIVE_C", Dir / "host"}, {"NOVAL", "C:\\NOVAL"}, {"TZ", "CET-1"}};
    return RunProcess(testsupport::ProgramPath(program), options).Out;
  }

  std::string Log() const { return Dir.Read("node.log"); }

  // A program of the node's replaced by a script, in a program directory
  // of its own.
  void FakeProgram(const std::string& name, const std::string& script) {
    Dir.Write("bin/" + name, "#!/bin/sh\n" + script);
    chmod((Dir / ("bin/" + name)).c_str(), 0755);
  }

  // Whether the process whose number the script wrote to the file is gone,
  // within a few seconds.
  bool GoneSoon(const std::string& pidFile) {
    for (int64_t deadline = NowMs() + 5000; NowMs() < deadline;) {
      std::string text = Dir.Exists(pidFile) ? Dir.Read(pidFile) : "";
      if (!text.empty() && kill(std::stoi(text), 0) != 0 && errno == ESRCH) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  HostDir Dir;
  int Port = 0;
  pid_t Listener = -1;
};

const std::string kGreeting = "Welcome to OK0NOD, OK1ABC-7. Commands: NOVAL, TEMAX, DERARADE, HELP, BYE.\r\n";

TEST_F(Node, EveryAnswerIsTheProgramsOwn) {
  Listen("login = none\n");  // OK1SYS as node software vouches for it
  const struct {
    const char* Callsign;
    std::string Typed;
    std::string Program;
    std::vector<std::string> Words;
  } requests[] = {
      {"OK1ABC-7", "NOVAL 7", "noval", {"7"}},
      {"OK1ABC-7", "noval", "noval", {}},
      {"OK1ABC-7", "Derarade ok1abc", "derarade", {"ok1abc"}},
      {"OK1ABC-7", "DERARADE", "derarade", {}},
      {"OK1ABC-7", "TEMAX", "temax", {}},
      {"OK1ABC-7", "TEMAX ????", "temax", {"????"}},
      {"OK1SYS", "KALENDO", "kalendo", {}},
      {"OK1SYS", "STATRUN", "statrun", {}},
  };
  for (const auto& r : requests) {
    std::string expected = Direct(r.Program, r.Callsign, r.Words);
    ASSERT_FALSE(expected.empty()) << r.Typed;
    Client user(Port);
    user.Type(std::string(r.Callsign) + "\r");
    std::string greeting = user.ReadUntil(kPrompt);
    ASSERT_EQ(greeting.substr(0, 11), "Welcome to ") << r.Typed;
    user.Type(r.Typed + "\r");
    EXPECT_EQ(WithElapsedOf(user.ReadUntil(kPrompt), expected), expected + kPrompt) << r.Typed;
    user.Type("BYE\r");
    EXPECT_EQ(user.ReadToEnd(), "73, " + std::string(r.Callsign) + ". Goodbye.\r\n") << r.Typed;
    EXPECT_TRUE(user.Closed) << r.Typed;
  }
  EXPECT_NE(Log().find("teldanode: OK1ABC-7 NOVAL exit 0, "), std::string::npos) << Log();
}

TEST_F(Node, ManyRequestsInOneSessionAndTheCallsignAsArgument) {
  Listen();
  Client user(Port);
  user.Paste("ok1abc-7\r\n");
  EXPECT_EQ(user.ReadUntil(kPrompt), kGreeting + kPrompt);
  for (const char* line : {"NOVAL 3\r", "DERARADE OK1ABC\r\n", "TEMAX\n"}) {
    user.Type(line);
    std::string words(line);
    while (words.back() == '\r' || words.back() == '\n') words.pop_back();
    std::string program = words.substr(0, words.find(' '));
    for (char& c : program) c = static_cast<char>(tolower(c));
    std::vector<std::string> rest;
    if (words.find(' ') != std::string::npos) rest.push_back(words.substr(words.find(' ') + 1));
    std::string expected = Direct(program, "OK1ABC-7", rest);
    EXPECT_EQ(WithElapsedOf(user.ReadUntil(kPrompt), expected), expected + kPrompt) << line;
  }
}

TEST_F(Node, AnInvalidCallsignEndsTheConnection) {
  Listen();
  for (const char* callsign : {"OK1ABC-16\r", "NOCALL\r", "OK1ABC;ls\r", "\r\r\r"}) {
    Client user(Port);
    user.Type(callsign);
    EXPECT_EQ(user.ReadToEnd(), "Invalid callsign: disconnected.\r\n") << callsign;
    EXPECT_TRUE(user.Closed) << callsign;
  }
}

TEST_F(Node, AnOversizedLineIsRefusedAndTheSessionGoesOn) {
  Listen("line_length = 64\n");
  Client user(Port);
  user.Type("OK1ABC-7\r");
  EXPECT_EQ(user.ReadUntil(kPrompt), kGreeting + kPrompt);
  user.Paste("NOVAL " + std::string(100000, '7') + "\r");
  EXPECT_EQ(user.ReadUntil(kPrompt), "Line too long (over 64 characters): ignored.\r\n" + kPrompt);
  user.Type("DERARADE OK1ABC\r");
  EXPECT_EQ(user.ReadUntil(kPrompt), Direct("derarade", "OK1ABC-7", {"OK1ABC"}) + kPrompt);
}

TEST_F(Node, AnIdlePeerIsDisconnected) {
  Listen("idle_time = 2\n");
  Client user(Port);
  user.Type("OK1ABC-7\r");
  int64_t started = NowMs();
  EXPECT_EQ(user.ReadToEnd(), kGreeting + kPrompt + "No input for 2 seconds: disconnected.\r\n");
  EXPECT_TRUE(user.Closed);
  EXPECT_GE(NowMs() - started, 1900);
}

TEST_F(Node, KalendoIsNotThereForAUser) {
  std::vector<std::string> noClock;
  std::string why = testsupport::KeepOffTheClock(noClock);
  if (!why.empty()) GTEST_SKIP() << why;
  Listen();
  Client user(Port);
  user.Type("OK1ABC-7\r");
  user.ReadUntil(kPrompt);
  user.Type("KALENDO 25/12/26\r");
  EXPECT_EQ(user.ReadUntil(kPrompt), "Unknown command. Type HELP for the commands.\r\n" + kPrompt);
  user.Type("B\r");
  user.ReadToEnd();
  EXPECT_NE(Log().find("teldanode: OK1ABC-7 KALENDO not offered\n"), std::string::npos) << Log();
}

// A script is started through the descriptor of the file that was judged,
// which its interpreter reads it by ($0): that one descriptor is its own.
TEST_F(Node, AProgramGetsOnlyItsArgumentsItsEnvironmentAndThreeDescriptors) {
  FakeProgram("derarade",
              "printf '%s|' \"$(readlink \"$0\")\" \"$@\"; printf '\\r\\n'; pwd; /usr/bin/env | LC_ALL=C sort\n"
              "readlink /proc/self/fd/0; /bin/ls /proc/self/fd | grep -vx \"${0##*/}\"\n");
  Listen("program_dir = " + (Dir / "bin") + "\n");
  Client user(Port);
  user.Type("OK1ABC-7\r");
  user.ReadUntil(kPrompt);
  user.Type("DERARADE a*b $HOME `x`\r");
  EXPECT_EQ(user.ReadUntil(kPrompt), Dir / "bin/derarade" + "|OK1ABC-7|0|0|0|a*b|$HOME|`x`|\r\n" + HostDirectory() +
                                         "\n" + "DOSDRIVE_C=" + (Dir / "host") + "\nNOVAL=C:\\NOVAL\nPWD=" +
                                         HostDirectory() + "\nTZ=CET-1\n" + "/dev/null\n0\n1\n2\n3\n" + kPrompt);
}

TEST_F(Node, AFaultyConfigurationGivesThePeerNothing) {
  Listen("host_dir = " + Dir.Path() + "\n");
  Client user(Port);
  user.Type("OK1ABC-7\r");
  EXPECT_EQ(user.ReadToEnd(), "");
  EXPECT_TRUE(user.Closed);
  EXPECT_NE(Log().find("teldanode: " + (Dir / "node.conf") + ":9: \"host_dir\" is given twice\n"), std::string::npos)
      << Log();
}

// A peer that has closed the connection is known to be gone when the
// answer meets its reset.
TEST_F(Node, APeerThatVanishesMidAnswer) {
  FakeProgram("noval", "echo $$ > pid.txt; printf 'first\\r\\n'; while :; do sleep 0.1; printf 'more\\r\\n'; done\n");
  Listen("program_dir = " + (Dir / "bin") + "\n");
  Client user(Port);
  user.Type("OK1ABC-7\r");
  user.ReadUntil(kPrompt);
  user.Type("NOVAL 7\r");
  EXPECT_EQ(user.ReadUntil("first\r\n"), "first\r\n");
  user.Leave();
  EXPECT_TRUE(GoneSoon("host/TELDA/pid.txt"));
  for (int64_t deadline = NowMs() + 5000; NowMs() < deadline && Log().find("disconnected") == std::string::npos;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(Log().find("teldanode: OK1ABC-7 NOVAL killed, the peer left, "), std::string::npos) << Log();
  EXPECT_NE(Log().find("teldanode: OK1ABC-7 disconnected: the peer left\n"), std::string::npos) << Log();
}

TEST_F(Node, APeerThatNeverReadsWhileAProgramFloods) {
  FakeProgram("noval", "echo $$ > pid.txt; exec /usr/bin/yes 'a line of a long answer'\n");
  Listen("program_dir = " + (Dir / "bin") + "\nidle_time = 2\nrun_time = 60\n");
  Client user(Port);
  user.Type("OK1ABC-7\r");
  user.ReadUntil(kPrompt);
  int64_t started = NowMs();
  user.Type("NOVAL 7\r");
  // Nothing is read any more: the node gives up on the peer after the idle
  // time, ends the program, and exits.
  while (NowMs() - started < 20000 && Log().find("disconnected") == std::string::npos)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_LT(NowMs() - started, 8000);
  EXPECT_TRUE(GoneSoon("host/TELDA/pid.txt"));
  EXPECT_NE(Log().find("teldanode: OK1ABC-7 NOVAL killed, the peer did not read, "), std::string::npos) << Log();
  EXPECT_NE(Log().find("teldanode: OK1ABC-7 disconnected: the peer did not read\n"), std::string::npos) << Log();
}

TEST_F(Node, AProgramPastItsRunTimeIsKilled) {
  FakeProgram("temax", "echo $$ > pid.txt; printf 'half'; exec sleep 30\n");
  Listen("program_dir = " + (Dir / "bin") + "\nrun_time = 2\n");
  Client user(Port);
  user.Type("OK1ABC-7\r");
  user.ReadUntil(kPrompt);
  user.Type("TEMAX\r");
  EXPECT_EQ(user.ReadUntil(kPrompt), "half\r\nTEMAX ran longer than 2 seconds and was stopped.\r\n" + kPrompt);
  EXPECT_TRUE(GoneSoon("host/TELDA/pid.txt"));
  user.Type("BYE\r");
  EXPECT_EQ(user.ReadToEnd(), "73, OK1ABC-7. Goodbye.\r\n");
}

// The peer's bytes in each mode of node.conf, sent at once and followed by
// a half-close, and every byte that comes back. The programs are the real
// noval and a derarade that shows its arguments and writes a byte 255.
class NodeModes : public Node {
 protected:
  void SetUp() override {
    Node::SetUp();
    if (IsSkipped()) return;
    Dir.MakeDir("bin");
    for (const char* program : {"noval", "temax"})
      ASSERT_EQ(symlink(testsupport::ProgramPath(program).c_str(), (Dir / "bin/" + program).c_str()), 0);
    FakeProgram("derarade", "printf '%s|' \"$@\"; printf '\\377\\r\\n'\n");
  }

  std::string Exchange(const std::string& mode, const std::string& typed) {
    Listen("program_dir = " + (Dir / "bin") + "\n" + mode);
    Client user(Port);
    user.Paste(typed);
    user.HalfClose();
    std::string got = user.ReadToEnd();
    EXPECT_TRUE(user.Closed) << typed;
    StopListening();
    return got;
  }

  // Code page 437 as UTF-8, by the system's own converter.
  static std::string Utf8(const std::string& cp437) {
    ProcessOptions options;
    options.Args = {"-f", "CP437", "-t", "UTF-8"};
    options.Stdin = cp437;
    return RunProcess("/usr/bin/iconv", options).Out;
  }

  // What a CR LF terminal shows as one line end: a run of CRs, and an LF
  // after it.
  static std::string CarriageReturns(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      out += text[i];
      if (text[i] != '\r') continue;
      while (i + 1 < text.size() && text[i + 1] == '\r') ++i;
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
  }
};

const std::string kHelp =
    "Commands of OK0NOD:\r\n"
    "NOVAL [days]          files new in the catalogue in the last days\r\n"
    "TEMAX [topic words]   your global topics for LE\r\n"
    "DERARADE callsign     what the user database holds about a callsign\r\n"
    "HELP, H, ?            this list\r\n"
    "BYE, B, QUIT, Q       end the session\r\n";
const std::string kBye = "73, OK1ABC-7. Goodbye.\r\n";

TEST_F(NodeModes, WhatComesBackForWhatIsTyped) {
  using namespace std::string_literals;
  const std::string noval = Direct("noval", "OK1ABC-7", {"7"});
  ASSERT_NE(noval.find('\xc4'), std::string::npos);    // it draws boxes
  ASSERT_NE(noval.find("\r\r\n"), std::string::npos);  // and ends a line with CR CR LF
  const std::string words = "OK1ABC-7|0|0|0|";
  const std::string start = kGreeting + kPrompt;
  // Telnet before the callsign: DO ECHO, WILL SUPPRESS-GO-AHEAD, the
  // terminal type's subnegotiation; then AYT and IP before commands, CR NUL.
  const std::string negotiation = "\xff\xfd\x01\xff\xfb\x03\xff\xfa\x18\x00xterm\xff\xf0"s;
  const std::string refusals = "\xff\xfc\x01\xff\xfe\x03";
  const struct {
    const char* Name;
    std::string Mode;
    std::string Typed;
    std::string Expected;
  } cases[] = {
      {"three commands, then the half-close", "", "OK1ABC-7\rNOVAL 7\rHELP\rDERARADE ok1abc\r",
       start + noval + kPrompt + kHelp + kPrompt + words + "ok1abc|\xff\r\n" + kPrompt + kBye},
      {"the last line without its end", "", "OK1ABC-7\r\nH", start + kHelp + kPrompt + kBye},
      {"BS and DEL take back a character", "", "OK1ABC-7\rHELPX\b\rHELQ\x7fP\r\b\bH\rNOVAL\b\x7f\b\x7f\bH\r",
       start + kHelp + kPrompt + kHelp + kPrompt + kHelp + kPrompt + kHelp + kPrompt + kBye},
      {"telnet's commands are no callsign without telnet = yes", "", negotiation + "OK1ABC-7\r\n",
       "Invalid callsign: disconnected.\r\n"},
      {"telnet: negotiation refused, commands taken out, 255 doubled", "telnet = yes\n",
       negotiation + "OK1ABC-7\r\n\xff\xf6help\r\0\xff\xf4NOVAL 7\r\nDERARADE \xff\xff\r\n"s,
       "Callsign: " + refusals + start + kHelp + kPrompt + noval + kPrompt + words + "\xff\xff|\xff\xff\r\n" + kPrompt +
           kBye},
      {"utf-8: the answers shown, the words typed back", "charset = utf-8\n",
       "OK1ABC-7\rNOVAL 7\rDERARADE \xc3\xa9\xe2\x82\xac\xff\xc3\r",
       start + Utf8(noval) + kPrompt + words + "\xc3\xa9?\xc2\xa0\xe2\x94\x9c|\xc2\xa0\r\n" + kPrompt + kBye},
      {"telnet and utf-8: 255 is a character, no command", "telnet = yes\ncharset = utf-8\n",
       "OK1ABC-7\r\nDERARADE \xc3\xbf\r\n", "Callsign: " + start + words + "\xc3\xbf|\xc2\xa0\r\n" + kPrompt + kBye},
      {"cr: every CR LF as CR", "newline = cr\n", "OK1ABC-7\rNOVAL 7\rHELP\r",
       CarriageReturns(start + noval + kPrompt + kHelp + kPrompt + kBye)},
  };
  for (const auto& c : cases) EXPECT_EQ(WithElapsedOf(Exchange(c.Mode, c.Typed), c.Expected), c.Expected) << c.Name;
}

// line_length counts characters as the user typed them: 255 are a line,
// 256 are not, in UTF-8 too.
TEST_F(NodeModes, TheLineLengthExactly) {
  const std::string tooLong = "Line too long (over 255 characters): ignored.\r\n";
  std::string e;
  for (int i = 0; i < 251; ++i) e += "\xc3\xa9";
  const struct {
    std::string Mode;
    std::string Line;
    std::string Answer;
  } cases[] = {
      {"", "HELP" + std::string(251, ' '), kHelp},
      {"", "HELP" + std::string(252, ' '), tooLong},
      {"", "HELP" + std::string(253, ' ') + "\b\b", tooLong},
      {"charset = utf-8\n", "HELP " + e.substr(2), kHelp},
      {"charset = utf-8\n", "HELP " + e, tooLong},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Exchange(c.Mode, "OK1ABC-7\r" + c.Line + "\rH\r"),
              kGreeting + kPrompt + c.Answer + kPrompt + kHelp + kPrompt + kBye)
        << c.Mode << c.Line.size();
}

// A child that leaves the program's process group and keeps its output
// open neither holds the answer nor outlives the run.
TEST_F(Node, NothingThatTheProgramStartedOutlivesIt) {
  FakeProgram("noval",
              "setsid sh -c 'echo $$ > child.txt; exec sleep 30' &\n"
              "sleep 0.3; printf 'done\\r\\n'\n");
  Listen("program_dir = " + (Dir / "bin") + "\nrun_time = 20\n");
  Client user(Port);
  user.Type("OK1ABC-7\r");
  user.ReadUntil(kPrompt);
  int64_t started = NowMs();
  user.Type("NOVAL 7\r");
  EXPECT_EQ(user.ReadUntil(kPrompt), "done\r\n" + kPrompt);
  EXPECT_LT(NowMs() - started, 3000);
  EXPECT_TRUE(GoneSoon("host/TELDA/child.txt"));
  user.Type("BYE\r");
  user.ReadToEnd();
  EXPECT_NE(Log().find("teldanode: OK1ABC-7 NOVAL exit 0, "), std::string::npos) << Log();
}

TEST_F(Node, SigtermDuringARunEndsTheSessionAndTheRun) {
  FakeProgram("temax", "echo $$ > pid.txt; echo $PPID > node.txt; printf 'half\\r\\n'; exec sleep 30\n");
  Listen("program_dir = " + (Dir / "bin") + "\n");
  Client user(Port);
  user.Type("OK1ABC-7\r");
  user.ReadUntil(kPrompt);
  user.Type("TEMAX\r");
  EXPECT_EQ(user.ReadUntil("half\r\n"), "half\r\n");
  ASSERT_EQ(kill(std::stoi(Dir.Read("host/TELDA/node.txt")), SIGTERM), 0);
  EXPECT_EQ(user.ReadToEnd(5000), "Node is shutting down.\r\n");
  EXPECT_TRUE(user.Closed);
  EXPECT_TRUE(GoneSoon("host/TELDA/pid.txt"));
  EXPECT_TRUE(GoneSoon("host/TELDA/node.txt"));
  EXPECT_NE(Log().find("teldanode: OK1ABC-7 TEMAX killed, the node was stopped, "), std::string::npos) << Log();
  EXPECT_NE(Log().find("teldanode: OK1ABC-7 disconnected: stopped by signal 15\n"), std::string::npos) << Log();
}

// Without -a (a socket unit without Accept=yes) the node is started at the
// first connection with the listening socket itself.
TEST_F(Node, AListeningSocketIsRefused) {
  Listen("", false);
  Client user(Port);
  EXPECT_EQ(ExitCodeSoon(), 2);
  EXPECT_EQ(user.ReadToEnd(), "");
  EXPECT_NE(Log().find("\nteldanode: standard input is a listening socket: start teldanode once per connection "
                       "(Accept=yes in the socket unit, -a for systemd-socket-activate)\n"),
            std::string::npos)
      << Log();
}

// Behind inetd or ax25d standard error is the connection: a fault goes to
// syslog, never to the peer.
TEST_F(Node, AFaultBehindInetdGivesThePeerNothing) {
  WriteConfig("bogus_key = 1\n");
  Client user(StartOnConnection(true), true);
  EXPECT_EQ(user.ReadToEnd(), "");
  EXPECT_TRUE(user.Closed);
  EXPECT_EQ(ExitCodeSoon(), 2);
}

// A program starts with every signal at its default and none blocked,
// whatever the node's parent left ignored or blocked.
TEST_F(Node, AProgramGetsTheSignalsAtTheirDefaults) {
  FakeProgram("derarade", "exec grep -E '^Sig(Blk|Ign)' /proc/self/status\n");
  WriteConfig("program_dir = " + (Dir / "bin") + "\n");
  Client user(StartOnConnection(false,
                                [] {
                                  signal(SIGHUP, SIG_IGN);
                                  signal(SIGINT, SIG_IGN);
                                  signal(SIGUSR1, SIG_IGN);
                                  sigset_t blocked;
                                  sigemptyset(&blocked);
                                  sigaddset(&blocked, SIGUSR2);
                                  sigaddset(&blocked, SIGQUIT);
                                  sigprocmask(SIG_BLOCK, &blocked, nullptr);
                                }),
              true);
  user.Paste("OK1ABC-7\rDERARADE\r");
  user.HalfClose();
  EXPECT_EQ(user.ReadToEnd(), "Welcome to OK0NOD, OK1ABC-7. Commands: DERARADE, HELP, BYE.\r\n" + kPrompt +
                                  "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n" + kPrompt + kBye);
}

// KALENDO that the node's user may not execute is not offered to a sysop;
// a STATRUN that others may change is not started.
TEST_F(Node, OnlyWhatCanRunIsOfferedAndOnlyWhatIsTrustedStarts) {
  FakeProgram("kalendo", "echo never\n");
  chmod((Dir / "bin/kalendo").c_str(), 0644);
  FakeProgram("statrun", "echo never\n");
  chmod((Dir / "bin/statrun").c_str(), 0757);
  Listen("program_dir = " + (Dir / "bin") + "\nlogin = none\n");
  Client user(Port);
  user.Paste("OK1SYS\rKALENDO\rSTATRUN\r");
  user.HalfClose();
  EXPECT_EQ(user.ReadToEnd(), "Welcome to OK0NOD, OK1SYS. Commands: STATRUN, HELP, BYE.\r\n" + kPrompt +
                                  "Unknown command. Type HELP for the commands.\r\n" + kPrompt +
                                  "STATRUN is not available at the moment.\r\n" + kPrompt + "73, OK1SYS. Goodbye.\r\n");
  EXPECT_NE(Log().find("teldanode: OK1SYS KALENDO not offered: " + (Dir / "bin/kalendo") + ": Permission denied\n"),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find("teldanode: OK1SYS STATRUN not started: " + (Dir / "bin/statrun") +
                       " or its folder is writable by group or others, or has another owner\n"),
            std::string::npos)
      << Log();
}

// A configuration that is not a regular file is refused on its open
// descriptor: a FIFO without a writer is never waited on, a device never
// read to its end.
TEST(NodeStart, TheConfigurationMustBeARegularFile) {
  HostDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo.conf").c_str(), 0644), 0);
  dir.MakeDir("dir.conf");
  ASSERT_EQ(symlink((dir / "fifo.conf").c_str(), (dir / "link.conf").c_str()), 0);
  for (const std::string& path : {dir / "fifo.conf", dir / "dir.conf", dir / "link.conf", std::string("/dev/zero")}) {
    ProcessOptions options;
    options.Args = {"-c", path, "OK1ABC"};
    options.TimeLimitSeconds = 10;
    testsupport::RunResult run = RunProcess(testsupport::ProgramPath("teldanode"), options);
    EXPECT_EQ(run.ExitCode, 2) << path;
    EXPECT_EQ(run.Out, "") << path;
    EXPECT_EQ(run.Err, "teldanode: " + path + ": not a regular file\n");
    EXPECT_FALSE(run.Killed) << path;
  }
}

// A configuration that someone else could have written is refused; a link
// that someone trusted made is followed.
TEST(NodeStart, TheConfigurationMustBeTrusted) {
  HostDir dir;
  const std::string untrusted =
      ": not trusted: it or its folder is writable by group or others, or has another owner\n";
  dir.MakeDir("open");
  dir.MakeDir("safe");
  dir.Write("open/node.conf", "host_dir = /\n");
  dir.Write("safe/node.conf", "host_dir = /\n");
  dir.Write("safe/writable.conf", "host_dir = /\n");
  ASSERT_EQ(chmod((dir / "open").c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir / "safe").c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir / "safe/node.conf").c_str(), 0644), 0);
  ASSERT_EQ(chmod((dir / "safe/writable.conf").c_str(), 0664), 0);
  ASSERT_EQ(symlink((dir / "safe/node.conf").c_str(), (dir / "safe/link.conf").c_str()), 0);
  ASSERT_EQ(symlink((dir / "safe/writable.conf").c_str(), (dir / "safe/link-to-writable.conf").c_str()), 0);
  ASSERT_EQ(symlink((dir / "open/node.conf").c_str(), (dir / "safe/link-to-open.conf").c_str()), 0);
  const struct {
    std::string File;
    int ExitCode;
    std::string Err;
  } cases[] = {
      {"safe/node.conf", 0, ""},
      {"safe/link.conf", 0, ""},
      {"open/node.conf", 2, "teldanode: " + (dir / "open/node.conf") + untrusted},
      {"safe/writable.conf", 2, "teldanode: " + (dir / "safe/writable.conf") + untrusted},
      {"safe/link-to-writable.conf", 2, "teldanode: " + (dir / "safe/link-to-writable.conf") + untrusted},
      {"safe/link-to-open.conf", 2, "teldanode: " + (dir / "safe/link-to-open.conf") + untrusted},
  };
  for (const auto& c : cases) {
    ProcessOptions options;
    options.Args = {"-c", dir / c.File, "OK1ABC"};
    options.TimeLimitSeconds = 10;
    testsupport::RunResult run = RunProcess(testsupport::ProgramPath("teldanode"), options);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << c.File;
    EXPECT_EQ(run.Err.substr(0, run.ExitCode == 0 ? 0 : std::string::npos), c.Err) << c.File;
  }
}

TEST(NodeStart, HelpAndVersion) {
  for (const char* option : {"--help", "--version"}) {
    ProcessOptions options;
    options.Args = {option};
    testsupport::RunResult run = RunProcess(testsupport::ProgramPath("teldanode"), options);
    EXPECT_EQ(run.ExitCode, 0) << option;
    EXPECT_EQ(run.Err, "") << option;
    EXPECT_EQ(run.Out.substr(0, 10), option[2] == 'h' ? "usage: tel" : "teldanode ") << option;
  }
}

// ---- a typed callsign, proven by a password ----

// "sysop secret", as mkpasswd -m sha-512 makes it.
const std::string kSysopHash =
    "$6$saltsaltsalt$XdbAPUW5Xf0gM/bYs/4SFoUDoKElo/MYTSUyhTDTWaN0Nj5.s3vPIZcD0RHhCAONFN/Pfe50mi2DbCJEiI6KH0";
const std::string kSysopGreeting =
    "Welcome to OK0NOD, OK1SYS. Commands: NOVAL, TEMAX, DERARADE, KALENDO, STATRUN, HELP, BYE.\r\n";
const std::string kUserGreeting = "Welcome to OK0NOD, OK1SYS. Commands: NOVAL, TEMAX, DERARADE, HELP, BYE.\r\n";

// The sysop's callsign typed over TCP, with the passwords file in each
// state, and what the peer and the log get.
TEST_F(Node, ATypedSysopIsOneOnlyWithItsPassword) {
  using namespace std::string_literals;
  const std::string willEcho = "\xff\xfb\x01", wontEcho = "\xff\xfc\x01";
  const struct {
    const char* Name;
    std::string Extra;  // settings
    unsigned Mode;      // of the passwords file
    std::string Typed;
    std::string Expected;
    std::string Logged;
  } cases[] = {
      {"right", "", 0600, "OK1SYS\rsysop secret\r", "Password:" + kSysopGreeting + kPrompt + "73, OK1SYS. Goodbye.\r\n",
       ": password accepted\n"},
      {"wrong, then right with CR LF", "", 0600, "OK1SYS\rsysop\rsysop secret\r\n",
       "Password:Password:" + kSysopGreeting + kPrompt + "73, OK1SYS. Goodbye.\r\n", ": wrong password (1 of 3)\n"},
      {"telnet: not shown", "telnet = yes\n", 0600, "OK1SYS\r\n\xff\xfd\x01sysop secret\r\n\xff\xfe\x01"s,
       "Callsign: " + willEcho + "Password:" + wontEcho + "\r\n" + kSysopGreeting + kPrompt +
           "73, OK1SYS. Goodbye.\r\n",
       ": password accepted\n"},
      {"a file that others can read", "", 0644, "OK1SYS\rKALENDO\r",
       kUserGreeting + kPrompt + "Unknown command. Type HELP for the commands.\r\n" + kPrompt +
           "73, OK1SYS. Goodbye.\r\n",
       "passwords: not private: it must be owned by root or the node's user and readable by no one else\n"},
      {"no file (its line commented out)", "#", 0600, "OK1SYS\rKALENDO\r",
       kUserGreeting + kPrompt + "Unknown command. Type HELP for the commands.\r\n" + kPrompt +
           "73, OK1SYS. Goodbye.\r\n",
       ": no usable passwords file: served as an ordinary user\n"},
  };
  for (const auto& c : cases) {
    Dir.Write("passwords", "OK1SYS:" + kSysopHash + "\n");
    ASSERT_EQ(chmod((Dir / "passwords").c_str(), c.Mode), 0);
    Listen(c.Extra + "passwords = " + (Dir / "passwords") + "\n");
    Client user(Port);
    user.Paste(c.Typed);
    user.HalfClose();
    EXPECT_EQ(user.ReadToEnd(), c.Expected) << c.Name;
    StopListening();
    EXPECT_NE(Log().find(c.Logged), std::string::npos) << c.Name << Log();
    EXPECT_EQ(Log().find("secret"), std::string::npos) << c.Name << Log();
  }
  EXPECT_NE(Log().find("teldanode: OK1SYS from 127.0.0.1:"), std::string::npos) << Log();
}

// ---- what the node is given at its start ----

// A launcher that leaves SIGCHLD ignored would have the kernel reap the
// programs unseen: each run would look killed, or wait for its limit.
TEST_F(Node, ManySessionsAtOnceWithSigchldIgnoredAtTheStart) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is not installed";
  Listen("", true, true);
  const std::string noval = Direct("noval", "OK1ABC-7", {"7"});
  std::vector<std::unique_ptr<Client>> users;
  for (int i = 0; i < 20; ++i) {
    users.push_back(std::make_unique<Client>(Port));
    users.back()->Paste("OK1ABC-7\rNOVAL 7\r");
    users.back()->HalfClose();
  }
  int64_t started = NowMs();
  for (auto& user : users)
    EXPECT_EQ(WithElapsedOf(user->ReadToEnd(), noval), kGreeting + kPrompt + noval + kPrompt + kBye);
  EXPECT_LT(NowMs() - started, 20000);
  std::string log = Log();
  size_t runs = 0;
  for (size_t at = 0; (at = log.find("teldanode: OK1ABC-7 NOVAL exit 0, ", at)) != std::string::npos; ++at) ++runs;
  EXPECT_EQ(runs, 20u) << log;
}

// Started by hand at a terminal, the node shows a fault of its start
// there, though standard error is standard input's terminal.
TEST(NodeStart, AFaultAtATerminalIsShownThere) {
  const struct {
    std::vector<std::string> Args;
    std::string Shown;
  } cases[] = {
      {{"-x"}, "teldanode: usage: teldanode [-c FILE] [CALLSIGN]\r\n"},
      {{"-c", "/nonexistent/node.conf"}, "teldanode: /nonexistent/node.conf: No such file or directory\r\n"},
  };
  for (const auto& c : cases) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) GTEST_SKIP() << "no pseudo-terminal";
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    std::string node = testsupport::ProgramPath("teldanode");
    std::vector<const char*> argv = {node.c_str()};
    for (const std::string& arg : c.Args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
      setsid();
      int terminal = open(slave.c_str(), O_RDWR);
      for (int fd = 0; fd < 3; ++fd) dup2(terminal, fd);
      execv(node.c_str(), const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    // What the terminal shows, until the node has exited and its side is
    // closed.
    std::string shown;
    for (int64_t deadline = NowMs() + 10000; NowMs() < deadline;) {
      struct pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[512];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      shown.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    EXPECT_EQ(shown, c.Shown) << c.Args[0];
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.Args[0];
  }
}

}  // namespace
