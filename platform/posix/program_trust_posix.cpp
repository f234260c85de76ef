// SPDX-License-Identifier: MIT
// The rule of program_trust.h on a Linux system, judged on descriptors: the
// folder is opened once, and the entry, its folder's parent and a link's
// target are all looked at through that descriptor, so that no folder can
// be swapped between one look and the next.
#include "platform/program_trust.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int MaxLinks = 8;

bool WritableByOthers(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0; }

// path relative to base (or absolute); links counts the links followed so far.
int Check(int base, const char* path, int links) {
  char folder[PATH_MAX];
  size_t length = strlen(path);
  if (length == 0) return ENOENT;
  if (length >= sizeof folder) return ENAMETOOLONG;
  memcpy(folder, path, length + 1);
  const char* name = folder;
  char* slash = strrchr(folder, '/');
  if (slash == nullptr) {
    memcpy(folder, ".", 2);
    name = path;
  } else {
    name = path + (slash - folder) + 1;
    if (slash == folder) slash[1] = '\0';  // the root
    else *slash = '\0';
  }
  if (*name == '\0') return EISDIR;

  int folderFd = ::openat(base, folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return errno;
  int result = 0;
  struct stat folderStat, parentStat, entry;
  if (::fstat(folderFd, &folderStat) != 0 || ::fstatat(folderFd, "..", &parentStat, 0) != 0 ||
      ::fstatat(folderFd, name, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    result = errno;
  } else if (!TrustedOwner(folderStat.st_uid, parentStat.st_uid) || WritableByOthers(folderStat.st_mode) ||
             !TrustedOwner(entry.st_uid, folderStat.st_uid) ||
             (!S_ISLNK(entry.st_mode) && WritableByOthers(entry.st_mode))) {
    // A link's own mode says nothing: its target's is judged below.
    result = EACCES;
  } else if (S_ISLNK(entry.st_mode)) {
    // A link that someone trusted made in a folder that no one else may
    // change: its target is judged the same way, from that folder.
    char target[PATH_MAX];
    ssize_t n = ::readlinkat(folderFd, name, target, sizeof target - 1);
    if (n < 0) result = errno;
    else if (links == MaxLinks) result = ELOOP;
    else {
      target[n] = '\0';
      result = Check(folderFd, target, links + 1);
    }
  }
  ::close(folderFd);
  return result;
}

}  // namespace

bool TrustedOwner(uint32_t owner, uint32_t folderOwner) {
  return owner == 0 || owner == ::geteuid() || owner == folderOwner;
}

int CheckTrustedFile(const char* path) { return Check(AT_FDCWD, path, 0); }

}  // namespace platform
