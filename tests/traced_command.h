/* SPDX-License-Identifier: MIT */
/* The start of a command under ptrace, shared by the test tools that change
   what its system calls meet (read_fault, swap_at_open). */
#pragma once

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

enum { CannotTrace = 125 };

/* Starts command (argument 0 its path, NULL-ended) traced, and lets it run
   to its first stop after the exec, with stops at each entry to and exit
   from a system call from there on. The child's id, or -1 with a line on
   standard error that names tool when it cannot be traced here. */
static inline pid_t StartTraced(const char* tool, char** command) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    /* A leak check stops the command's threads with ptrace, which a traced
       command cannot do: a sanitized build is checked for leaks elsewhere. */
    const char* asan = getenv("ASAN_OPTIONS");
    char options[512];
    snprintf(options, sizeof options, "%s%sdetect_leaks=0", asan != NULL ? asan : "", asan != NULL ? ":" : "");
    setenv("ASAN_OPTIONS", options, 1);
    if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) _exit(CannotTrace);
    execv(command[0], command);
    _exit(127);
  }
  int status;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
    fprintf(stderr, "%s: the command cannot be traced here\n", tool);
    return -1;
  }
  long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL;
  if (ptrace(PTRACE_SETOPTIONS, child, NULL, (void*)options) != 0) return -1;
  return child;
}

/* Lets the traced command run to its next entry to or exit from a system
   call, handing on to it any signal that stopped it on the way: 1 there;
   0 when the command ended instead, with what the tool exits with in ended
   (its exit code, or 128 and the signal that ended it); -1 when the trace
   fails. */
static inline int NextCallStop(pid_t child, int* ended) {
  int pending = 0;
  for (;;) {
    int status;
    if (ptrace(PTRACE_SYSCALL, child, NULL, (void*)(long)pending) != 0) return -1;
    if (waitpid(child, &status, 0) != child) return -1;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      *ended = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return 0;
    }
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) return 1;
    pending = WSTOPSIG(status) != SIGTRAP ? WSTOPSIG(status) : 0; /* goes on to the command */
  }
}
