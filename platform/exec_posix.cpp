// SPDX-License-Identifier: MIT
// Starting a child program: the counterpart of DOS load-and-execute.
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos_fs.h"
#include "platform/posix_io.h"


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
  char path[MaxHostPath];
  if (int refused = files.FindProgram(dosPath, path, sizeof path)) return refused;

  // The child gets the dispositions the launcher found at its start: what
  // the launcher set to "ignore" for itself goes back to default.
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return DosNotEnoughMemory;
  sigset_t defaults;
  sigemptyset(&defaults);
  if (SignalsAtStart().PipeWasDefault) sigaddset(&defaults, SIGPIPE);
  if (SignalsAtStart().FileSizeWasDefault) sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  char* const argv[] = {path, nullptr};
  pid_t child;
  int error = posix_spawn(&child, path, nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return DosErrorFromSystem(error, false);
  // The launcher holds no heap while its child runs.
  files.ForgetDirectories();
  int status;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

}  // namespace platform
