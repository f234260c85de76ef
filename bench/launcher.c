/* SPDX-License-Identifier: MIT */
/* The reference launcher: starts FLEX/STAT.EXE and waits for it. */
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

int main(void) {
  char path[] = "FLEX/STAT.EXE";
  char *argv[] = {path, 0};
  pid_t child;
  int status;
  if (posix_spawn(&child, path, 0, 0, argv, environ) != 0) return 1;
  waitpid(child, &status, 0);
  return 0;
}
