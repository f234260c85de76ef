// SPDX-License-Identifier: MIT
// Starting a child program: the counterpart of DOS load-and-execute.
#include <errno.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos_fs.h"

namespace platform {

int DosErrorFromSystem(int error, bool directoryMissing) {
  switch (error) {
    case ENOENT: return directoryMissing ? DosPathNotFound : DosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return DosPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return DosAccessDenied;
    case ENOMEM:
    case EAGAIN: return DosNotEnoughMemory;
    case E2BIG: return DosBadEnvironment;
    case ENOEXEC:
    case ELIBBAD: return DosBadFormat;
    case EMFILE:
    case ENFILE: return DosTooManyOpenFiles;
    default: return DosGeneralFailure;
  }
}

int RunChildProgram(DosFileSystem& files, std::string_view dosPath) {
  char* path;
  if (int refused = files.FindProgram(dosPath, path)) return refused;

  // The child gets the dispositions the launcher found at its start: the
  // signals that the start-up catches go back to default in it (see
  // PrepareProcess), and what was ignored stays ignored.
  char* const argv[] = {path, nullptr};
  pid_t child;
  int error = posix_spawn(&child, path, nullptr, nullptr, argv, environ);
  if (error != 0) return DosErrorFromSystem(error, false);
  // The launcher holds no heap while its child runs.
  files.ForgetDirectories();
  int status;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

}  // namespace platform
