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
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support.h"

namespace {

using testsupport::HostDir;
using testsupport::ProcessOptions;
using testsupport::RunProcess;

// Both the access check in SetUp and the execl in Listen use this absolute path, as execl does not
// search PATH.
const char* const kSocketActivate = "/usr/bin/systemd-socket-activate";
// Holds the name that Listen writes into node.conf. The tests take its arrival as the end of an
// answer, so the two must change together.
const std::string kPrompt = "OK0NOD>\r\n";

// Milliseconds on the monotonic clock, which setting the system time does not move, so deadlines
// hold. 2 s and 500000000 ns give 2500.
int64_t NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A free loopback port: bound and given back at once.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0 in the zeroed address, which asks the kernel to choose a free one;
  // getsockname then reads the choice back, in network byte order.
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
    // Listen returns right after its fork, when nothing may be listening yet, so a refused connect
    // is tried again every 20 ms for up to 5 seconds. Each try takes a new socket, since a socket
    // whose connect failed is not portably usable again.
    for (int64_t deadline = NowMs() + 5000; NowMs() < deadline;) {
      Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      struct sockaddr_in address = {};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return;
      close(Fd);
      // Marks the client as unconnected, so that the destructor does not close the same number
      // twice.
      Fd = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the node does not listen";
  }
  ~Client() { Leave(); }

  // Types the text a character at a time, as a user at a keyboard.
  void Type(const std::string& text) {
    for (char c : text) {
      // The node may close the connection while the user still types, as after a bad callsign.
      // MSG_NOSIGNAL turns the SIGPIPE that would end the whole test process into an error, and
      // typing stops.
      if (send(Fd, &c, 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Sends the text at once, as a terminal sends a pasted line.
  void Paste(const std::string& text) { send(Fd, text.data(), text.size(), MSG_NOSIGNAL); }

  // What arrives until it ends with the suffix, the connection ends, or
  // the time is up; Closed tells which.
  std::string ReadUntil(const std::string& suffix, int timeoutMs = 10000) {
    std::string got;
    for (int64_t deadline = NowMs() + timeoutMs; NowMs() < deadline;) {
      // Only the end of everything received so far is compared. Bytes that arrive after the suffix
      // in the same read keep the loop going and show up in the result, so surplus output fails
      // the caller's comparison.
      if (got.size() >= suffix.size() && got.compare(got.size() - suffix.size(), suffix.size(), suffix) == 0) break;
      struct pollfd p = {Fd, POLLIN, 0};
      // A timeout or an interrupted poll goes back to the loop condition, which decides whether
      // time is left.
      if (poll(&p, 1, static_cast<int>(deadline - NowMs())) <= 0) continue;
      char buffer[4096];
      ssize_t n = recv(Fd, buffer, sizeof buffer, 0);
      // Zero is an orderly close and a negative result an error such as a reset; both count as the
      // end of the connection. When the time runs out instead, Closed stays false.
      if (n <= 0) {
        Closed = true;
        break;
      }
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  // The suffix begins with a NUL byte, which the expected answers do not contain, so only the
  // close or the timeout ends the read. The byte is built apart because a literal converted to a
  // string would stop at it.
  std::string ReadToEnd(int timeoutMs = 10000) { return ReadUntil(std::string(1, '\0') + "never", timeoutMs); }

  // May be called more than once: a test can leave early and the destructor then does nothing.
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
    // A skip here leaves the test body unrun, but TearDown still runs, with Listener at -1.
    if (access(kSocketActivate, X_OK) != 0) GTEST_SKIP() << "systemd-socket-activate is not installed";
    ProcessOptions options;
    options.Args = {Dir / "host"};
    testsupport::RunResult made = RunProcess(testsupport::ProgramPath("make_sample_host"), options);
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
  }

  void TearDown() override {
    // Listener is -1 when Listen was not called or its fork failed, and kill with -1 would signal
    // every process this user may signal. The wait reaps the listener before Dir is destroyed.
    if (Listener > 0) {
      kill(Listener, SIGTERM);
      int status;
      waitpid(Listener, &status, 0);
    }
  }

  // The host_dir of the configuration and the working directory of the programs, so a script that
  // writes pid.txt leaves it at host/TELDA/pid.txt under Dir.
  std::string HostDirectory() const { return Dir / "host/TELDA"; }

  // Starts the node with these lines after the sample host's.
  void Listen(const std::string& extra = "") {
    Dir.Write("node.conf", "# the sample host\n"
                           "name = OK0NOD\n"
                           "host_dir = " + HostDirectory() + "\n"
                           "DOSDRIVE_C = " + (Dir / "host") + "\n"
                           "NOVAL = C:\\NOVAL\n"
                           "TZ = CET-1\n"
                           "sysops = OK1SYS\n"
                           "log = stderr\n" + extra);
    Port = FreePort();
    std::string address = "127.0.0.1:" + std::to_string(Port);
    // All strings are built before the fork; the child then only makes system calls until it
    // becomes the listener.
    std::string node = testsupport::ProgramPath("teldanode");
    std::string config = Dir / "node.conf";
    std::string log = Dir / "node.log";
    Listener = fork();
    if (Listener == 0) {
      // Standard error goes to node.log, which Log reads; with "log = stderr" the node's own
      // messages land there too. Input and output become /dev/null, apart from the test's own.
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 2);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      execl(kSocketActivate, kSocketActivate, "-l", address.c_str(), "--inetd", "-a", node.c_str(), "-c",
            config.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit skips the exit handlers and buffered output that the
      // child inherited from the test process.
      _exit(127);
    }
  }

  // The program's own answer to the request, started as the host does.
  std::string Direct(const std::string& program, const std::string& callsign, const std::vector<std::string>& words) {
    ProcessOptions options;
    options.Cwd = HostDirectory();
    // The callsign and three zeros come first, so the user's first word is argument 5: "NOVAL 7"
    // becomes OK1ABC-7 0 0 0 7. This order and the environment below must match what the node
    // passes, or the comparisons fail for reasons unrelated to the answer.
    options.Args = {callsign, "0", "0", "0"};
    options.Args.insert(options.Args.end(), words.begin(), words.end());
    options.Env = {{"DOSDRIVE_C", Dir / "host"}, {"NOVAL", "C:\\NOVAL"}, {"TZ", "CET-1"}};
    return RunProcess(testsupport::ProgramPath(program), options).Out;
  }

  std::string Log() const { return Dir.Read("node.log"); }

  // A program of the node's replaced by a script, in a program directory
  // of its own.
  void FakeProgram(const std::string& name, const std::string& script) {
    // The script is used only if the test also passes program_dir, pointing at this bin directory,
    // to Listen.
    Dir.Write("bin/" + name, "#!/bin/sh\n" + script);
    chmod((Dir / ("bin/" + name)).c_str(), 0755);
  }

  // Whether the process whose number the script wrote to the file is gone,
  // within a few seconds.
  bool GoneSoon(const std::string& pidFile) {
    for (int64_t deadline = NowMs() + 5000; NowMs() < deadline;) {
      std::string text = Dir.Exists(pidFile) ? Dir.Read(pidFile) : "";
      // The shell creates the file before it writes the number, so an empty file is possible and
      // would make stoi throw. Signal 0 only tests for existence; ESRCH means the process has
      // ended and been reaped, since a zombie still counts as existing.
      if (!text.empty() && kill(std::stoi(text), 0) != 0 && errno == ESRCH) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  HostDir Dir;
  int Port = 0;
  pid_t Listener = -1;
};

// Fits only the callsign OK1ABC-7, which is not among the sysops of node.conf; KALENDO and STATRUN
// are not listed.
const std::string kGreeting = "Welcome to OK0NOD, OK1ABC-7. Commands: NOVAL, TEMAX, DERARADE, HELP, BYE.\r\n";

TEST_F(Node, EveryAnswerIsTheProgramsOwn) {
  Listen();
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
    // With an empty expected answer, a node that ran nothing and just prompted again would pass.
    ASSERT_FALSE(expected.empty()) << r.Typed;
    Client user(Port);
    user.Type(std::string(r.Callsign) + "\r");
    std::string greeting = user.ReadUntil(kPrompt);
    // Only the 11 characters of "Welcome to " are compared, because the rest depends on the
    // callsign of the row.
    ASSERT_EQ(greeting.substr(0, 11), "Welcome to ") << r.Typed;
    user.Type(r.Typed + "\r");
    EXPECT_EQ(user.ReadUntil(kPrompt), expected + kPrompt) << r.Typed;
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
  // The three lines end in CR, CR LF and LF, and each must count as one line: an extra prompt for
  // the LF after a CR would spoil the next comparison.
  for (const char* line : {"NOVAL 3\r", "DERARADE OK1ABC\r\n", "TEMAX\n"}) {
    user.Type(line);
    std::string words(line);
    while (words.back() == '\r' || words.back() == '\n') words.pop_back();
    std::string program = words.substr(0, words.find(' '));
    for (char& c : program) c = static_cast<char>(tolower(c));
    std::vector<std::string> rest;
    // All that follows the first blank becomes one argument, which suffices while these lines have
    // at most one: "DERARADE OK1ABC" gives derarade and OK1ABC.
    if (words.find(' ') != std::string::npos) rest.push_back(words.substr(words.find(' ') + 1));
    EXPECT_EQ(user.ReadUntil(kPrompt), Direct(program, "OK1ABC-7", rest) + kPrompt) << line;
  }
}

TEST_F(Node, AnInvalidCallsignEndsTheConnection) {
  Listen();
  // An SSID one above the AX.25 maximum of 15, a text without a digit, a shell metacharacter, and
  // an empty line.
  for (const char* callsign : {"OK1ABC-16\r", "NOCALL\r", "OK1ABC;ls\r", "\r"}) {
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
  // 100006 characters against a limit of 64. One refusal and one prompt must answer them all; a
  // remainder taken as further lines would disturb the DERARADE answer below.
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
  // The clock starts after Type's last 2 ms pause, slightly later than the node's last input, so
  // the bound lies a little under the 2 seconds.
  EXPECT_GE(NowMs() - started, 1900);
}

TEST_F(Node, KalendoIsNotThereForAUser) {
  Listen();
  Client user(Port);
  user.Type("OK1ABC-7\r");
  user.ReadUntil(kPrompt);
  // The same program answers OK1SYS in the first test; here the user gets the reply for an unknown
  // command, and only the log tells that it was not offered.
  user.Type("KALENDO 25/12/26\r");
  EXPECT_EQ(user.ReadUntil(kPrompt), "Unknown command. Type HELP for the commands.\r\n" + kPrompt);
  user.Type("B\r");
  user.ReadToEnd();
  EXPECT_NE(Log().find("teldanode: OK1ABC-7 KALENDO not offered\n"), std::string::npos) << Log();
}

TEST_F(Node, AProgramGetsOnlyItsArgumentsItsEnvironmentAndThreeDescriptors) {
  // printf repeats its format for each argument, so the bars show where one ends and the next
  // begins. The last command lists its own descriptors.
  FakeProgram("derarade",
              "printf '%s|' \"$0\" \"$@\"; printf '\\r\\n'; pwd; /usr/bin/env | LC_ALL=C sort\n"
              "readlink /proc/self/fd/0; exec /bin/ls /proc/self/fd\n");
  Listen("program_dir = " + (Dir / "bin") + "\n");
  Client user(Port);
  user.Type("OK1ABC-7\r");
  user.ReadUntil(kPrompt);
  // The star, the dollar sign and the backquotes must arrive literally, which shows that no shell
  // expands the line.
  user.Type("DERARADE a*b $HOME `x`\r");
  // PWD is set by the script's shell, not by the node. Descriptor 3 is the one ls opens to read
  // the directory, so the program itself was given 0, 1 and 2.
  EXPECT_EQ(user.ReadUntil(kPrompt),
            Dir / "bin/derarade" + "|OK1ABC-7|0|0|0|a*b|$HOME|`x`|\r\n" + HostDirectory() + "\n" +
                "DOSDRIVE_C=" + (Dir / "host") + "\nNOVAL=C:\\NOVAL\nPWD=" + HostDirectory() + "\nTZ=CET-1\n" +
                "/dev/null\n0\n1\n2\n3\n" + kPrompt);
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

TEST_F(Node, APeerThatVanishesMidAnswer) {
  // exec keeps the process number, so pid.txt names the sleep itself and GoneSoon watches the
  // right process.
  FakeProgram("noval", "echo $$ > pid.txt; printf 'first\\r\\n'; exec sleep 30\n");
  Listen("program_dir = " + (Dir / "bin") + "\n");
  Client user(Port);
  user.Type("OK1ABC-7\r");
  user.ReadUntil(kPrompt);
  user.Type("NOVAL 7\r");
  EXPECT_EQ(user.ReadUntil("first\r\n"), "first\r\n");
  user.Leave();
  EXPECT_TRUE(GoneSoon("host/TELDA/pid.txt"));
  // The node writes its last line in its own time, so the log is polled for it before the checks.
  for (int64_t deadline = NowMs() + 5000; NowMs() < deadline && Log().find("disconnected") == std::string::npos;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(Log().find("teldanode: OK1ABC-7 NOVAL killed, the peer left, "), std::string::npos) << Log();
  EXPECT_NE(Log().find("teldanode: OK1ABC-7 disconnected: the peer left\n"), std::string::npos) << Log();
}

TEST_F(Node, APeerThatNeverReadsWhileAProgramFloods) {
  FakeProgram("noval", "echo $$ > pid.txt; exec /usr/bin/yes 'a line of a long answer'\n");
  // The run time of 60 seconds is far beyond the test's limits, so it must be the idle time of 2
  // seconds that ends the flood.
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
  // Allows 2 seconds of idle time plus slack, well short of the run time.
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
  // The program's "half" has no line end, so the node must add one before its message. The session
  // then goes on, as the BYE below shows.
  EXPECT_EQ(user.ReadUntil(kPrompt), "half\r\nTEMAX ran longer than 2 seconds and was stopped.\r\n" + kPrompt);
  EXPECT_TRUE(GoneSoon("host/TELDA/pid.txt"));
  user.Type("BYE\r");
  EXPECT_EQ(user.ReadToEnd(), "73, OK1ABC-7. Goodbye.\r\n");
}

// A configuration that is not a regular file is refused on its open
// descriptor: a FIFO without a writer is never waited on, a device never
// read to its end.
TEST(NodeStart, TheConfigurationMustBeARegularFile) {
  HostDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo.conf").c_str(), 0644), 0);
  dir.MakeDir("dir.conf");
  ASSERT_EQ(symlink((dir / "fifo.conf").c_str(), (dir / "link.conf").c_str()), 0);
  // The link leads to the FIFO, so the type of its target counts. /dev/zero opens at once but has
  // no end.
  for (std::string path : {dir / "fifo.conf", dir / "dir.conf", dir / "link.conf", std::string("/dev/zero")}) {
    ProcessOptions options;
    options.Args = {"-c", path, "OK1ABC"};
    // A node that waited on the FIFO or kept reading the device would be stopped here and reported
    // through Killed.
    options.TimeLimitSeconds = 10;
    testsupport::RunResult run = RunProcess(testsupport::ProgramPath("teldanode"), options);
    EXPECT_EQ(run.ExitCode, 2) << path;
    EXPECT_EQ(run.Out, "") << path;
    EXPECT_EQ(run.Err, "teldanode: " + path + ": not a regular file\n");
    EXPECT_FALSE(run.Killed) << path;
  }
}

}  // namespace
