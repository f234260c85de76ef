/* SPDX-License-Identifier: MIT */
/* Runs a command and swaps the entry PATH for another at each of the
   command's opens of it, after the command looked at the entry and before
   the open reaches it: the command is traced, and at the entry to each
   open() or openat() of a name that ends in PATH's last component (no
   O_PATH open: those only look) the entry is replaced, as another user of
   a shared folder may replace it.
     file  with a new regular file of REPLACEMENT's bytes, renamed over it
     save  the same, at the first open only (as one save of another run)
     fifo  with a FIFO
     link  with a symbolic link to REPLACEMENT
     flip  exchanged with REPLACEMENT, and back once the open returns, so
           that the name shows the judged entry again when it is looked at
   or, without swapping,
     look  PATH's permission bits are looked at after every call of the
           command, and those it ever had, together, are written on
           standard error as "modes 0NNN" once it ends
   The command's output and exit code are its own. Exits 125 with a line on
   standard error when the command cannot be traced here, 2 when the entry
   cannot be swapped.
   Usage: swap_at_open file|save|fifo|link|flip|look PATH REPLACEMENT PROGRAM [ARGUMENT...] */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include "traced_command.h"

#if defined(__x86_64__)

/* Whether the name at address in pid's memory ends in the component last. */
static int NamesLast(pid_t pid, unsigned long long address, const char* last) {
  char name[4096];
  struct iovec local = {name, sizeof name - 1};
  struct iovec remote = {(void*)address, sizeof name - 1};
  ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
  if (got <= 0) return 0;
  name[got] = '\0';
  size_t length = strnlen(name, (size_t)got);
  size_t lastLength = strlen(last);
  if (length < lastLength || strcmp(name + length - lastLength, last) != 0) return 0;
  return length == lastLength || name[length - lastLength - 1] == '/';
}

/* Puts a new file of the replacement's bytes, a FIFO or a link to the
   replacement at path, or exchanges path and the replacement. */
static int Swap(const char* kind, const char* path, const char* replacement) {
  if (strcmp(kind, "fifo") == 0) return unlink(path) == 0 && mkfifo(path, 0666) == 0;
  if (strcmp(kind, "link") == 0) return unlink(path) == 0 && symlink(replacement, path) == 0;
  if (strcmp(kind, "flip") == 0) return renameat2(AT_FDCWD, path, AT_FDCWD, replacement, RENAME_EXCHANGE) == 0;
  char fresh[4096];
  snprintf(fresh, sizeof fresh, "%s.swap", path);
  FILE* from = fopen(replacement, "rb");
  FILE* to = fopen(fresh, "wb");
  int ok = from != NULL && to != NULL;
  char buffer[65536];
  for (size_t n; ok && (n = fread(buffer, 1, sizeof buffer, from)) > 0;) ok = fwrite(buffer, 1, n, to) == n;
  if (from != NULL) fclose(from);
  if (to != NULL && fclose(to) != 0) ok = 0;
  return ok && rename(fresh, path) == 0;
}

int main(int argc, char** argv) {
  const char* kinds[] = {"file", "save", "fifo", "link", "flip", "look"};
  int known = 0;
  for (size_t k = 0; argc >= 5 && k < sizeof kinds / sizeof kinds[0]; ++k) known |= strcmp(argv[1], kinds[k]) == 0;
  if (!known) {
    fprintf(stderr, "usage: swap_at_open file|save|fifo|link|flip|look PATH REPLACEMENT PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const char* kind = argv[1];
  int look = strcmp(kind, "look") == 0;
  unsigned modes = 0;
  const char* path = argv[2];
  const char* last = strrchr(path, '/') != NULL ? strrchr(path, '/') + 1 : path;
  pid_t child = StartTraced("swap_at_open", argv + 4);
  if (child < 0) return CannotTrace;
  int inCall = 0, swaps = 0, flipped = 0;
  for (;;) {
    int ended;
    int stop = NextCallStop(child, &ended);
    if (stop < 0) return CannotTrace;
    if (stop == 0) {
      if (look) fprintf(stderr, "modes 0%03o\n", modes);
      return ended;
    }
    inCall = !inCall;
    if (look) {
      struct stat st;
      if (!inCall && lstat(path, &st) == 0) modes |= st.st_mode & 0777;
      continue;
    }
    if (!inCall) { /* the exit of a call */
      if (flipped && !Swap(kind, path, argv[3])) {
        fprintf(stderr, "swap_at_open: cannot swap %s back: %s\n", path, strerror(errno));
        kill(child, SIGKILL);
        return 2;
      }
      flipped = 0;
      continue;
    }
    struct user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, child, NULL, &regs) != 0) return CannotTrace;
    unsigned long long name, flags;
    if (regs.orig_rax == SYS_openat) {
      name = regs.rsi;
      flags = regs.rdx;
    } else if (regs.orig_rax == SYS_open) {
      name = regs.rdi;
      flags = regs.rsi;
    } else {
      continue;
    }
    if ((flags & O_PATH) != 0 || !NamesLast(child, name, last)) continue;
    if (strcmp(kind, "save") == 0 && swaps++ > 0) continue;
    if (!Swap(kind, path, argv[3])) {
      fprintf(stderr, "swap_at_open: cannot swap %s: %s\n", path, strerror(errno));
      kill(child, SIGKILL);
      return 2;
    }
    flipped = strcmp(kind, "flip") == 0;
  }
}

#else

int main(void) {
  fprintf(stderr, "swap_at_open: not made for this kind of processor\n");
  return CannotTrace;
}

#endif
