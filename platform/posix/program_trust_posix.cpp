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

int Check(int base, const char* path, int links);

// A trusted link's target, judged the same way from the link's folder. Apart
// from CheckIn, so that only a link's check holds a path buffer.
__attribute__((noinline)) int CheckLinkTarget(int folderFd, const char* name, int links) {
  char target[PATH_MAX];
  ssize_t n = ::readlinkat(folderFd, name, target, sizeof target - 1);
  if (n < 0) return errno;
  if (links == MaxLinks) return ELOOP;
  target[n] = '\0';
  return Check(folderFd, target, links + 1);
}

// The rule for the entry name of the open folder folderFd; links counts the
// links followed so far.
int CheckIn(int folderFd, const char* name, int links) {
  struct stat folderStat, parentStat, entry;
  if (::fstat(folderFd, &folderStat) != 0 || ::fstatat(folderFd, "..", &parentStat, 0) != 0 ||
      ::fstatat(folderFd, name, &entry, AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  if (!TrustedOwner(folderStat.st_uid, parentStat.st_uid) || WritableByOthers(folderStat.st_mode) ||
      !TrustedOwner(entry.st_uid, folderStat.st_uid) || (!S_ISLNK(entry.st_mode) && WritableByOthers(entry.st_mode)))
    return EACCES;  // a link's own mode says nothing: its target's is judged
  // A link that someone trusted made in a folder that no one else may
  // change: its target is judged the same way, from that folder.
  if (S_ISLNK(entry.st_mode)) return CheckLinkTarget(folderFd, name, links);
  return 0;
}

// path relative to base (or absolute).
int Check(int base, const char* path, int links) {
  size_t length = strlen(path);
  if (length == 0) return ENOENT;
  if (length >= PATH_MAX) return ENAMETOOLONG;
  const char* slash = strrchr(path, '/');
  const char* name = slash == nullptr ? path : slash + 1;
  if (*name == '\0') return EISDIR;
  char folder[PATH_MAX];
  if (slash == nullptr) {
    memcpy(folder, ".", 2);
  } else {
    size_t folderLength = slash == path ? 1 : static_cast<size_t>(slash - path);  // "/" for the root
    memcpy(folder, path, folderLength);
    folder[folderLength] = '\0';
  }
  int folderFd = ::openat(base, folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return errno;
  int result = CheckIn(folderFd, name, links);
  ::close(folderFd);
  return result;
}

}  // namespace

bool TrustedInAnyFolder(uint32_t owner) { return owner == 0 || owner == ::geteuid(); }

bool TrustedOwner(uint32_t owner, uint32_t folderOwner) { return TrustedInAnyFolder(owner) || owner == folderOwner; }

int CheckTrustedFile(const char* path) { return Check(AT_FDCWD, path, 0); }

int CheckTrustedEntry(intptr_t folder, const char* name) { return CheckIn(static_cast<int>(folder), name, 0); }

}  // namespace platform
