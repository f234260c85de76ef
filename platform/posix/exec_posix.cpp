// SPDX-License-Identifier: MIT
// Starting a child program: the counterpart of DOS load-and-execute.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos_fs.h"
#include "platform/posix/posix_io.h"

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

int ProgramStartPath(int program, char (&path)[32]) {
  // The program is started by the descriptor's own name in /proc, which
  // the kernel resolves to the very file that the descriptor holds, never
  // by a name in a folder: a program judged is the program run, whatever
  // is renamed meanwhile. (An execveat of the descriptor would do the same
  // but needs a fork of its own; a spawn by this path keeps the launcher's
  // start, which fails cleanly when memory is short.) A "#!" script's
  // interpreter then opens the script by that same path, so its descriptor
  // stays open across the exec; a binary's closes with it, and the child
  // gets no descriptor it did not have.
  char start[2];
  bool script = ::pread(program, start, sizeof start, 0) == 2 && start[0] == '#' && start[1] == '!';
  if (::fcntl(program, F_SETFD, script ? 0 : FD_CLOEXEC) != 0) return errno;
  snprintf(path, sizeof path, "/proc/self/fd/%d", program);
  return 0;
}

int RunChildProgram(DosFileSystem& files, std::string_view dosPath) {
  FileHandle program;
  char* path;
  if (int refused = files.FindProgram(dosPath, program, path)) return refused;
  int fd = static_cast<int>(program);
  char started[32];
  int error = ProgramStartPath(fd, started);

  // The child gets the dispositions the launcher found at its start: the
  // signals that the start-up catches go back to default in it (see
  // PrepareProcess), and what was ignored stays ignored.
  char* const argv[] = {path, nullptr};
  pid_t child;
  if (error == 0) error = posix_spawn(&child, started, nullptr, nullptr, argv, environ);
  ::close(fd);
  if (error != 0) return DosErrorFromSystem(error, false);
  // The launcher holds no heap while its child runs.
  files.ForgetDirectories();
  int status;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

}  // namespace platform
