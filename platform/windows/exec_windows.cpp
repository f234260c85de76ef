// SPDX-License-Identifier: MIT
// Starting a child program on Windows: the counterpart of DOS
// load-and-execute.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstring>

#include "platform/dos_fs.h"
#include "platform/windows/windows_io.h"

namespace platform {

namespace {
// ERROR_ELEVATION_REQUIRED, which not every SDK's headers name: a program
// marked to run only as administrator.
constexpr DWORD ErrorElevationRequired = 740;
}  // namespace

int DosErrorFromSystem(int error, bool directoryMissing) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_FILE_NOT_FOUND: return directoryMissing ? DosPathNotFound : DosFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE: return DosPathNotFound;
    case ERROR_ACCESS_DENIED:
    // A program that another process has open for writing: the system's
    // open of the image does not share writing (ETXTBSY on Linux).
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ErrorElevationRequired: return DosAccessDenied;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_QUOTA:
    case ERROR_COMMITMENT_LIMIT: return DosNotEnoughMemory;
    case ERROR_BAD_ENVIRONMENT: return DosBadEnvironment;
    case ERROR_BAD_FORMAT:
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
    case ERROR_INVALID_EXE_SIGNATURE:
    case ERROR_EXE_MARKED_INVALID: return DosBadFormat;
    case ERROR_TOO_MANY_OPEN_FILES: return DosTooManyOpenFiles;
    default: return DosGeneralFailure;
  }
}

namespace {

// Opens a path's own entry (a link itself, never its target) to judge it;
// with an access to its data (a program's execution), the entry cannot be
// written, renamed or replaced while the handle is open.
HANDLE OpenToJudge(const wchar_t* wide, DWORD access) {
  return CreateFileW(wide, access | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The attributes of an entry opened to judge it; INVALID_FILE_ATTRIBUTES
// when they cannot be had.
DWORD AttributesOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(handle, &info) ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int RunChildProgram(DosFileSystem& files, std::string_view dosPath) {
  char path[MaxHostPath];
  if (!files.ToHostPath(dosPath, path, sizeof path)) return DosPathNotFound;

  // The folder that should hold the program tells a missing file from a
  // missing path. A link in place of the folder or of the program is
  // refused, as the untrusted one on Linux: access denied.
  wchar_t wide[MaxWidePath];
  bool directoryMissing = false;
  HANDLE folder = INVALID_HANDLE_VALUE;
  if (char* slash = strrchr(path, '\\')) {
    char kept = slash[0];
    slash[0] = '\0';
    folder = ToWidePath(path, wide, MaxWidePath) ? OpenToJudge(wide, 0) : INVALID_HANDLE_VALUE;
    slash[0] = kept;
    DWORD attributes = folder == INVALID_HANDLE_VALUE ? INVALID_FILE_ATTRIBUTES : AttributesOf(folder);
    directoryMissing = attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (!directoryMissing && HandleIsLink(folder, attributes)) {
      CloseHandle(folder);
      return DosAccessDenied;
    }
  }
  struct Closer {
    HANDLE& Handle;
    ~Closer() {
      if (Handle != INVALID_HANDLE_VALUE) CloseHandle(Handle);
    }
  } closeFolder{folder};
  if (!ToWidePath(path, wide, MaxWidePath)) return DosPathNotFound;
  // The program itself, held open while it starts: a directory cannot be
  // run (access denied, as DOS said), nor a link.
  HANDLE program = OpenToJudge(wide, FILE_EXECUTE);
  if (program == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return DosAccessDenied;
    return DosErrorFromSystem(static_cast<int>(error), directoryMissing);
  }
  Closer closeProgram{program};
  DWORD attributes = AttributesOf(program);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      HandleIsLink(program, attributes))
    return DosAccessDenied;

  // The program by its own path, never a search, in the form without a
  // length limit; its command line is its plain path alone (an empty
  // tail), which it takes as its argument 0.
  wchar_t commandLine[MaxWidePath + 2];
  commandLine[0] = L'"';
  if (!ToPlainWidePath(path, commandLine + 1, MaxWidePath)) return DosPathNotFound;
  wcscat(commandLine, L"\"");

  // The console and standard handles, the environment and the current
  // directory are the launcher's own; the error mode is the system's
  // default, not the launcher's, so that the program's own failures show
  // as the system shows them.
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE handle : {start.hStdInput, start.hStdOutput, start.hStdError})
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
      SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  PROCESS_INFORMATION child = {};
  if (!CreateProcessW(wide, commandLine, nullptr, nullptr, TRUE, CREATE_DEFAULT_ERROR_MODE, nullptr, nullptr, &start,
                      &child))
    return DosErrorFromSystem(static_cast<int>(GetLastError()), directoryMissing);
  CloseHandle(child.hThread);
  WaitForSingleObject(child.hProcess, INFINITE);
  CloseHandle(child.hProcess);
  return 0;
}

}  // namespace platform
