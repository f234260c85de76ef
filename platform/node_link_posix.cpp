// SPDX-License-Identifier: MIT
// The node's connection on a Linux system: standard input and output are
// the peer (a socket from ax25d, inetd or systemd, or a pipe), the program
// runs with pipes for its output and error, and poll waits on all of them.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "platform/node_link.h"
#include "platform/posix_io.h"

namespace platform {

namespace {

// "teldanode: " and the line, cut at 1000 characters, on standard error.
void WriteErrorLine(std::string_view line) {
  char text[1100];
  int length = line.size() > 1000 ? 1000 : static_cast<int>(line.size());
  int n = snprintf(text, sizeof text, "teldanode: %.*s\n", length, line.data());
  if (n > 0) WriteAll(2, text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
}

int64_t MonotonicMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int PollTimeout(int64_t ms) {
  if (ms <= 0) return 0;
  return ms > 1000000000 ? 1000000000 : static_cast<int>(ms);
}

void CloseDescriptor(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

class PosixNodeLink final : public NodeLink {
 public:
  explicit PosixNodeLink(bool logToStandardError) : LogToStandardError(logToStandardError) {
    // A peer that stops reading must not hold a write past its limit.
    OutputFlags = ::fcntl(1, F_GETFL);
    if (OutputFlags >= 0) ::fcntl(1, F_SETFL, OutputFlags | O_NONBLOCK);
    if (!LogToStandardError) ::openlog("teldanode", LOG_PID | LOG_NDELAY, LOG_DAEMON);
  }

  // The last answer must reach the peer: a socket closed with unread input
  // is reset, and the reset can overtake what was sent. So the sending side
  // is shut first and the peer's remaining input read away, for a moment.
  void Close() {
    if (Child > 0) EndProgram();
    if (OutputFlags >= 0) ::fcntl(1, F_SETFL, OutputFlags);
    if (PeerIsGone || ::shutdown(1, SHUT_WR) != 0) return;
    int64_t deadline = MonotonicMs() + 2000;
    char discard[4096];
    for (size_t total = 0; total < (1 << 20);) {
      struct pollfd peer = {0, POLLIN, 0};
      int64_t left = deadline - MonotonicMs();
      if (left <= 0 || ::poll(&peer, 1, PollTimeout(left)) <= 0) return;
      ssize_t n = ::read(0, discard, sizeof discard);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return;
      total += static_cast<size_t>(n);
    }
  }

  LinkWait Wait(char* buffer, size_t size, size_t peerLimit, int64_t timeoutMs) override {
    int64_t deadline = MonotonicMs() + timeoutMs;
    for (;;) {
      if (Child > 0 && Exited && OutputFd < 0 && ErrorFd < 0) return {LinkEvent::ProgramEnded, 0};
      struct pollfd fds[4];
      int count = 0;
      // POLLRDHUP tells a socket whose peer has closed even when its input
      // is not being read; a pipe reports POLLHUP of itself.
      fds[count++] = {0, static_cast<short>((peerLimit > 0 ? POLLIN : 0) | POLLRDHUP), 0};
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
      int64_t left = deadline - MonotonicMs();
      // Without a descriptor for the child's exit it is looked at often.
      int64_t wait = left;
      if (Child > 0 && !Exited && ExitFd < 0 && wait > 20) wait = 20;
      int ready = ::poll(fds, static_cast<nfds_t>(count), PollTimeout(wait));
      if (ready < 0 && errno != EINTR) return Gone();
      if (Child > 0 && !Exited && ExitFd < 0) CheckExited();
      if (ready <= 0) {
        if (MonotonicMs() >= deadline) return {LinkEvent::TimedOut, 0};
        continue;
      }

      short peer = fds[0].revents;
      if (peer & POLLNVAL) return Gone();
      if (peerLimit > 0 && (peer & (POLLIN | POLLHUP | POLLRDHUP | POLLERR))) {
        ssize_t n = ::read(0, buffer, peerLimit < size ? peerLimit : size);
        if (n > 0) return {LinkEvent::PeerInput, static_cast<size_t>(n)};
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) return Gone();
      } else if (peerLimit == 0 && (peer & (POLLHUP | POLLRDHUP | POLLERR))) {
        return Gone();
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
    int64_t deadline = MonotonicMs() + timeoutMs;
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
      int64_t left = deadline - MonotonicMs();
      if (left <= 0) return SendResult::TimedOut;
      int ready = ::poll(&out, 1, PollTimeout(left));
      if (ready > 0 && (out.revents & (POLLERR | POLLHUP | POLLNVAL))) {
        PeerIsGone = true;
        return SendResult::PeerGone;
      }
    }
    return SendResult::Sent;
  }

  int Start(const ProgramStart& program) override {
    ErrorsLength = 0;
    int output[2], errors[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return errno;
    if (::pipe2(errors, O_CLOEXEC) != 0) {
      int error = errno;
      ::close(output[0]);
      ::close(output[1]);
      return error;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    // Whatever the node was started with beyond 0 to 2 stays with it.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawn_file_actions_addchdir_np(&actions, program.Directory);
    // A group of its own, so that the limit ends whatever it started; the
    // signals as a freshly started program has them.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child;
    int error = ::posix_spawn(&child, program.Path, &actions, &attributes, const_cast<char* const*>(program.Arguments),
                              const_cast<char* const*>(program.Environment));
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(output[1]);
    ::close(errors[1]);
    if (error != 0) {
      ::close(output[0]);
      ::close(errors[0]);
      return error;
    }
    Child = child;
    Exited = false;
    OutputFd = output[0];
    ErrorFd = errors[0];
    ExitFd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    return 0;
  }

  ProgramExit EndProgram() override {
    if (Child <= 0) return {0, 0};
    // The group is killed before the reap, while its leader still holds
    // the group's number.
    ::kill(-Child, SIGKILL);
    // A killed program is gone at once, unless the kernel holds it in a
    // wait that no signal ends (a share that stopped answering): then it is
    // left to the system to reap when the node exits.
    int status = 0;
    pid_t reaped = 0;
    for (int64_t deadline = MonotonicMs() + 5000;;) {
      reaped = ::waitpid(Child, &status, WNOHANG);
      if (reaped < 0 && errno == EINTR) continue;
      int64_t left = deadline - MonotonicMs();
      if (reaped != 0 || left <= 0) break;
      // The exit descriptor tells the exit; without one it is looked at often.
      int64_t wait = ExitFd >= 0 || left < 20 ? left : 20;
      struct pollfd exited = {ExitFd, POLLIN, 0};
      ::poll(&exited, ExitFd >= 0 ? 1 : 0, PollTimeout(wait));
    }
    Child = -1;
    CloseDescriptor(OutputFd);
    CloseDescriptor(ErrorFd);
    CloseDescriptor(ExitFd);
    if (reaped <= 0) return {0, SIGKILL};
    if (WIFSIGNALED(status)) return {0, WTERMSIG(status)};
    return {WEXITSTATUS(status), 0};
  }

  std::string_view ProgramErrors() const override { return std::string_view(Errors, ErrorsLength); }

  int64_t NowMs() override { return MonotonicMs(); }

  void Log(std::string_view line) override {
    if (LogToStandardError) WriteErrorLine(line);
    else ::syslog(LOG_INFO, "%.*s", line.size() > 1000 ? 1000 : static_cast<int>(line.size()), line.data());
  }

  const char* ErrorText(int error) const override { return ::strerror(error); }

 private:
  LinkWait Gone() {
    PeerIsGone = true;
    return {LinkEvent::PeerGone, 0};
  }

  // The leader has exited: the rest of its group, if any, goes with it, so
  // that the output ends.
  void MarkExited() {
    Exited = true;
    ::kill(-Child, SIGKILL);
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
  pid_t Child = -1;
  bool Exited = false;
  int OutputFd = -1;
  int ErrorFd = -1;
  int ExitFd = -1;
  size_t ErrorsLength = 0;
  char Errors[256];
};

class PosixNodeStart final : public NodeStart {
 public:
  ~PosixNodeStart() {
    if (Link != nullptr) Link->Close();
  }

  const char* ReadSmallFile(const char* path, char* buffer, size_t size, size_t& length) override {
    length = 0;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return ::strerror(errno);
    const char* fault = nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      fault = ::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
      fault = "not a regular file";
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

  void ReportError(std::string_view line) override { WriteErrorLine(line); }

  NodeLink& OpenLink(bool logToStandardError) override {
    static PosixNodeLink link(logToStandardError);
    Link = &link;
    return link;
  }

 private:
  PosixNodeLink* Link = nullptr;
};

}  // namespace

int RunNodeMain(int argc, char** argv, NodeMainFunction nodeMain) {
  // A peer gone is a failed write, not a silent death.
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  PosixNodeStart start;
  return nodeMain(start, argc, argv);
}

}  // namespace platform
