/* SPDX-License-Identifier: MIT */
/* Runs a command and makes its reads of one file fail from a given byte on,
   as a file with a bad region fails: the command is traced, and each read()
   of a descriptor open on FILE that would reach byte OFFSET is changed.
     short  a read that starts before OFFSET gives the bytes up to it (what
            a file system that reads through the page cache does), a read
            at or after OFFSET fails with EIO;
     whole  every read that would reach OFFSET fails with EIO as a whole.
   The command's output and exit code are its own. Exits 125 with a line on
   standard error when the command cannot be traced here.
   Usage: read_fault short|whole OFFSET FILE PROGRAM [ARGUMENT...] */
#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include "traced_command.h"

#if defined(__x86_64__)

/* Whether descriptor fd of pid is open on the file target names. */
static int IsTarget(pid_t pid, long fd, const struct stat* target) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/fd/%ld", (int)pid, fd);
  struct stat st;
  return stat(path, &st) == 0 && st.st_dev == target->st_dev && st.st_ino == target->st_ino;
}

/* The file offset of descriptor fd of pid, or -1. */
static long long Offset(pid_t pid, long fd) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/fdinfo/%ld", (int)pid, fd);
  FILE* info = fopen(path, "r");
  if (info == NULL) return -1;
  long long pos = -1;
  char line[128];
  while (fgets(line, sizeof line, info) != NULL)
    if (sscanf(line, "pos: %lld", &pos) == 1) break;
  fclose(info);
  return pos;
}

int main(int argc, char** argv) {
  if (argc < 5 || (strcmp(argv[1], "short") != 0 && strcmp(argv[1], "whole") != 0)) {
    fprintf(stderr, "usage: read_fault short|whole OFFSET FILE PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  int shortReads = strcmp(argv[1], "short") == 0;
  long long bad = atoll(argv[2]);
  struct stat target;
  if (stat(argv[3], &target) != 0) {
    perror(argv[3]);
    return 2;
  }
  pid_t child = StartTraced("read_fault", argv + 4);
  if (child < 0) return CannotTrace;
  int inCall = 0, failing = 0;
  for (;;) {
    int ended;
    int stop = NextCallStop(child, &ended);
    if (stop < 0) return CannotTrace;
    if (stop == 0) return ended;
    struct user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, child, NULL, &regs) != 0) return CannotTrace;
    inCall = !inCall;
    if (!inCall) { /* the exit of a call */
      if (failing) {
        regs.rax = (unsigned long long)-EIO;
        if (ptrace(PTRACE_SETREGS, child, NULL, &regs) != 0) return CannotTrace;
        failing = 0;
      }
      continue;
    }
    if (regs.orig_rax != SYS_read || !IsTarget(child, (long)regs.rdi, &target)) continue;
    long long pos = Offset(child, (long)regs.rdi);
    if (pos < 0) return CannotTrace;
    if (pos + (long long)regs.rdx <= bad) continue;
    if (shortReads && pos < bad) {
      regs.rdx = (unsigned long long)(bad - pos);
    } else {
      regs.orig_rax = (unsigned long long)-1; /* no call at all; its exit gives EIO */
      failing = 1;
    }
    if (ptrace(PTRACE_SETREGS, child, NULL, &regs) != 0) return CannotTrace;
  }
}

#else

int main(void) {
  fprintf(stderr, "read_fault: not made for this kind of processor\n");
  return CannotTrace;
}

#endif
