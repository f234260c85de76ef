/* SPDX-License-Identifier: MIT */
/* The reference of temax's listing of all users: one readdir loop over
   PG/LE that writes the same bytes, each regular file whose name ends in
   ".GR" (any case) as its name before the first dot in capitals, padded
   to 9, eight to a line, then the count. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

int main(void) {
  DIR* dir = opendir("PG/LE");
  if (dir == NULL) return 1;
  static char out[1 << 16];
  setvbuf(stdout, out, _IOFBF, sizeof out);
  long count = 0;
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    size_t length = strlen(entry->d_name);
    if (length < 3 || strcasecmp(entry->d_name + length - 3, ".GR") != 0) continue;
    if (entry->d_type != DT_REG) {
      struct stat st;
      if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) continue;
      if (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0 || S_ISDIR(st.st_mode)) continue;
    }
    char padded[16];
    size_t n = 0;
    for (const char* p = entry->d_name; *p != '\0' && *p != '.' && n < 9; ++p)
      padded[n++] = (char)(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
    while (n < 9) padded[n++] = ' ';
    fwrite(padded, 1, n, stdout);
    if (++count % 8 == 0) fputs("\r\n", stdout);
  }
  closedir(dir);
  printf("\r\nPocet uzivatelu: %ld\r\n", count);
  return 0;
}
