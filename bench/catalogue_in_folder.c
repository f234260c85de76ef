/* SPDX-License-Identifier: MIT */
/* The reference of noval over a catalogue whose files lie in one large
   folder: reads the catalogue's 128-byte records (path in the first 80
   bytes, registration time in the last 4) and lists the folder once,
   then tells each record registered within DAYS whether its file is
   there, without regard to case.
   Usage: catalogue_in_folder CATALOGUE FOLDER DAYS */
#define _GNU_SOURCE
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

static int CompareNames(const void* a, const void* b) { return strcasecmp(*(char* const*)a, *(char* const*)b); }

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  DIR* dir = opendir(argv[2]);
  if (dir == NULL) return 1;
  size_t count = 0, capacity = 1024;
  char** names = malloc(capacity * sizeof *names);
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    if (count == capacity) names = realloc(names, (capacity *= 2) * sizeof *names);
    names[count++] = strdup(entry->d_name);
  }
  closedir(dir);
  qsort(names, count, sizeof *names, CompareNames);

  FILE* catalogue = fopen(argv[1], "rb");
  if (catalogue == NULL) return 1;
  uint32_t now = (uint32_t)time(NULL), window = (uint32_t)atoi(argv[3]) * 86400u;
  unsigned char record[128];
  long found = 0, missing = 0;
  while (fread(record, 1, sizeof record, catalogue) == sizeof record) {
    uint32_t registered = record[120] | record[121] << 8 | record[122] << 16 | (uint32_t)record[123] << 24;
    if (now - registered > window) continue;
    char path[81];
    memcpy(path, record, 80);
    path[80] = '\0';
    char* slash = strrchr(path, '/');
    const char* name = slash != NULL ? slash + 1 : path;
    if (bsearch(&name, names, count, sizeof *names, CompareNames) != NULL) ++found;
    else ++missing;
  }
  fclose(catalogue);
  printf("Trovati %ld programmi, %ld mancanti\n", found, missing);
  return 0;
}
