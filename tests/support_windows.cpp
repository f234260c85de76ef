// SPDX-License-Identifier: MIT
// The test helpers that touch the system, on Windows: temporary folders
// through std::filesystem, programs started with CreateProcessW and an
// exact command line.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <thread>

#include "platform/dos_fs.h"
#include "tests/support.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Host texts are bytes of the OEM code page, as the programs read them.
std::wstring Wide(std::string_view text) {
  // A length of zero counts as an error for MultiByteToWideChar, so empty text is answered before
  // the call.
  if (text.empty()) return std::wstring();
  // With no output buffer, the first call only measures. The size is passed explicitly, so no
  // terminator is counted: "PG" gives n = 2 and a string of exactly two characters.
  int n = MultiByteToWideChar(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// The way back from Wide. A character that the code page lacks is replaced, so such a name does
// not survive the round trip.
std::string Oem(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  int n = WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}

fs::path PathOf(const std::string& text) { return fs::path(Wide(text)); }

// Takes the thread's latest error code, so no other system call may come between the failure and
// this.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": Windows error " + std::to_string(GetLastError()));
}

}  // namespace

// ---- host directory ----

HostDir::HostDir() {
  // Shared by all HostDir objects of the process and atomic, so threads get different numbers; the
  // process id keeps test programs that run side by side apart. Process 0x1A2C starts with
  // T1A2C-0.
  static std::atomic<unsigned> counter{0};
  fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Short: the host's files hold the folder's path in fields of 80 bytes.
    wchar_t name[32];
    swprintf(name, 32, L"T%lX-%u", static_cast<unsigned long>(GetCurrentProcessId()), counter++);
    fs::path candidate = base / name;
    // False means that the folder already exists, perhaps left by an earlier process with the same
    // id, and the next number is tried. Other errors throw.
    if (fs::create_directory(candidate)) {
      Root = Oem(candidate.wstring());
      return;
    }
  }
  Fail("temporary folder");
}

// Errors go into an error_code, because an exception leaving a destructor would end the test
// program. The attributes are reset before remove_all, which a read-only file could otherwise
// stop.
HostDir::~HostDir() {
  std::error_code ignored;
  // A test may have made a file read-only.
  for (auto it = fs::recursive_directory_iterator(PathOf(Root), ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored))
    SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  fs::remove_all(PathOf(Root), ignored);
}

// "TELDA/PG" becomes Root\TELDA\PG. A trailing slash is kept as a backslash, while an empty name
// gives Root without one.
std::string HostDir::operator/(std::string_view relative) const {
  if (relative.empty()) return Root;
  std::string path = Root + "\\" + std::string(relative);
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

void HostDir::Write(std::string_view relative, std::string_view bytes) const {
  fs::path path = PathOf(*this / relative);
  fs::create_directories(path.parent_path());
  // Binary mode keeps "\n" from being written as "\r\n", so the file holds exactly the bytes
  // given; an existing file is replaced.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + (*this / relative));
}

// Shared for deletion too, so that a test reading again and again never
// holds off a save's rename (which a host reader may do for a moment).
std::string HostDir::Read(std::string_view relative) const {
  HANDLE file =
      CreateFileW(Wide(*this / relative).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + (*this / relative));
  std::string bytes;
  char buffer[65536];
  DWORD n;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  CloseHandle(file);
  return bytes;
}

// The link itself is examined, not its target, so a link that leads nowhere still exists. A
// missing entry gives false, not an exception.
bool HostDir::Exists(std::string_view relative) const {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(PathOf(*this / relative), ignored));
}

void HostDir::MakeDir(std::string_view relative) const { fs::create_directories(PathOf(*this / relative)); }

void HostDir::SetModified(std::string_view relative, int64_t unixTime) const {
  std::chrono::sys_seconds when{std::chrono::seconds{unixTime}};
  // The file clock counts from another epoch than Unix time, so the value is converted: 0 sets the
  // start of 1970 in UTC.
  fs::last_write_time(PathOf(*this / relative), std::chrono::file_clock::from_sys(when));
}

// Gives bare names, not paths, and does not descend. The order of a directory walk is unspecified,
// so sorting lets tests compare whole lists. A folder that cannot be opened gives an empty list.
std::vector<std::string> HostDir::List(std::string_view relative) const {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(PathOf(*this / relative), ignored))
    names.push_back(Oem(entry.path().filename().wstring()));
  std::sort(names.begin(), names.end());
  return names;
}

void HostDir::MakeDeepDir(std::string_view relative, int levels) const {
  std::string path = *this / relative;
  for (int i = 0; i < levels; ++i) path += "\\" + DeepName;
  fs::create_directories(fs::path(L"\\\\?\\" + Wide(path)));
}

void HostDir::Rename(std::string_view from, std::string_view to) const {
  if (!MoveFileExW(Wide(*this / from).c_str(), Wide(*this / to).c_str(), MOVEFILE_REPLACE_EXISTING))
    Fail("MoveFileExW " + (*this / from));
}

void HostDir::Remove(std::string_view relative) const {
  if (!DeleteFileW(Wide(*this / relative).c_str())) Fail("DeleteFileW " + (*this / relative));
}

void HostDir::SetMode(std::string_view relative, unsigned mode) const {
  std::wstring path = Wide(*this / relative);
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) Fail("GetFileAttributesW " + (*this / relative));
  // Only the owner's write bit has a counterpart here: 0444 sets read-only, 0644 clears it, and
  // the remaining bits have no effect. Other attributes of the file are kept.
  attributes = (mode & 0200) != 0 ? attributes & ~DWORD{FILE_ATTRIBUTE_READONLY} : attributes | FILE_ATTRIBUTE_READONLY;
  if (!SetFileAttributesW(path.c_str(), attributes)) Fail("SetFileAttributesW " + (*this / relative));
}

bool HostDir::MakeLink(std::string_view, const std::string&) const { return false; }

bool HostDir::MakeFifo(std::string_view) const { return false; }

LockHolder::LockHolder(const std::string& hostDir) {
  std::wstring path = Wide(hostDir + "\\" + platform::DirectoryLock::LockFileName);
  // Opened with full sharing and created if missing, so others can still open the file and only
  // the lock below stands in their way.
  HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  OVERLAPPED whole = {};
  // Without the flag to fail at once, this waits until a present holder lets go. The range starts
  // at offset 0 and may reach past the end of the file, so even an empty file can be locked.
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    CloseHandle(handle);
    return;
  }
  Handle = reinterpret_cast<intptr_t>(handle);
}

LockHolder::~LockHolder() { Release(); }

// Closing the handle also drops the lock. Setting -1 makes a second call do nothing, so the
// destructor may follow an explicit Release.
void LockHolder::Release() {
  if (Handle != -1) CloseHandle(reinterpret_cast<HANDLE>(Handle));
  Handle = -1;
}

std::tm UtcCalendar(int64_t unixTime) {
  time_t t = static_cast<time_t>(unixTime);
  std::tm utc;
  // The Windows form takes the result first and the time second, the reverse of the C standard's
  // gmtime_s.
  gmtime_s(&utc, &t);
  return utc;
}

bool RunningAsRoot() {
  // Unless the runner says otherwise, Wine may run as the superuser.
  const char* root = getenv("TELDA_WINE_AS_ROOT");
  return root == nullptr || std::string_view(root) != "0";
}

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Wine's own ntdll exports this function; that of Windows does not.
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string KeepOffTheClock(std::vector<std::string>& prefix) {
  prefix.clear();
  // Wine refuses every change of the clock by more than half a second.
  return UnderWine() ? "" : "on Windows a run may set the clock where the account may change the system time";
}

// ---- real binaries ----

// The programs are built beside the test programs.
std::string ProgramPath(std::string_view name) {
  wchar_t self[MAX_PATH * 4];
  DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  fs::path dir = fs::path(std::wstring(self, length)).parent_path();
  return Oem(dir.wstring()) + "\\" + std::string(name) + ".exe";
}

namespace {

// Reads a pipe to its end on a thread of its own, so that neither pipe of
// the child fills while the other is read.
std::thread Drain(HANDLE pipe, std::string& sink, std::atomic<size_t>& bytes) {
  // The thread holds references, so sink and bytes must outlive it, and sink may be read only
  // after the join. The atomic count lets RunProcess watch the volume meanwhile. Reading ends once
  // the last write end is closed, and the thread then closes the pipe it was given.
  return std::thread([pipe, &sink, &bytes] {
    char buffer[65536];
    DWORD n;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
      sink.append(buffer, n);
      bytes += n;
    }
    CloseHandle(pipe);
  });
}

void MakePipe(HANDLE& read, HANDLE& write) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  if (!CreatePipe(&read, &write, &inherit, 0)) Fail("CreatePipe");
}

}  // namespace

RunResult RunProcess(const std::string& program, const ProcessOptions& options) {
  if (options.FileSizeLimit >= 0 || options.AddressSpaceLimit >= 0 || !options.Prefix.empty() ||
      options.Output == ProcessOptions::Stdout::DevFull || options.DeepCwdLevels > 0)
    throw std::logic_error("a Linux-only process option on Windows: the test must skip");

  // The command line exactly as the host would write it: argument 0, then
  // the arguments joined with one blank (or the raw tail as given).
  std::string argument0 = options.Argument0.empty() ? "\"" + program + "\"" : options.Argument0;
  std::string line = argument0;
  if (!options.RawTail.empty()) {
    line += options.RawTail;
  } else {
    for (const std::string& arg : options.Args) line += " " + arg;
  }
  std::wstring commandLine = Wide(line);

  // The given variables, TZ=UTC unless set, and what Windows itself needs.
  std::map<std::string, std::string> env = options.Env;
  env.emplace("TZ", "UTC");
  for (const char* name : {"SystemRoot", "windir", "TEMP", "TMP"}) {
    char value[1024];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    if (n > 0 && n < sizeof value) env.emplace(name, value);
  }
  std::wstring block;
  for (const auto& [name, value] : env) block += Wide(name + "=" + value) + L'\0';
  block += L'\0';

  HANDLE outRead, outWrite, errRead, errWrite, inRead, inWrite;
  MakePipe(outRead, outWrite);
  MakePipe(errRead, errWrite);
  MakePipe(inRead, inWrite);
  for (HANDLE own : {outRead, errRead, inWrite}) SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = inRead;
  start.hStdError = errWrite;
  switch (options.Output) {
    case ProcessOptions::Stdout::Pipe: start.hStdOutput = outWrite; break;
    case ProcessOptions::Stdout::Closed: start.hStdOutput = nullptr; break;
    case ProcessOptions::Stdout::ReaderGone: {
      HANDLE goneRead, goneWrite;
      MakePipe(goneRead, goneWrite);
      CloseHandle(goneRead);
      start.hStdOutput = goneWrite;
      break;
    }
    case ProcessOptions::Stdout::DevFull: break;
  }
  std::wstring cwd = options.WideCwd.empty() ? Wide(options.Cwd) : options.WideCwd;
  PROCESS_INFORMATION child = {};
  ULONGLONG begin = GetTickCount64();
  BOOL started =
      CreateProcessW(Wide(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                     block.data(), cwd.empty() ? nullptr : cwd.c_str(), &start, &child);
  DWORD startError = GetLastError();
  if (options.Output == ProcessOptions::Stdout::ReaderGone) CloseHandle(start.hStdOutput);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(inRead);
  RunResult result{-1, "", "", false, 0};
  std::atomic<size_t> outBytes{0}, errBytes{0};
  std::thread out = Drain(outRead, result.Out, outBytes);
  std::thread err = Drain(errRead, result.Err, errBytes);
  if (!options.Stdin.empty()) {
    DWORD ignored;
    WriteFile(inWrite, options.Stdin.data(), static_cast<DWORD>(options.Stdin.size()), &ignored, nullptr);
  }
  CloseHandle(inWrite);
  if (started) {
    // A program that streams without end is stopped as one that hangs.
    for (;;) {
      if (WaitForSingleObject(child.hProcess, 20) == WAIT_OBJECT_0) break;
      if (GetTickCount64() - begin > static_cast<ULONGLONG>(options.TimeLimitSeconds) * 1000 ||
          outBytes.load() > options.MaxOutput) {
        TerminateProcess(child.hProcess, 137);
        result.Killed = true;
        WaitForSingleObject(child.hProcess, INFINITE);
        break;
      }
    }
    result.Milliseconds = static_cast<int64_t>(GetTickCount64() - begin);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    result.ExitCode = static_cast<int>(code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  } else {
    result.Err = "CreateProcessW failed with " + std::to_string(startError);
    result.ExitCode = 127;
  }
  out.join();
  err.join();
  return result;
}

}  // namespace testsupport
