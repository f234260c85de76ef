// SPDX-License-Identifier: MIT
// FLEX\STAT.EXE for the launcher's tests on Windows, as the tests' shell
// scripts are on Linux: it does what the file STAT.TXT beside it says.
//   ran        waits 300 ms, then writes "STAT ran" and a line feed
//   fails      ends with 7
//   arguments  writes the number of words after its own name, then its
//              environment, a variable a line, without what Windows
//              itself needs (SystemRoot, SystemDrive, windir, TEMP, TMP)
//              and what Wine adds (WINE...)
//   errormode  writes its error mode (SetErrorMode's flags) in decimal
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace {

void Write(const std::string& text) {
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string Narrow(const wchar_t* wide, int length) {
  int n = WideCharToMultiByte(CP_OEMCP, 0, wide, length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_OEMCP, 0, wide, length, text.data(), n, nullptr, nullptr);
  return text;
}

// The words after argument 0, which the launcher quotes.
int TailWords() {
  const wchar_t* p = GetCommandLineW();
  if (*p == L'"') {
    for (++p; *p != L'\0' && *p != L'"'; ++p) {
    }
    if (*p == L'"') ++p;
  } else {
    while (*p > L' ') ++p;
  }
  int words = 0;
  while (*p != L'\0') {
    while (*p != L'\0' && *p <= L' ') ++p;
    if (*p == L'\0') break;
    ++words;
    while (*p > L' ') ++p;
  }
  return words;
}

}  // namespace

int main() {
  wchar_t self[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = std::wstring(self, length);
  command = command.substr(0, command.rfind(L'\\') + 1) + L"STAT.TXT";
  HANDLE file = CreateFileW(command.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  char what[32] = {};
  DWORD got = 0;
  if (file != INVALID_HANDLE_VALUE) {
    ReadFile(file, what, sizeof what - 1, &got, nullptr);
    CloseHandle(file);
  }
  std::string kind(what, got);
  if (kind == "ran") {
    Sleep(300);
    Write("STAT ran\n");
    return 0;
  }
  if (kind == "fails") return 7;
  if (kind == "arguments") {
    Write(std::to_string(TailWords()) + "\n");
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) {
      std::string variable = Narrow(p, static_cast<int>(wcslen(p)));
      std::string name = variable.substr(0, variable.find('='));
      bool system = name == "SystemRoot" || name == "SystemDrive" || name == "windir" || name == "TEMP" ||
                    name == "TMP" || name.rfind("WINE", 0) == 0;
      if (!system) Write(variable + "\n");
    }
    FreeEnvironmentStringsW(block);
    return 0;
  }
  if (kind == "errormode") {
    UINT mode = SetErrorMode(0);
    Write(std::to_string(mode) + "\n");
    return 0;
  }
  Write("STAT.TXT says nothing known\n");
  return 99;
}
