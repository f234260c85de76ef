/* SPDX-License-Identifier: MIT */
/* Runs a command and prints its private (anonymous) resident memory in KiB
   as it was when the command ended: the command is stopped at its exit,
   before the kernel frees anything, and RssAnon is read from its status.
   File pages of the image are left out on purpose: they are shared in the
   page cache, and how many of them are resident depends on the cache.
   With -s FILE the command's smaps at that moment are copied to FILE.
   Usage: anon_at_exit [-s FILE] PROGRAM [ARGUMENT...] */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

/* A command that never ends must not hold the benchmark for ever. */
enum { TimeLimitSeconds = 60 };

static long ReadRssAnon(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* status = fopen(path, "r");
  if (status == NULL) return -1;
  char line[256];
  long kib = -1;
  while (fgets(line, sizeof line, status) != NULL)
    if (sscanf(line, "RssAnon: %ld", &kib) == 1) break;
  fclose(status);
  return kib;
}

static void CopySmaps(pid_t pid, const char* target) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/smaps", (int)pid);
  FILE* from = fopen(path, "r");
  FILE* to = fopen(target, "w");
  if (from != NULL && to != NULL) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, from)) > 0) fwrite(buffer, 1, n, to);
  }
  if (from != NULL) fclose(from);
  if (to != NULL) fclose(to);
}

int main(int argc, char** argv) {
  const char* smaps = NULL;
  int first = 1;
  if (argc > 3 && strcmp(argv[1], "-s") == 0) {
    smaps = argv[2];
    first = 3;
  }
  if (argc <= first) {
    fprintf(stderr, "usage: anon_at_exit [-s FILE] PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    if (freopen("/dev/null", "w", stdout) == NULL) _exit(127);
    if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) _exit(127);
    execv(argv[first], argv + first);
    _exit(127);
  }
  alarm(TimeLimitSeconds); /* the default action ends this process; the child goes with it */

  int status;
  /* The first stop is the one after the exec: from there on, stop at the exit. */
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return 1;
  if (ptrace(PTRACE_SETOPTIONS, child, NULL, (void*)(long)(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL)) != 0) return 1;
  long kib = -1;
  int pending = 0;
  for (;;) {
    if (ptrace(PTRACE_CONT, child, NULL, (void*)(long)pending) != 0) return 1;
    if (waitpid(child, &status, 0) != child) return 1;
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    pending = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      kib = ReadRssAnon(child);
      if (smaps != NULL) CopySmaps(child, smaps);
    } else if (WSTOPSIG(status) != SIGTRAP) {
      pending = WSTOPSIG(status); /* an ordinary signal goes on to the command */
    }
  }
  if (kib < 0) return 1;
  printf("%ld\n", kib);
  return 0;
}
