/* SPDX-License-Identifier: MIT */
/* Many users saving at once: CLIENTS processes each start the command
   CHANGES times, one after another, all clients together; in the words of
   the command "{c}" stands for the client's number and "{n}" for the
   change's. Prints the changes per second of the whole load, and the
   median and the 99th percentile of one change's wall time in
   milliseconds. Exits 1 when a change cannot be started or does not end
   with 0.
   Usage: save_load CLIENTS CHANGES FOLDER PROGRAM [ARGUMENT...] */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { MaxWords = 32, MaxWord = 256 };

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* word with {c} and {n} replaced. */
static void Expand(const char* word, int client, int change, char* out) {
  size_t n = 0;
  for (const char* p = word; *p != '\0' && n < MaxWord - 12; ++p) {
    if (p[0] == '{' && (p[1] == 'c' || p[1] == 'n') && p[2] == '}') {
      n += (size_t)snprintf(out + n, 12, "%d", p[1] == 'c' ? client : change);
      p += 2;
    } else {
      out[n++] = *p;
    }
  }
  out[n] = '\0';
}

static int Client(int client, int changes, const char* folder, char** words, int wordCount, double* times) {
  char expanded[MaxWords][MaxWord];
  char* argv[MaxWords + 1];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (int change = 0; change < changes; ++change) {
    for (int i = 0; i < wordCount; ++i) {
      Expand(words[i], client, change, expanded[i]);
      argv[i] = expanded[i];
    }
    argv[wordCount] = NULL;
    double start = Now();
    pid_t child;
    int status;
    if (posix_spawn(&child, argv[0], &actions, NULL, argv, environ) != 0) return 1;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    times[change] = Now() - start;
  }
  return 0;
}

static int CompareTimes(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  if (argc < 5 || argc - 4 > MaxWords) {
    fprintf(stderr, "usage: save_load CLIENTS CHANGES FOLDER PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  int clients = atoi(argv[1]), changes = atoi(argv[2]);
  if (clients < 1 || changes < 1) return 2;
  size_t total = (size_t)clients * (size_t)changes;
  double* times = mmap(NULL, total * sizeof *times, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (times == MAP_FAILED) return 1;
  int go[2];
  if (pipe(go) != 0) return 1;
  for (int c = 0; c < clients; ++c) {
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      close(go[1]);
      char byte;
      if (read(go[0], &byte, 1) != 0) _exit(1); /* all clients start when the pipe closes */
      _exit(Client(c, changes, argv[3], argv + 4, argc - 4, times + (size_t)c * (size_t)changes));
    }
  }
  close(go[0]);
  double start = Now();
  close(go[1]);
  int failed = 0, status;
  while (wait(&status) > 0)
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = 1;
  double elapsed = Now() - start;
  if (failed) {
    fprintf(stderr, "save_load: a change failed\n");
    return 1;
  }
  qsort(times, total, sizeof *times, CompareTimes);
  printf("%.1f\t%.3f\t%.3f\n", (double)total / elapsed, times[total / 2] * 1e3,
         times[(size_t)((double)total * 0.99)] * 1e3);
  return 0;
}
