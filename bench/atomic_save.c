/* SPDX-License-Identifier: MIT */
/* The reference of one change of a user's topic file under load: the
   file's own lock (PG/LE/CALLSIGN.LCK), the file read, the topic in slot
   SLOT set to /TSLOT with the one member VALUE, then the atomic save: a
   temporary, fsync, rename over the file, fsync of the folder.
   Usage: atomic_save CALLSIGN SLOT VALUE */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

enum { TopicSize = 284, FileSize = 30 * TopicSize };

static void PutText(unsigned char* at, const char* text, size_t width) {
  size_t n = strlen(text);
  if (n > width) n = width;
  at[0] = (unsigned char)n;
  memset(at + 1, 0, width);
  memcpy(at + 1, text, n);
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  int slot = atoi(argv[2]);
  if (slot < 0 || slot >= 30) return 2;
  char lock[256], file[256], temporary[256];
  snprintf(lock, sizeof lock, "PG/LE/%s.LCK", argv[1]);
  snprintf(file, sizeof file, "PG/LE/%s.GR", argv[1]);
  snprintf(temporary, sizeof temporary, "PG/LE/~%s.TMP", argv[1]);
  int lockFd = open(lock, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lockFd < 0 || flock(lockFd, LOCK_EX) != 0) return 1;

  static unsigned char bytes[FileSize];
  int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (read(fd, bytes, sizeof bytes) < 0) return 1;
    close(fd);
  }
  unsigned char* topic = bytes + TopicSize * slot;
  char name[16];
  snprintf(name, sizeof name, "/T%d", slot);
  memset(topic, 0, TopicSize);
  PutText(topic, name, 9);
  PutText(topic + 10, argv[3], 8);
  unsigned now = (unsigned)time(NULL);
  for (int b = 0; b < 4; ++b) topic[280 + b] = (unsigned char)(now >> (8 * b));

  fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, bytes, sizeof bytes) != (ssize_t)sizeof bytes || fsync(fd) != 0 || close(fd) != 0) return 1;
  if (rename(temporary, file) != 0) return 1;
  int dir = open("PG/LE", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || fsync(dir) != 0) return 1;
  close(dir);
  close(lockFd);
  printf("%s: %s\r\n", name, argv[3]);
  return 0;
}
