// SPDX-License-Identifier: MIT
// The real console, clock and environment on Windows, and what the
// start-up needs of Windows.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/dos_fs.h"
#include "platform/real_services.h"
#include "platform/windows/windows_io.h"

namespace platform {

// ---- console ----

int WriteStandard(StandardStream stream, const void* data, size_t size) {
  HANDLE handle = GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return LinuxBadHandle;  // as a closed descriptor
  return WriteAllTo(handle, data, size);
}

// ---- clock ----

// Local time is Windows' own time zone (the TZ variable is not consulted).
LocalDateTime RealClock::LocalNow() {
  SYSTEMTIME local;
  GetLocalTime(&local);
  return LocalDateTime{local.wYear,
                       static_cast<uint8_t>(local.wMonth),
                       static_cast<uint8_t>(local.wDay),
                       static_cast<uint8_t>(local.wHour),
                       static_cast<uint8_t>(local.wMinute),
                       static_cast<uint8_t>(local.wSecond)};
}

int64_t RealClock::UnixNow() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000) - 11644473600LL;
}

namespace {

// The right to set the clock is held by the sysop's account but off until
// a process turns it on.
bool EnableSystemTimePrivilege() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  bool enabled = LookupPrivilegeValueW(nullptr, L"SeSystemtimePrivilege", &privileges.Privileges[0].Luid) &&
                 AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                 GetLastError() == ERROR_SUCCESS;
  CloseHandle(token);
  return enabled;
}

}  // namespace

bool RealClock::SetDate(uint16_t year, uint8_t month, uint8_t day) {
  if (!IsSettableDate(year, month, day)) return false;
  if (!EnableSystemTimePrivilege()) return false;
  // The time of day stays; the time zone's rules decide daylight saving.
  SYSTEMTIME local;
  GetLocalTime(&local);
  local.wYear = year;
  local.wMonth = month;
  local.wDay = day;
  local.wDayOfWeek = 0;  // ignored when the time is set
  // The first call converts with the daylight saving in force before it;
  // the second, with that of the new date, sets the time of day right.
  return SetLocalTime(&local) != 0 && SetLocalTime(&local) != 0;
}

// ---- environment ----

namespace {

// A value that reached the program with replacements keeps the wide text
// it stands for, so that the paths it starts reach their files.
void KeepWideValue(const char* name, const char* value) {
  wchar_t wideName[256];
  wchar_t wide[MaxWidePath];
  char oem[MaxHostPath];
  size_t length;
  bool exact;
  if (!OemToWide(name, wideName, 256)) return;
  DWORD n = GetEnvironmentVariableW(wideName, wide, MaxWidePath);
  if (n == 0 || n >= MaxWidePath || !WideToOemReplacing(wide, -1, oem, sizeof oem, length, exact) || exact ||
      strcmp(oem, value) != 0)
    return;
  KeepWideOrigin(value, wide);
}

}  // namespace

// The variables as OEM bytes, "NAME=VALUE" one after another, read once.
const char* RealEnvironment::Get(const char* name) const {
  if (!ConvertedMade) {
    ConvertedMade = true;
    if (wchar_t* wide = GetEnvironmentStringsW()) {
      size_t wideLength = 0;
      while (wide[wideLength] != L'\0') wideLength += wcslen(wide + wideLength) + 1;
      size_t capacity = wideLength * 4 + 2;  // UTF-8 and GB18030 take up to four bytes a character
      Converted = static_cast<char*>(malloc(capacity));
      if (Converted != nullptr) {
        size_t used = 0;
        for (const wchar_t* item = wide; *item != L'\0'; item += wcslen(item) + 1) {
          size_t length;
          bool exact;
          // A character that the OEM code page cannot write is replaced
          // (the value asked for keeps its wide text: KeepWideValue).
          if (WideToOemReplacing(item, -1, Converted + used, capacity - used - 1, length, exact)) used += length + 1;
        }
        Converted[used] = '\0';
      }
      FreeEnvironmentStringsW(wide);
    }
  }
  if (Converted == nullptr) return nullptr;
  size_t nameLength = strlen(name);
  for (const char* item = Converted; *item != '\0'; item += strlen(item) + 1) {
    // Names are compared without regard to case, as Windows does.
    if (item[0] != '=' && strncasecmp(item, name, nameLength) == 0 && item[nameLength] == '=') {
      KeepWideValue(name, item + nameLength + 1);
      return item + nameLength + 1;
    }
  }
  return nullptr;
}

// ---- start-up ----

void PrepareProcess() {
  // A missing disk or a failed device is an error to report, never a dialog.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
}

// The current directory in its plain form ("C:\TELDA", "\\SERVER\SHARE\X").
int ReadCurrentDirectory(char* out, size_t outSize) {
  wchar_t wide[MaxWidePath];
  DWORD length = GetCurrentDirectoryW(MaxWidePath, wide);
  if (length == 0) return LastLinuxError();
  if (length >= MaxWidePath) return LinuxNameTooLong;
  const wchar_t* plain = wide;
  if (wcsncmp(wide, L"\\\\?\\UNC\\", 8) == 0) {
    plain = wide + 6;
    wide[6] = L'\\';
  } else if (wcsncmp(wide, L"\\\\?\\", 4) == 0) {
    plain = wide + 4;
  }
  // No trailing backslash but a root's.
  size_t plainLength = wcslen(plain);
  if (plainLength > 3 && plain[plainLength - 1] == L'\\') wide[(plain - wide) + --plainLength] = L'\0';
  // A letter that the code page cannot write reaches the programs as its
  // replacement; the files are still found through the wide text.
  size_t used;
  bool exact;
  if (!WideToOemReplacing(plain, -1, out, outSize, used, exact)) return LinuxNameTooLong;
  if (!exact) KeepWideOrigin(std::string_view(out, used), plain);
  return 0;
}

// The command line as the program got it, in OEM bytes: argument 0 as
// Windows' own rules for the program name find it (quoted, or up to the
// first blank), and the raw tail after it.
CommandLine ReadCommandLine(int, char**, char (&text)[MaxCommandLineText]) {
  size_t length = 0;
  bool exact;
  // A character the code page cannot write becomes its replacement, never
  // a look-alike (no best fit: no quote or backslash appears that was not
  // typed).
  const wchar_t* wide = GetCommandLineW();
  if (wide == nullptr || !WideToOemReplacing(wide, -1, text, sizeof text, length, exact)) length = 0;
  text[length] = '\0';
  std::string_view all(text, length);
  std::string_view argument0;
  size_t end;
  if (!all.empty() && all[0] == '"') {
    size_t close = all.find('"', 1);
    end = close == std::string_view::npos ? all.size() : close + 1;
    argument0 = all.substr(1, (close == std::string_view::npos ? all.size() : close) - 1);
  } else {
    end = 0;
    while (end < all.size() && all[end] != ' ' && all[end] != '\t') ++end;
    argument0 = all.substr(0, end);
  }
  return CommandLine(argument0, all.substr(end));
}

int UnsupportedCallError() { return LinuxNoSystem; }

}  // namespace platform
