// SPDX-License-Identifier: MIT
#include "tests/support.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/dos_fs.h"

extern char** environ;

namespace testsupport {

namespace {

void Fail(const std::string& what) { throw std::runtime_error(what + ": " + strerror(errno)); }

// Through the descriptors of the directories, so that a tree deeper than
// a path can be is removed as well.
void RemoveEntryAt(int parent, const char* name) {
  struct stat st;
  if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlinkat(parent, name, 0);
    return;
  }
  fchmodat(parent, name, 0700, 0);  // a test may have made it read-only
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    if (DIR* dir = fdopendir(fd)) {
      while (struct dirent* entry = readdir(dir)) {
        std::string child = entry->d_name;
        if (child != "." && child != "..") RemoveEntryAt(dirfd(dir), child.c_str());
      }
      closedir(dir);
    } else {
      close(fd);
    }
  }
  unlinkat(parent, name, AT_REMOVEDIR);
}

void RemoveTree(const std::string& path) { RemoveEntryAt(AT_FDCWD, path.c_str()); }

void MakeDirs(const std::string& path) {
  for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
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
  for (int i = 0; i < levels; ++i) {
    if (mkdirat(fd, DeepName.c_str(), 0755) != 0 && errno != EEXIST) Fail("mkdirat");
    int next = openat(fd, DeepName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    if (next < 0) Fail("openat");
    fd = next;
  }
  close(fd);
}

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
  return lstat((*this / relative).c_str(), &st) == 0;
}

void HostDir::MakeDir(std::string_view relative) const { MakeDirs(*this / relative); }

void HostDir::SetModified(std::string_view relative, int64_t unixTime) const {
  struct timeval times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(unixTime);
  times[0].tv_usec = times[1].tv_usec = 0;
  if (utimes((*this / relative).c_str(), times) != 0) Fail("utimes");
}

std::vector<std::string> HostDir::List(std::string_view relative) const {
  std::vector<std::string> names;
  if (DIR* dir = opendir((*this / relative).c_str())) {
    while (struct dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// ---- builders ----

std::string DosText(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text.append(line);
    text.append("\r\n");
  }
  return text;
}

std::string InitSrv(std::string_view line5, std::string_view line30) {
  std::string text;
  for (int n = 1; n <= 30; ++n) {
    if (n == 5)
      text.append(line5);
    else if (n == 30)
      text.append(line30);
    else
      text.append("INIT LINE " + std::to_string(n));
    text.append("\r\n");
  }
  return text;
}

void PutText(std::string& record, size_t offset, size_t width, std::string_view text) {
  for (size_t i = 0; i < width; ++i) record[offset + i] = i < text.size() ? text[i] : '\0';
}

void PutU8(std::string& record, size_t offset, uint8_t value) { record[offset] = static_cast<char>(value); }

void PutU16(std::string& record, size_t offset, uint16_t value) {
  record[offset] = static_cast<char>(value & 0xFF);
  record[offset + 1] = static_cast<char>(value >> 8);
}

void PutU32(std::string& record, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) record[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string UserRecord(const UserRecordFields& f) {
  std::string r(360, '\0');
  PutText(r, 0, 8, f.Callsign);
  PutText(r, 8, 64, f.ViaPath);
  PutU32(r, 72, static_cast<uint32_t>(f.LastListNumber));
  PutU32(r, 76, static_cast<uint32_t>(f.ConnectionCount));
  PutU32(r, 80, static_cast<uint32_t>(f.LastConnection));
  PutU32(r, 84, static_cast<uint32_t>(f.LastNewTime));
  PutU16(r, 88, f.Flags);
  PutU16(r, 90, f.MessageBase);
  PutU8(r, 92, f.Paging);
  PutU8(r, 93, f.Language);
  PutU32(r, 94, static_cast<uint32_t>(f.LangNewDate));
  PutU16(r, 98, f.DownloadLimit);
  PutU8(r, 120, f.ThemeNumber);
  PutText(r, 121, 18, f.Surname);
  PutText(r, 139, 13, f.FirstName);
  PutText(r, 152, 61, f.Address);
  PutText(r, 213, 31, f.City);
  PutText(r, 244, 13, f.HomePhone);
  PutText(r, 257, 13, f.WorkPhone);
  PutText(r, 270, 41, f.HomeBbs);
  PutText(r, 311, 7, f.Locator);
  PutText(r, 318, 13, f.PrivateDirectory);
  PutText(r, 331, 7, f.MessageFilter);
  PutText(r, 338, 13, f.ModemPassword);
  PutText(r, 351, 9, f.Postcode);
  return r;
}

std::string CatalogueRecord(std::string_view filePath, std::string_view description, uint32_t registeredAt) {
  std::string r(128, '\0');
  PutText(r, 0, 80, filePath);
  PutText(r, 80, 40, description);
  PutU32(r, 120, registeredAt);
  return r;
}

std::string TopicFile(const std::vector<TopicSlot>& slots) {
  std::string file(8520, '\0');
  for (size_t k = 0; k < slots.size() && k < 30; ++k) {
    size_t base = 284 * k;
    const TopicSlot& slot = slots[k];
    PutU8(file, base, static_cast<uint8_t>(std::min<size_t>(slot.Name.size(), 9)));
    PutText(file, base + 1, 9, slot.Name.substr(0, 9));
    for (size_t i = 0; i < slot.Members.size() && i < 30; ++i) {
      const std::string& member = slot.Members[i];
      PutU8(file, base + 10 + 9 * i, static_cast<uint8_t>(std::min<size_t>(member.size(), 8)));
      PutText(file, base + 11 + 9 * i, 8, member.substr(0, 8));
    }
    PutU32(file, base + 280, static_cast<uint32_t>(slot.LastViewed));
  }
  return file;
}

// ---- in-process runs ----

bool FixedClock::SetDate(uint16_t year, uint8_t month, uint8_t day) {
  ++SetDateCalls;
  if (RefuseAll || !platform::IsSettableDate(year, month, day)) return false;
  Local.Year = year;
  Local.Month = month;
  Local.Day = day;
  return true;
}

const char* FakeEnvironment::Get(const char* name) const {
  auto it = Values.find(name);
  return it == Values.end() ? nullptr : it->second.c_str();
}

void CapturedConsole::Write(const char* data, size_t size) {
  if (FailWithError != 0) throw platform::FatalIoError{FailWithError};
  Out.append(data, size);
}

void CapturedConsole::Flush() {
  if (FailWithError != 0) throw platform::FatalIoError{FailWithError};
  if (FailFlushWithError != 0) throw platform::FatalIoError{FailFlushWithError};
}

void CapturedConsole::ReportFatal(std::string_view program, int error) {
  Err += std::string(program) + ": error " + std::to_string(error) + "\n";
}

RunResult RunInProcess(platform::RunFunction run, const std::string& dir, const std::vector<std::string>& args,
                       FixedClock& clock, const FakeEnvironment& env, const std::string& argument0) {
  std::vector<const char*> argv;
  argv.push_back(argument0.c_str());
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  platform::CommandLine commandLine(static_cast<int>(argv.size()), argv.data());
  CapturedConsole console;
  platform::DosFileSystem files(dir, env);
  platform::Services services{console, clock, env, files, commandLine};
  int code = platform::InvokeProgram(services, "test", run);
  return RunResult{code, console.Out, console.Err};
}

// ---- real binaries ----

std::string ProgramPath(std::string_view name) { return std::string(TELDA_PROGRAM_DIR) + "/" + std::string(name); }

RunResult RunProcess(const std::string& program, const ProcessOptions& options) {
  int outPipe[2], errPipe[2], inPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 || pipe2(inPipe, O_CLOEXEC) != 0)
    Fail("pipe");

  std::vector<std::string> argvText = options.Prefix;
  argvText.push_back(program);
  std::vector<const char*> argv;
  for (const std::string& a : argvText) argv.push_back(a.c_str());
  size_t programIndex = argv.size() - 1;
  if (!options.Argument0.empty()) argv[programIndex] = options.Argument0.c_str();
  for (const std::string& a : options.Args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const char* file = options.Prefix.empty() ? program.c_str() : options.Prefix[0].c_str();

  std::map<std::string, std::string> env = options.Env;
  env.emplace("TZ", "UTC");
  if (!options.Prefix.empty()) env.emplace("PATH", "/usr/sbin:/usr/bin:/sbin:/bin");
  std::vector<std::string> envText;
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  std::vector<const char*> envp;
  for (const std::string& e : envText) envp.push_back(e.c_str());
  envp.push_back(nullptr);

  pid_t child = fork();
  if (child < 0) Fail("fork");
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    if (!options.Cwd.empty() && chdir(options.Cwd.c_str()) != 0) _exit(126);
    for (int i = 0; i < options.DeepCwdLevels; ++i)
      if (chdir(HostDir::DeepName.c_str()) != 0) _exit(126);
    dup2(inPipe[0], 0);
    dup2(errPipe[1], 2);
    switch (options.Output) {
      case ProcessOptions::Stdout::Pipe: dup2(outPipe[1], 1); break;
      case ProcessOptions::Stdout::Closed: close(1); break;
      case ProcessOptions::Stdout::DevFull: {
        int fd = open("/dev/full", O_WRONLY);
        dup2(fd, 1);
        close(fd);
        break;
      }
      case ProcessOptions::Stdout::ReaderGone: {
        int gone[2];
        if (pipe(gone) != 0) _exit(126);
        close(gone[0]);
        dup2(gone[1], 1);
        close(gone[1]);
        break;
      }
    }
    if (options.FileSizeLimit >= 0) {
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
  close(outPipe[1]);
  close(errPipe[1]);
  close(inPipe[0]);
  if (!options.Stdin.empty()) {
    ssize_t ignored = write(inPipe[1], options.Stdin.data(), options.Stdin.size());
    (void)ignored;
  }
  close(inPipe[1]);

  RunResult result{-1, "", "", false, 0};
  struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.Out, &result.Err};
  int open = 2;
  auto now = [] {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  };
  int64_t start = now();
  while (open > 0) {
    int ready = poll(fds, 2, 100);
    if (ready < 0 && errno != EINTR) break;
    // A program that streams without end is stopped as one that hangs.
    if (now() - start > options.TimeLimitSeconds * int64_t{1000} || result.Out.size() > options.MaxOutput) {
      kill(child, SIGKILL);
      result.Killed = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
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
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace testsupport
