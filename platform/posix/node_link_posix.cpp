// SPDX-License-Identifier: MIT
// The node's connection on a Linux system: standard input and output are
// the peer (a socket from ax25d, inetd or systemd, or a pipe), the program
// runs with pipes for its output and error, and poll waits on all of them.
// The node is the subreaper of everything a program starts, so that what
// is left of a run comes back to it to be killed.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "platform/node_link.h"
#include "platform/posix/posix_io.h"
#include "platform/program_trust.h"

namespace platform {

namespace {

// SIGTERM, SIGHUP and SIGINT are blocked but while the node waits, and
// then only noted: the session ends as it would for any other reason.
volatile sig_atomic_t StopSignalNumber = 0;
sigset_t WaitMask;  // the mask while waiting: the stop signals let through

void NoteStop(int signal) { StopSignalNumber = signal; }

// poll with the stop signals let through; -1 with EINTR when one came.
int WaitPoll(struct pollfd* fds, nfds_t count, int64_t ms) {
  if (StopSignalNumber != 0) {
    errno = EINTR;
    return -1;
  }
  if (ms < 0) ms = 0;
  if (ms > 1000000000) ms = 1000000000;
  struct timespec timeout = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
  return ::ppoll(fds, count, &timeout, &WaitMask);
}

// "teldanode: " and the line, cut at 1000 characters, on standard error.
void WriteErrorLine(std::string_view line) {
  char text[1100];
  int length = line.size() > 1000 ? 1000 : static_cast<int>(line.size());
  int n = snprintf(text, sizeof text, "teldanode: %.*s\n", length, line.data());
  if (n > 0) WriteAll(2, text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
}

int PollTimeout(int64_t ms) {
  if (ms <= 0) return 0;
  return ms > 1000000000 ? 1000000000 : static_cast<int>(ms);
}

void CloseDescriptor(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The node's children, as the kernel lists them; how many fit in pids.
size_t ListChildren(pid_t* pids, size_t size) {
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%d/children", static_cast<int>(::getpid()));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[4096];
  ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  size_t count = 0;
  long number = 0;
  for (ssize_t i = 0; i < n && count < size; ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      number = number * 10 + (text[i] - '0');
    } else {
      if (number > 0) pids[count++] = static_cast<pid_t>(number);
      number = 0;
    }
  }
  return count;
}

// Whether standard error is the connection itself (a socket, as ax25d and
// inetd leave it, or the same file as standard input or output).
bool ErrorIsConnection() {
  struct stat error, other;
  if (::fstat(2, &error) != 0) return false;
  if (S_ISSOCK(error.st_mode)) return true;
  for (int fd : {0, 1})
    if (::fstat(fd, &other) == 0 && other.st_dev == error.st_dev && other.st_ino == error.st_ino) return true;
  return false;
}

void OpenSyslog() { ::openlog("teldanode", LOG_PID | LOG_NDELAY, LOG_DAEMON); }

class PosixNodeLink final : public NodeLink {
 public:
  explicit PosixNodeLink(bool logToStandardError) : LogToStandardError(logToStandardError) {
    // A peer that stops reading must not hold a write past its limit.
    OutputFlags = ::fcntl(1, F_GETFL);
    if (OutputFlags >= 0) ::fcntl(1, F_SETFL, OutputFlags | O_NONBLOCK);
    // The session gathers what it sends: on TCP it leaves at once, not
    // after the peer's delayed acknowledgement. Other sockets refuse it.
    int on = 1;
    ::setsockopt(1, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    if (!LogToStandardError) OpenSyslog();
  }

  // The last answer must reach the peer: a socket closed with unread input
  // is reset, and the reset can overtake what was sent. So the sending side
  // is shut first and the peer's remaining input read away, for a moment.
  void Close() {
    if (Child > 0) EndProgram();
    if (OutputFlags >= 0) ::fcntl(1, F_SETFL, OutputFlags);
    if (PeerIsGone || ::shutdown(1, SHUT_WR) != 0) return;
    int64_t deadline = MonotonicMilliseconds() + 2000;
    char discard[4096];
    for (size_t total = 0; total < (1 << 20);) {
      struct pollfd peer = {0, POLLIN, 0};
      int64_t left = deadline - MonotonicMilliseconds();
      if (left <= 0 || ::poll(&peer, 1, PollTimeout(left)) <= 0) return;
      ssize_t n = ::read(0, discard, sizeof discard);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return;
      total += static_cast<size_t>(n);
    }
  }

  LinkWait Wait(char* buffer, size_t size, size_t peerLimit, int64_t timeoutMs) override {
    int64_t deadline = MonotonicMilliseconds() + timeoutMs;
    for (;;) {
      if (StopSignalNumber != 0) return {LinkEvent::Stopped, 0};
      if (Child > 0 && Exited && OutputFd < 0 && ErrorFd < 0) return {LinkEvent::ProgramEnded, 0};
      bool reading = peerLimit > 0 && !InputEnded;
      struct pollfd fds[5];
      // The peer's input, while it is read; the connection's failure (an
      // error or a hang-up of both directions, as after a reset) always. A
      // half-close is no failure: the peer may still read.
      fds[0] = {reading ? 0 : -1, POLLIN, 0};
      fds[1] = {1, 0, 0};
      int count = 2;
      int outputAt = -1, errorAt = -1, exitAt = -1;
      if (OutputFd >= 0) {
        outputAt = count;
        fds[count++] = {OutputFd, POLLIN, 0};
      }
      if (ErrorFd >= 0) {
        errorAt = count;
        fds[count++] = {ErrorFd, POLLIN, 0};
      }
      if (Child > 0 && !Exited && ExitFd >= 0) {
        exitAt = count;
        fds[count++] = {ExitFd, POLLIN, 0};
      }
      int64_t left = deadline - MonotonicMilliseconds();
      // Without a descriptor for the child's exit it is looked at often.
      int64_t wait = left;
      if (Child > 0 && !Exited && ExitFd < 0 && wait > 20) wait = 20;
      int ready = WaitPoll(fds, static_cast<nfds_t>(count), wait);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return Gone();
      if (Child > 0 && !Exited && ExitFd < 0) CheckExited();
      if (ready == 0) {
        if (MonotonicMilliseconds() >= deadline) return {LinkEvent::TimedOut, 0};
        continue;
      }

      if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return Gone();
      if (fds[0].revents & POLLNVAL) return Gone();
      if (reading && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t n = ::read(0, buffer, peerLimit < size ? peerLimit : size);
        if (n > 0) return {LinkEvent::PeerInput, static_cast<size_t>(n)};
        if (n == 0) {
          InputEnded = true;
          return {LinkEvent::InputEnded, 0};
        }
        if (errno != EINTR && errno != EAGAIN) return Gone();
      }

      if (exitAt >= 0 && fds[exitAt].revents != 0) MarkExited();
      if (errorAt >= 0 && fds[errorAt].revents != 0) ReadErrors();
      if (outputAt >= 0 && fds[outputAt].revents != 0) {
        ssize_t n = ::read(OutputFd, buffer, size);
        if (n > 0) return {LinkEvent::ProgramOutput, static_cast<size_t>(n)};
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) CloseDescriptor(OutputFd);
      }
    }
  }

  SendResult Send(const char* data, size_t size, int64_t timeoutMs) override {
    if (PeerIsGone) return SendResult::PeerGone;
    int64_t deadline = MonotonicMilliseconds() + timeoutMs;
    while (size > 0) {
      ssize_t n = ::write(1, data, size);
      if (n > 0) {
        data += n;
        size -= static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) {
        PeerIsGone = true;
        return SendResult::PeerGone;
      }
      struct pollfd out = {1, POLLOUT, 0};
      int64_t now = MonotonicMilliseconds();
      // Once the node is stopping, what is still to say has a moment.
      bool stopping = StopSignalNumber != 0;
      if (stopping && StopDeadline == 0) StopDeadline = now + 2000;
      if (stopping && StopDeadline < deadline) deadline = StopDeadline;
      int64_t left = deadline - now;
      if (left <= 0) return stopping ? SendResult::Stopped : SendResult::TimedOut;
      int ready = stopping ? ::poll(&out, 1, PollTimeout(left)) : WaitPoll(&out, 1, left);
      if (ready < 0 && errno == EINTR) continue;
      if (ready > 0 && (out.revents & (POLLERR | POLLHUP | POLLNVAL))) {
        PeerIsGone = true;
        return SendResult::PeerGone;
      }
    }
    return SendResult::Sent;
  }

  int CanExecute(const char* path) override {
    const char* name;
    if (int error = ProgramFolder(path, name)) return error;
    return ::faccessat(FolderFd, name, X_OK, AT_EACCESS) == 0 ? 0 : errno;
  }

  // The program is judged on a descriptor of its own, which Start then
  // starts: no name is looked up again once it is judged.
  int CheckTrusted(const char* path) override {
    CloseDescriptor(JudgedFd);
    const char* name;
    if (int error = ProgramFolder(path, name)) return error;
    intptr_t fd;
    if (int error = OpenTrustedEntry(FolderFd, name, fd)) return error == EINVAL ? EACCES : error;
    if (strlen(path) >= sizeof JudgedPath) {
      ::close(static_cast<int>(fd));
      return ENAMETOOLONG;
    }
    JudgedFd = static_cast<int>(fd);
    memcpy(JudgedPath, path, strlen(path) + 1);
    return 0;
  }

  int Start(const ProgramStart& program) override {
    // A program not judged just before is judged now.
    if (JudgedFd < 0 || strcmp(JudgedPath, program.Path) != 0) {
      if (int error = CheckTrusted(program.Path)) return error;
    }
    int error = StartJudged(program);
    CloseDescriptor(JudgedFd);
    return error;
  }

  int StartJudged(const ProgramStart& program) {
    ErrorsLength = 0;
    int output[2], errors[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return errno;
    if (::pipe2(errors, O_CLOEXEC) != 0) {
      int error = errno;
      ::close(output[0]);
      ::close(output[1]);
      return error;
    }
    // The child tells a failed start through this pipe, which its exec
    // closes.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
      int error = errno;
      for (int fd : {output[0], output[1], errors[0], errors[1]}) ::close(fd);
      return error;
    }
    pid_t child = ::fork();
    if (child == 0) StartChild(program, JudgedFd, output[1], errors[1], report[1]);
    int error = child < 0 ? errno : 0;
    ::close(output[1]);
    ::close(errors[1]);
    ::close(report[1]);
    if (child > 0) {
      ::setpgid(child, child);  // as the child does, whichever runs first
      int childError = 0;
      ssize_t n;
      while ((n = ::read(report[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
      }
      if (n == sizeof childError) {
        error = childError;
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
      }
    }
    ::close(report[0]);
    if (error != 0) {
      ::close(output[0]);
      ::close(errors[0]);
      return error;
    }
    Child = child;
    Exited = false;
    Reaped = false;
    OutputFd = output[0];
    ErrorFd = errors[0];
    ExitFd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    return 0;
  }

  // In the child, between fork and exec: standard input empty, output and
  // error to the pipes, no other descriptor of the node's; a group of its
  // own, so that the limit ends whatever it started; every signal at its
  // default, not as the node's parent left it, and none blocked. The C
  // library keeps a few signals of its own out of sigaction, and a
  // posix_spawn would leave them ignored: the kernel is asked directly,
  // with a zeroed action, which is SIG_DFL without flags everywhere.
  // The program's descriptor goes right after the report's, the one other
  // descriptor left until the exec.
  [[noreturn]] static void StartChild(const ProgramStart& program, int judged, int output, int errors, int report) {
    char action[64] = {};
    for (int signal = 1; signal < _NSIG; ++signal)
      if (signal != SIGKILL && signal != SIGSTOP) ::syscall(SYS_rt_sigaction, signal, action, nullptr, _NSIG / 8);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setpgid(0, 0);
    int error = 0;
    int input = ::open("/dev/null", O_RDONLY);
    int kept = report + 1;
    if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(errors, 2) < 0) error = errno;
    if (error == 0 && judged != kept && ::dup2(judged, kept) < 0) error = errno;
    if (error == 0) {
      // The report's descriptor closes at the exec. A kernel without
      // close_range has each closed in turn.
      bool closed = (report == 3 || ::syscall(SYS_close_range, 3u, static_cast<unsigned>(report - 1), 0u) == 0) &&
                    ::syscall(SYS_close_range, static_cast<unsigned>(kept + 1), ~0u, 0u) == 0;
      long open = closed ? 0 : ::sysconf(_SC_OPEN_MAX);
      for (long fd = 3; fd < open && fd < 65536; ++fd)
        if (fd != report && fd != kept) ::close(static_cast<int>(fd));
      if (::chdir(program.Directory) != 0) error = errno;
    }
    char started[32];
    if (error == 0) error = ProgramStartPath(kept, started);
    if (error == 0) {
      ::execve(started, const_cast<char* const*>(program.Arguments), const_cast<char* const*>(program.Environment));
      error = errno;
    }
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }

  ProgramExit EndProgram() override {
    if (Child <= 0) return {0, 0};
    if (!Reaped) EndRun();
    Child = -1;
    CloseDescriptor(OutputFd);
    CloseDescriptor(ErrorFd);
    CloseDescriptor(ExitFd);
    if (!Reaped) return {0, SIGKILL};
    if (WIFSIGNALED(ProgramStatus)) return {0, WTERMSIG(ProgramStatus)};
    return {WEXITSTATUS(ProgramStatus), 0};
  }

  std::string_view ProgramErrors() const override { return std::string_view(Errors, ErrorsLength); }

  int64_t NowMs() override { return MonotonicMilliseconds(); }

  void Log(std::string_view line) override {
    if (LogToStandardError) WriteErrorLine(line);
    else ::syslog(LOG_INFO, "%.*s", line.size() > 1000 ? 1000 : static_cast<int>(line.size()), line.data());
  }

  const char* ErrorText(int error) const override { return ::strerror(error); }

  int StopSignal() const override { return StopSignalNumber; }

  const char* PeerName() override {
    if (Peer[0] != '\0') return Peer;
    struct sockaddr_storage address;
    socklen_t length = sizeof address;
    char host[INET6_ADDRSTRLEN] = "";
    snprintf(Peer, sizeof Peer, "standard input");
    if (::getpeername(0, reinterpret_cast<struct sockaddr*>(&address), &length) != 0) return Peer;
    if (address.ss_family == AF_INET) {
      const auto* in = reinterpret_cast<const struct sockaddr_in*>(&address);
      ::inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
      snprintf(Peer, sizeof Peer, "%s:%u", host, static_cast<unsigned>(ntohs(in->sin_port)));
    } else if (address.ss_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const struct sockaddr_in6*>(&address);
      ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
      snprintf(Peer, sizeof Peer, "[%s]:%u", host, static_cast<unsigned>(ntohs(in6->sin6_port)));
    } else if (address.ss_family == AF_UNIX) {
      snprintf(Peer, sizeof Peer, "a local socket");
    }
    return Peer;
  }

 private:
  LinkWait Gone() {
    PeerIsGone = true;
    return {LinkEvent::PeerGone, 0};
  }

  // The folder of the program at path, opened at the first program asked
  // about and kept: every program of the session is judged and started
  // through it, so that no folder above it can be swapped in between.
  // name gets the program's name in it.
  int ProgramFolder(const char* path, const char*& name) {
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) return ENOENT;  // the session's paths are absolute
    name = slash + 1;
    size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (FolderFd >= 0 && strlen(FolderPath) == length && memcmp(FolderPath, path, length) == 0) return 0;
    if (length >= sizeof FolderPath) return ENAMETOOLONG;
    CloseDescriptor(FolderFd);
    memcpy(FolderPath, path, length);
    FolderPath[length] = '\0';
    intptr_t folder;
    if (int error = OpenTrustedFolder(FolderPath, folder)) return error;
    FolderFd = static_cast<int>(folder);
    return 0;
  }

  // The program has exited: the rest of its run goes with it, so that its
  // output ends once what it wrote is read.
  void MarkExited() {
    Exited = true;
    EndRun();
  }

  // Kills the program's group, then every child of the node and its group:
  // the node is their subreaper, so whatever was started in the run and
  // left its group comes back to the node once its parent is gone. All are
  // reaped, the program's status kept. A killed process is gone at once
  // unless the kernel holds it in a wait that no signal ends (a share that
  // stopped answering): then it is left to the system when the node exits.
  void EndRun() {
    ::kill(-Child, SIGKILL);
    for (int64_t deadline = MonotonicMilliseconds() + 5000;;) {
      pid_t children[256];
      size_t count = ListChildren(children, sizeof children / sizeof children[0]);
      for (size_t i = 0; i < count; ++i) {
        // An unreaped child keeps its number, and its group's.
        ::kill(children[i], SIGKILL);
        ::kill(-children[i], SIGKILL);
      }
      int status = 0;
      pid_t reaped;
      while ((reaped = ::waitpid(-1, &status, WNOHANG)) > 0) {
        if (reaped != Child) continue;
        Reaped = true;
        ProgramStatus = status;
      }
      if (reaped < 0 && errno == ECHILD) return;
      if (MonotonicMilliseconds() >= deadline) return;
      struct pollfd none[1];
      ::poll(none, 0, 5);
    }
  }

  void CheckExited() {
    siginfo_t info;
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(Child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
      MarkExited();
  }

  void ReadErrors() {
    char chunk[512];
    ssize_t n = ::read(ErrorFd, chunk, sizeof chunk);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
      CloseDescriptor(ErrorFd);
      return;
    }
    for (ssize_t i = 0; i < n && ErrorsLength < sizeof Errors; ++i) Errors[ErrorsLength++] = chunk[i];
  }

  bool LogToStandardError;
  int OutputFlags = -1;
  bool PeerIsGone = false;
  bool InputEnded = false;
  pid_t Child = -1;
  bool Exited = false;
  bool Reaped = false;  // the program's status is in ProgramStatus
  int ProgramStatus = 0;
  int OutputFd = -1;
  int ErrorFd = -1;
  int ExitFd = -1;
  size_t ErrorsLength = 0;
  char Errors[256];
  int FolderFd = -1;  // the programs' folder (ProgramFolder)
  char FolderPath[4096];
  int JudgedFd = -1;  // the program that CheckTrusted judged, and its path
  char JudgedPath[4096 + 16];
  int64_t StopDeadline = 0;  // for the sends once the node is stopping
  char Peer[INET6_ADDRSTRLEN + 16] = "";
};

class PosixNodeStart final : public NodeStart {
 public:
  PosixNodeStart() : ErrorIsPeer(ErrorIsConnection()) {}
  ~PosixNodeStart() {
    if (Link != nullptr) Link->Close();
  }

  const char* ReadTrustedFile(const char* path, char* buffer, size_t size, size_t& length) override {
    return ReadJudgedFile(path, false, buffer, size, length);
  }

  const char* ReadPrivateFile(const char* path, char* buffer, size_t size, size_t& length) override {
    return ReadJudgedFile(path, true, buffer, size, length);
  }

  bool OwnDirectory(char* buffer, size_t size) override {
    ssize_t n = ::readlink("/proc/self/exe", buffer, size - 1);
    if (n <= 0 || static_cast<size_t>(n) >= size - 1) return false;
    buffer[n] = '\0';
    char* slash = strrchr(buffer, '/');
    if (slash == nullptr) return false;
    if (slash == buffer) slash[1] = '\0';
    else *slash = '\0';
    return true;
  }

  bool InputIsListening() override {
    int listening = 0;
    socklen_t length = sizeof listening;
    return ::getsockopt(0, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening != 0;
  }

  void WriteOutput(std::string_view text) override { WriteAll(1, text.data(), text.size()); }

  // A person who started the node at a terminal sees the fault there.
  void ReportError(std::string_view line) override {
    if (!ErrorIsPeer || ::isatty(2)) WriteErrorLine(line);
    if (!ErrorIsPeer) return;
    OpenSyslog();
    ::syslog(LOG_ERR, "%.*s", line.size() > 1000 ? 1000 : static_cast<int>(line.size()), line.data());
  }

  NodeLink& OpenLink(bool logToStandardError) override {
    static PosixNodeLink link(logToStandardError && !ErrorIsPeer);
    Link = &link;
    return link;
  }

 private:
  // Opens path once, judges that descriptor by the rule of program_trust.h
  // (and, for a file of secrets, by its owner and mode), and reads it
  // from the same descriptor.
  const char* ReadJudgedFile(const char* path, bool secret, char* buffer, size_t size, size_t& length) {
    length = 0;
    intptr_t file;
    if (int error = OpenTrustedFile(path, file)) {
      if (error == EINVAL) return "not a regular file";
      if (error == EACCES) return "not trusted: it or its folder is writable by group or others, or has another owner";
      if (error != ELOOP) return ::strerror(error);
      snprintf(TrustFault, sizeof TrustFault, "not trusted: %s", ::strerror(error));
      return TrustFault;
    }
    int fd = static_cast<int>(file);
    const char* fault = nullptr;
    struct stat st;
    if ((::fcntl(fd, F_GETFL) & O_PATH) != 0) {
      fault = ::strerror(EACCES);  // judged on a descriptor that cannot read it
    } else if (secret && ::fstat(fd, &st) != 0) {
      fault = ::strerror(errno);
    } else if (secret && (!TrustedInAnyFolder(st.st_uid) || (st.st_mode & (S_IRWXO | S_IWGRP | S_IXGRP)) != 0 ||
                          ((st.st_mode & S_IRGRP) != 0 && st.st_gid != ::getegid()))) {
      fault = "not private: it must be owned by root or the node's user and readable by no one else";
    } else {
      for (;;) {
        if (length == size) {
          char extra;
          if (::read(fd, &extra, 1) > 0) fault = "too large";
          break;
        }
        ssize_t n = ::read(fd, buffer + length, size - length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          fault = ::strerror(errno);
          break;
        }
        if (n == 0) break;
        length += static_cast<size_t>(n);
      }
    }
    ::close(fd);
    return fault;
  }

  bool ErrorIsPeer;
  char TrustFault[128];
  PosixNodeLink* Link = nullptr;
};

}  // namespace

int RunNodeMain(int argc, char** argv, NodeMainFunction nodeMain) {
  // The programs' ends are the node's to collect: an ignored SIGCHLD, as a
  // launcher may leave it, would have the kernel reap them unseen.
  struct sigaction standard;
  memset(&standard, 0, sizeof standard);
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(SIGCHLD, &standard, nullptr);
  // A peer gone is a failed write, not a silent death.
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  sigset_t stops, before;
  sigemptyset(&stops);
  struct sigaction note;
  memset(&note, 0, sizeof note);
  note.sa_handler = NoteStop;
  sigemptyset(&note.sa_mask);
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    sigaddset(&stops, signal);
    ::sigaction(signal, &note, nullptr);
  }
  ::sigprocmask(SIG_BLOCK, &stops, &before);
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  ::sigprocmask(SIG_UNBLOCK, &child, nullptr);
  sigdelset(&before, SIGCHLD);
  WaitMask = before;
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) sigdelset(&WaitMask, signal);
  PosixNodeStart start;
  return nodeMain(start, argc, argv);
}

}  // namespace platform
