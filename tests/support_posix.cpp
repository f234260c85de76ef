// SPDX-License-Identifier: MIT
// The test helpers that touch the system, on Linux.
#include "tests/support.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "platform/dos_fs.h"

namespace testsupport {

namespace {

// Carries out the test helpers with POSIX calls. A HostDir makes its folder in the constructor and
// removes the whole tree in the destructor; its members in between reach entries through
// operator/. Failed steps mostly go to Fail, which throws with the text of errno, while lock, link
// and FIFO helpers tell the outcome by a value. RunProcess prepares arguments and environment,
// forks, sets up the child's streams and limits before the exec, then gathers output in the parent
// until both pipes end or a limit is passed, and reaps the child.
void Fail(const std::string& what) { throw std::runtime_error(what + ": " + strerror(errno)); }

// Through the descriptors of the directories, so that a tree deeper than
// a path can be is removed as well.
void RemoveEntryAt(int parent, const char* name) {
  // The entry itself is looked at, not what a link leads to, so a link to a directory is unlinked
  // and its target stays. A missing entry is no error.
  struct stat st;
  if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlinkat(parent, name, 0);
    return;
  }
  // A test may have made it read-only; one that stays so cannot be emptied,
  // and what is left in it is left for the system's cleaning of /tmp.
  if ((st.st_mode & 0700) != 0700 && fchmodat(parent, name, 0700, 0) != 0) return;
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    // The directory stream takes over the descriptor and closedir closes it; the plain close is
    // for when no stream could be made.
    if (DIR* dir = fdopendir(fd)) {
      while (struct dirent* entry = readdir(dir)) {
        std::string child = entry->d_name;
        // Without skipping these two names the removal would loop on the directory itself or climb
        // into its parent.
        if (child != "." && child != "..") RemoveEntryAt(dirfd(dir), child.c_str());
      }
      closedir(dir);
    } else {
      close(fd);
    }
  }
  // Works only on an empty directory, so it comes after the children.
  unlinkat(parent, name, AT_REMOVEDIR);
}

// AT_FDCWD lets the top of the tree go through the same function as every entry below it.
void RemoveTree(const std::string& path) { RemoveEntryAt(AT_FDCWD, path.c_str()); }

// The search starts at 1 to pass over a leading slash: "/tmp/a/b" makes "/tmp", "/tmp/a", then
// "/tmp/a/b" in the round where no slash is left. Directories already there are accepted.
void MakeDirs(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) Fail("mkdir " + prefix);
    if (slash == std::string::npos) break;
  }
}

}  // namespace

// ---- host directory ----

HostDir::HostDir() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/telda-test-XXXXXX";
  // mkdtemp writes the chosen name over the X letters, so it needs a writable buffer with its own
  // NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) Fail("mkdtemp");
  Root = buffer.data();
  chmod(Root.c_str(), 0755);  // reachable by the unprivileged user of privilege-dropping tests
}

HostDir::~HostDir() { RemoveTree(Root); }

void HostDir::MakeDeepDir(std::string_view relative, int levels) const {
  MakeDir(relative);
  int fd = open((*this / relative).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail("open " + (*this / relative));
  // Each level adds 251 bytes to the path, so 17 levels make 4267, past the 4096 that Linux takes
  // in one path. Working from the descriptor of the level above keeps each name short.
  for (int i = 0; i < levels; ++i) {
    if (mkdirat(fd, DeepName.c_str(), 0755) != 0 && errno != EEXIST) Fail("mkdirat");
    int next = openat(fd, DeepName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The upper level can be closed only now, since openat has just looked the name up in it.
    close(fd);
    if (next < 0) Fail("openat");
    fd = next;
  }
  close(fd);
}

// An empty name gives the folder itself with no slash at the end, which List relies on for its
// default argument.
std::string HostDir::operator/(std::string_view relative) const {
  return relative.empty() ? Root : Root + "/" + std::string(relative);
}

void HostDir::Write(std::string_view relative, std::string_view bytes) const {
  std::string path = *this / relative;
  size_t slash = path.rfind('/');
  MakeDirs(path.substr(0, slash));
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Fail("open " + path);
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped. With no
  // bytes the file is just left empty.
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) Fail("write " + path);
    done += static_cast<size_t>(n);
  }
  close(fd);
}

std::string HostDir::Read(std::string_view relative) const {
  std::string path = *this / relative;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) Fail("open " + path);
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
  close(fd);
  return bytes;
}

bool HostDir::Exists(std::string_view relative) const {
  struct stat st;
  // lstat does not follow links, so a link whose target is missing still exists.
  return lstat((*this / relative).c_str(), &st) == 0;
}

void HostDir::MakeDir(std::string_view relative) const { MakeDirs(*this / relative); }

void HostDir::SetModified(std::string_view relative, int64_t unixTime) const {
  struct timeval times[2];
  // Access and modification time are both set, to a whole second.
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(unixTime);
  times[0].tv_usec = times[1].tv_usec = 0;
  if (utimes((*this / relative).c_str(), times) != 0) Fail("utimes");
}

std::vector<std::string> HostDir::List(std::string_view relative) const {
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty list instead of an exception.
  if (DIR* dir = opendir((*this / relative).c_str())) {
    while (struct dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  // readdir promises no order, so tests could not compare the names without this.
  std::sort(names.begin(), names.end());
  return names;
}

void HostDir::Rename(std::string_view from, std::string_view to) const {
  if (rename((*this / from).c_str(), (*this / to).c_str()) != 0) Fail("rename " + (*this / from));
}

void HostDir::Remove(std::string_view relative) const {
  if (unlink((*this / relative).c_str()) != 0) Fail("unlink " + (*this / relative));
}

void HostDir::SetMode(std::string_view relative, unsigned mode) const {
  if (chmod((*this / relative).c_str(), static_cast<mode_t>(mode)) != 0) Fail("chmod " + (*this / relative));
}

bool HostDir::MakeLink(std::string_view relative, const std::string& target) const {
  return symlink(target.c_str(), (*this / relative).c_str()) == 0;
}

bool HostDir::MakeFifo(std::string_view relative) const { return mkfifo((*this / relative).c_str(), 0666) == 0; }

LockHolder::LockHolder(const std::string& hostDir) {
  // An open of its own, whose write lock on every byte of the lock file
  // stands against the lock of any callsign.
  int fd = open((hostDir + "/" + platform::DirectoryLock::LockFileName).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // The zeroed start and length mean from byte 0 to the end, however far the file grows.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  // This kind of lock belongs to the open file, not the process, so it also conflicts with another
  // open in this same process. It does not wait: if the lock is taken, Handle stays -1 and Held()
  // is false.
  if (fcntl(fd, F_OFD_SETLK, &whole) != 0) {
    close(fd);
    return;
  }
  Handle = fd;
}

LockHolder::~LockHolder() { Release(); }

void LockHolder::Release() {
  if (Handle != -1) close(static_cast<int>(Handle));
  // Makes a second Release, such as the destructor's after an explicit one, do nothing.
  Handle = -1;
}

std::tm UtcCalendar(int64_t unixTime) {
  time_t t = static_cast<time_t>(unixTime);
  std::tm utc;
  gmtime_r(&t, &utc);
  return utc;
}

bool RunningAsRoot() { return geteuid() == 0; }

bool UnderWine() { return false; }

namespace {

// The id to be in a user namespace that maps only this one: the own id,
// unless it is the overflow id that every unmapped id shows as there (uid
// 65534 running the suite), under which the own files would look like
// every stranger's, which the programs trust for nothing.
std::string MappedId(unsigned own, const char* overflowFile) {
  unsigned overflow = 65534;
  if (std::FILE* file = std::fopen(overflowFile, "r")) {
    if (std::fscanf(file, "%u", &overflow) != 1) overflow = 65534;
    std::fclose(file);
  }
  return std::to_string(own == overflow ? 1000u : own);
}

}  // namespace

std::string KeepOffTheClock(std::vector<std::string>& prefix) {
  // Found once per test program: the first form that works here, each
  // seen to hold in a process started under it.
  static const std::pair<std::vector<std::string>, std::string> kept = [] {
    char own[256];
    ssize_t length = readlink("/proc/self/ns/user", own, sizeof own - 1);
    std::string ownNamespace = length > 0 ? std::string(own, static_cast<size_t>(length)) + "\n" : "";
    const std::vector<std::string> forms[] = {
        {"setpriv", "--bounding-set=-sys_time", "--inh-caps=-sys_time"},
        {"unshare", "--user", "--map-user=" + MappedId(geteuid(), "/proc/sys/kernel/overflowuid"),
         "--map-group=" + MappedId(getegid(), "/proc/sys/kernel/overflowgid")},
    };
    std::string why;
    for (const std::vector<std::string>& form : forms) {
      ProcessOptions probe;
      probe.Prefix = form;
      probe.Args = {"-c", "readlink /proc/self/ns/user && grep '^CapBnd:' /proc/self/status"};
      probe.TimeLimitSeconds = 10;
      RunResult inside = RunProcess("/bin/sh", probe);
      size_t bounding = inside.Out.find("CapBnd:\t");
      if (inside.ExitCode == 0 && bounding != std::string::npos) {
        uint64_t capabilities = strtoull(inside.Out.c_str() + bounding + 8, nullptr, 16);
        bool timeDropped = (capabilities & (uint64_t{1} << 25)) == 0;  // CAP_SYS_TIME
        bool ownUsers = !ownNamespace.empty() && inside.Out.rfind(ownNamespace, 0) != 0;
        if (timeDropped || ownUsers) return std::make_pair(form, std::string());
      }
      why += (why.empty() ? "" : "; ") + form[0] +
             " cannot keep a run off the clock here: " + (inside.Err.empty() ? inside.Out : inside.Err);
    }
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return std::make_pair(std::vector<std::string>(), why);
  }();
  prefix = kept.first;
  return kept.second;
}

// ---- real binaries ----

std::string ProgramPath(std::string_view name) { return std::string(TELDA_PROGRAM_DIR) + "/" + std::string(name); }

RunResult RunProcess(const std::string& program, const ProcessOptions& options) {
  int outPipe[2], errPipe[2], inPipe[2];
  // Close-on-exec drops the child's original pipe ends at the exec, while the copies dup2 makes
  // stay open. Otherwise the child would hold the write end of its own input and never see it end.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 || pipe2(inPipe, O_CLOEXEC) != 0) Fail("pipe");

  std::vector<std::string> argvText = options.Prefix;
  argvText.push_back(program);
  std::vector<const char*> argv;
  for (const std::string& a : argvText) argv.push_back(a.c_str());
  // The program comes right after the prefix: with two prefix words it is argv[2], and that is the
  // word Argument0 replaces.
  size_t programIndex = argv.size() - 1;
  if (!options.Argument0.empty()) argv[programIndex] = options.Argument0.c_str();
  for (const std::string& a : options.Args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  // Chosen apart from argv, so without a prefix Argument0 changes what the program is told, not
  // which file runs.
  const char* file = options.Prefix.empty() ? program.c_str() : options.Prefix[0].c_str();

  std::map<std::string, std::string> env = options.Env;
  env.emplace("TZ", "UTC");
  // Serves the prefix command's own search; execvpe looks for file in the PATH of the calling
  // process.
  if (!options.Prefix.empty()) env.emplace("PATH", "/usr/sbin:/usr/bin:/sbin:/bin");
  std::vector<std::string> envText;
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  std::vector<const char*> envp;
  for (const std::string& e : envText) envp.push_back(e.c_str());
  envp.push_back(nullptr);

  pid_t child = fork();
  if (child < 0) Fail("fork");
  if (child == 0) {
    // An ignored signal stays ignored across an exec, so the defaults are put back for the
    // program.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    if (!options.Cwd.empty() && chdir(options.Cwd.c_str()) != 0) _exit(126);
    // One level at a time, as the joined path could be too long for a single chdir.
    for (int i = 0; i < options.DeepCwdLevels; ++i)
      if (chdir(HostDir::DeepName.c_str()) != 0) _exit(126);
    dup2(inPipe[0], 0);
    dup2(errPipe[1], 2);
    switch (options.Output) {
      case ProcessOptions::Stdout::Pipe: dup2(outPipe[1], 1); break;
      case ProcessOptions::Stdout::Closed: close(1); break;
      case ProcessOptions::Stdout::DevFull: {
        // This device opens normally but fails each write with ENOSPC, like a full disk.
        int fd = open("/dev/full", O_WRONLY);
        dup2(fd, 1);
        close(fd);
        break;
      }
      case ProcessOptions::Stdout::ReaderGone: {
        int gone[2];
        if (pipe(gone) != 0) _exit(126);
        // With the only read end closed, the program's first write raises SIGPIPE.
        close(gone[0]);
        dup2(gone[1], 1);
        close(gone[1]);
        break;
      }
    }
    if (options.FileSizeLimit >= 0) {
      // Soft and hard limit are the same, so an unprivileged program cannot raise it again.
      struct rlimit limit = {static_cast<rlim_t>(options.FileSizeLimit), static_cast<rlim_t>(options.FileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.AddressSpaceLimit >= 0) {
      struct rlimit limit = {static_cast<rlim_t>(options.AddressSpaceLimit),
                             static_cast<rlim_t>(options.AddressSpaceLimit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    execvpe(file, const_cast<char* const*>(argv.data()), const_cast<char* const*>(envp.data()));
    _exit(127);
  }
  // The parent's copies of the write ends must go, or the reads below would never reach the end of
  // the output.
  close(outPipe[1]);
  close(errPipe[1]);
  close(inPipe[0]);
  if (!options.Stdin.empty()) {
    ssize_t ignored = write(inPipe[1], options.Stdin.data(), options.Stdin.size());
    (void)ignored;
  }
  // Gives the program its end of input, at once when Stdin is empty.
  close(inPipe[1]);

  RunResult result{-1, "", "", false, 0};
  struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.Out, &result.Err};
  int open = 2;
  auto now = [] {
    struct timespec t;
    // The monotonic clock is not moved when the system's date is set, so the time limit holds.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  };
  int64_t start = now();
  while (open > 0) {
    // Wakes at least every 100 ms, so the limits are checked even while the program is silent.
    int ready = poll(fds, 2, 100);
    if (ready < 0 && errno != EINTR) break;
    // A program that streams without end is stopped as one that hangs.
    if (now() - start > options.TimeLimitSeconds * int64_t{1000} || result.Out.size() > options.MaxOutput) {
      kill(child, SIGKILL);
      result.Killed = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up also sets revents; the read then returns 0 and the stream is closed below.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll passes over a negative descriptor, so the other stream can go on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (int i = 0; i < 2; ++i)
    if (fds[i].fd >= 0) close(fds[i].fd);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.Milliseconds = now() - start;
  // Death by a signal is reported as a shell does: SIGKILL, number 9, gives 137.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace testsupport
