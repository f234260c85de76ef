/* SPDX-License-Identifier: MIT */
/* Times commands side by side: every round runs each command once, in an
   order shuffled afresh for the round, so that a drift of the machine
   falls on all of them alike; bench/run takes the median of the per-round
   ratios. Run it under taskset: the commands inherit its one CPU.
   Usage: interleave ROUNDS WARMUP-ROUNDS MAX-SECONDS < COMMANDS
   Each line of COMMANDS is NAME, FOLDER, PROGRAM and its arguments,
   separated by tabs; each command runs in FOLDER with standard input and
   output on /dev/null (standard error too) and this process's environment.
   Rounds stop early, after at least one, once MAX-SECONDS have passed.
   Prints a line of the names, then one line per round of wall times in
   microseconds, in the order of the names. Exits 1 when a command cannot
   be started or does not end with 0. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { MaxCommands = 32, MaxWords = 32, MaxLine = 4096 };

struct Command {
  char Line[MaxLine];
  char* Name;
  char* Folder;
  char* Words[MaxWords + 1];
};

static struct Command Commands[MaxCommands];
static int CommandCount;

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int ReadCommands(void) {
  char line[MaxLine];
  while (fgets(line, sizeof line, stdin) != NULL) {
    size_t length = strcspn(line, "\n");
    line[length] = '\0';
    if (length == 0) continue;
    if (CommandCount == MaxCommands) return 0;
    struct Command* c = &Commands[CommandCount++];
    memcpy(c->Line, line, length + 1);
    char* fields[MaxWords + 2];
    int n = 0;
    for (char* p = c->Line; p != NULL && n < MaxWords + 2;) {
      fields[n++] = p;
      p = strchr(p, '\t');
      if (p != NULL) *p++ = '\0';
    }
    if (n < 3) return 0;
    c->Name = fields[0];
    c->Folder = fields[1];
    for (int i = 2; i < n; ++i) c->Words[i - 2] = fields[i];
    c->Words[n - 2] = NULL;
  }
  return CommandCount > 0;
}

/* One run of a command: its wall time in seconds, or -1 when it failed. */
static double RunOnce(const struct Command* c) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, c->Folder);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  double start = Now();
  pid_t child;
  int error = posix_spawn(&child, c->Words[0], &actions, NULL, c->Words, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status;
  if (waitpid(child, &status, 0) != child) return -1;
  double elapsed = Now() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

int main(int argc, char** argv) {
  if (argc != 4 || !ReadCommands()) {
    fprintf(stderr, "usage: interleave ROUNDS WARMUP-ROUNDS MAX-SECONDS < COMMANDS\n");
    return 2;
  }
  int rounds = atoi(argv[1]), warmup = atoi(argv[2]);
  double limit = atof(argv[3]);
  srand((unsigned)getpid());
  for (int i = 0; i < CommandCount; ++i) printf("%s%c", Commands[i].Name, i + 1 < CommandCount ? '\t' : '\n');
  double began = Now();
  int order[MaxCommands];
  double times[MaxCommands];
  for (int i = 0; i < CommandCount; ++i) order[i] = i;
  for (int round = 0; round < warmup + rounds; ++round) {
    if (round > warmup && Now() - began > limit) break;
    for (int i = CommandCount - 1; i > 0; --i) { /* Fisher-Yates */
      int j = rand() % (i + 1), t = order[i];
      order[i] = order[j];
      order[j] = t;
    }
    for (int i = 0; i < CommandCount; ++i) {
      times[order[i]] = RunOnce(&Commands[order[i]]);
      if (times[order[i]] < 0) {
        fprintf(stderr, "interleave: %s failed\n", Commands[order[i]].Name);
        return 1;
      }
    }
    if (round < warmup) {
      began = Now(); /* the limit counts the counted rounds only */
      continue;
    }
    for (int i = 0; i < CommandCount; ++i) printf("%.1f%c", times[i] * 1e6, i + 1 < CommandCount ? '\t' : '\n');
  }
  return 0;
}
