// SPDX-License-Identifier: MIT
// The rule of program_trust.h on a Linux system, judged on descriptors: the
// folder is opened once, and the entry, its folder's parent and a link's
// target are all looked at through that descriptor, so that no folder can
// be swapped between one look and the next; a file is judged on the very
// descriptor it is then read or started through.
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

// A user namespace's map of ids, as /proc/self/uid_map or gid_map gives it,
// and its overflow id; read once, at the first owner judged. Zero until
// then, so that a run that judges no owner touches none of it.
struct IdMap {
  bool Read;
  uint32_t Overflow;
  size_t Length;
  char Text[4096];  // the kernel allows 340 lines of at most 33 bytes: 11 KiB, rare past a few
};
IdMap UserMap;
IdMap GroupMap;
constexpr uint32_t DefaultOverflowId = 65534;  // the kernel's, where its file cannot be read

// The number at text, skipping blanks; false when there is none.
bool ReadNumber(std::string_view text, size_t& at, uint64_t& number) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
  size_t start = at;
  number = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && number <= UINT32_MAX)
    number = number * 10 + static_cast<uint64_t>(text[at++] - '0');
  return at > start;
}

size_t ReadSmall(const char* path, char* buffer, size_t size) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t length = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer + length, size - length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    length += static_cast<size_t>(n);
    if (length == size) break;
  }
  ::close(fd);
  return length;
}

bool Known(IdMap& map, const char* mapFile, const char* overflowFile, uint32_t id) {
  // An owner that the namespace does not map is seen as the overflow id,
  // which is root's 0 only where a sysctl says so, and none does: root's
  // own folders, all that most runs judge, need no reading of the map.
  if (id == 0) return true;
  if (!map.Read) {
    map.Read = true;
    map.Overflow = DefaultOverflowId;
    map.Length = ReadSmall(mapFile, map.Text, sizeof map.Text);
    // A map too long for the buffer is cut at its last whole line.
    if (map.Length == sizeof map.Text)
      while (map.Length > 0 && map.Text[map.Length - 1] != '\n') --map.Length;
    // The overflow id matters only where the map leaves ids out: the first
    // namespace's whole map is known without it.
    if (!MappedIn(std::string_view(map.Text, map.Length), map.Overflow, map.Overflow)) {
      char overflow[16];
      size_t length = ReadSmall(overflowFile, overflow, sizeof overflow);
      size_t at = 0;
      uint64_t number;
      if (ReadNumber(std::string_view(overflow, length), at, number) && number <= UINT32_MAX)
        map.Overflow = static_cast<uint32_t>(number);
    }
  }
  return MappedIn(std::string_view(map.Text, map.Length), map.Overflow, id);
}

bool TrustedFolder(const struct stat& folder, const struct stat& parent) {
  return TrustedOwner(folder.st_uid, parent.st_uid) && !WritableByOthers(folder.st_mode);
}

int Check(int base, const char* path, int links, int& file);

// A trusted link's target, judged the same way from the link's folder. Apart
// from CheckIn, so that only a link's check holds a path buffer.
__attribute__((noinline)) int CheckLinkTarget(int folderFd, const char* name, int links, int& file) {
  char target[PATH_MAX];
  ssize_t n = ::readlinkat(folderFd, name, target, sizeof target - 1);
  if (n < 0) return errno;
  if (links == MaxLinks) return ELOOP;
  target[n] = '\0';
  return Check(folderFd, target, links + 1, file);
}

// The rule for the entry name of the open folder folderFd; links counts the
// links followed so far. file gets the judged file's descriptor.
int CheckIn(int folderFd, const char* name, int links, int& file) {
  struct stat folderStat, parentStat, entry;
  if (::fstat(folderFd, &folderStat) != 0 || ::fstatat(folderFd, "..", &parentStat, 0) != 0 ||
      ::fstatat(folderFd, name, &entry, AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  if (!S_ISLNK(entry.st_mode) && !S_ISREG(entry.st_mode)) return EINVAL;
  if (!TrustedFolder(folderStat, parentStat)) return EACCES;
  // A link that someone trusted made in a folder that no one else may
  // change: its target is judged the same way, from that folder. A link's
  // own mode says nothing.
  if (S_ISLNK(entry.st_mode))
    return TrustedOwner(entry.st_uid, folderStat.st_uid) ? CheckLinkTarget(folderFd, name, links, file) : EACCES;
  // Only the folder's trusted people can change the entry now; what is
  // judged is what the descriptor holds, whatever the name shows later.
  int fd = ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = ::openat(folderFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? EACCES : errno;  // a link put in its place meanwhile
  int error = ::fstat(fd, &entry) != 0 ? errno : 0;
  if (error == 0 && !S_ISREG(entry.st_mode)) error = EINVAL;
  if (error == 0 && (!TrustedOwner(entry.st_uid, folderStat.st_uid) || WritableByOthers(entry.st_mode))) error = EACCES;
  if (error == 0 && entry.st_nlink > 1 && StrangersMayWriteFolder(folderStat.st_uid, folderStat.st_mode))
    error = EACCES;
  if (error != 0) {
    ::close(fd);
    return error;
  }
  file = fd;
  return 0;
}

// The folder part of path ("." for none, "/" for the root's entries) into
// folder; the name after it, or nullptr when there is none.
const char* SplitPath(const char* path, char (&folder)[PATH_MAX], int& error) {
  size_t length = strlen(path);
  error = length == 0 ? ENOENT : length >= PATH_MAX ? ENAMETOOLONG : 0;
  if (error != 0) return nullptr;
  const char* slash = strrchr(path, '/');
  const char* name = slash == nullptr ? path : slash + 1;
  if (*name == '\0') {
    error = EISDIR;
    return nullptr;
  }
  if (slash == nullptr) {
    memcpy(folder, ".", 2);
  } else {
    size_t folderLength = slash == path ? 1 : static_cast<size_t>(slash - path);  // "/" for the root
    memcpy(folder, path, folderLength);
    folder[folderLength] = '\0';
  }
  return name;
}

// Opens the folder path (relative to base, or absolute) one component at a
// time: a symbolic link on the way is followed only when root, the
// effective user or the owner of the folder that holds it made it (the
// kernel's protected-symlinks rule, in every folder), its target walked
// the same way from there; links counts them. Whose the folders on the way
// are is judged where it matters, at the folder that holds the file.
int OpenFolderPath(int base, const char* path, int& links, int& folderFd) {
  bool absolute = path[0] == '/';
  int fd = ::openat(absolute ? AT_FDCWD : base, absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  for (const char* rest = path; error == 0 && *rest != '\0';) {
    while (*rest == '/') ++rest;
    const char* end = strchrnul(rest, '/');
    size_t length = static_cast<size_t>(end - rest);
    if (length == 0) break;
    char name[NAME_MAX + 1];
    if (length > NAME_MAX) {
      error = ENAMETOOLONG;
      break;
    }
    memcpy(name, rest, length);
    name[length] = '\0';
    rest = end;
    int child = ::openat(fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat entry, folder;
    if (child < 0 || ::fstat(child, &entry) != 0) {
      error = errno;
    } else if (S_ISLNK(entry.st_mode)) {
      error = ::fstat(fd, &folder) != 0                    ? errno
              : !TrustedOwner(entry.st_uid, folder.st_uid) ? EACCES
              : links == MaxLinks                          ? ELOOP
                                                           : 0;
      char target[PATH_MAX];
      ssize_t n = error == 0 ? ::readlinkat(child, "", target, sizeof target - 1) : 0;
      if (n < 0) error = errno;
      ::close(child);
      child = -1;
      if (error == 0) {
        target[n] = '\0';
        ++links;
        error = OpenFolderPath(fd, target, links, child);
      }
    } else if (!S_ISDIR(entry.st_mode)) {
      error = ENOTDIR;
    }
    if (error != 0) {
      if (child >= 0) ::close(child);
      break;
    }
    ::close(fd);
    fd = child;
  }
  if (error != 0) {
    ::close(fd);
    return error;
  }
  folderFd = fd;
  return 0;
}

// path relative to base (or absolute).
int Check(int base, const char* path, int links, int& file) {
  char folder[PATH_MAX];
  int error;
  const char* name = SplitPath(path, folder, error);
  if (name == nullptr) return error;
  int folderFd;
  if (int openError = OpenFolderPath(base, folder, links, folderFd)) return openError;
  int result = CheckIn(folderFd, name, links, file);
  ::close(folderFd);
  return result;
}

}  // namespace

bool MappedIn(std::string_view mapText, uint32_t overflowId, uint32_t id) {
  if (mapText.empty()) return id != overflowId;
  bool mapped = false;
  bool whole = false;
  size_t at = 0;
  uint64_t inside, outside, count;
  while (ReadNumber(mapText, at, inside) && ReadNumber(mapText, at, outside) && ReadNumber(mapText, at, count)) {
    if (id >= inside && id - inside < count) mapped = true;
    if (inside == 0 && count >= UINT32_MAX) whole = true;
  }
  return mapped && (whole || id != overflowId);
}

bool KnownUser(uint32_t uid) { return Known(UserMap, "/proc/self/uid_map", "/proc/sys/kernel/overflowuid", uid); }

bool KnownGroup(uint32_t gid) { return Known(GroupMap, "/proc/self/gid_map", "/proc/sys/kernel/overflowgid", gid); }

bool TrustedInAnyFolder(uint32_t owner) { return (owner == 0 || owner == ::geteuid()) && KnownUser(owner); }

bool TrustedOwner(uint32_t owner, uint32_t folderOwner) {
  return TrustedInAnyFolder(owner) || (owner == folderOwner && KnownUser(owner));
}

bool StrangersMayWriteFolder(uint32_t owner, uint32_t mode) {
  return !TrustedInAnyFolder(owner) || WritableByOthers(static_cast<mode_t>(mode));
}

int OpenTrustedFile(const char* path, intptr_t& file) {
  int fd;
  int error = Check(AT_FDCWD, path, 0, fd);
  if (error == 0) file = fd;
  return error;
}

int OpenTrustedFolder(const char* path, intptr_t& folder) {
  int links = 0;
  int fd;
  int error = OpenFolderPath(AT_FDCWD, path, links, fd);
  if (error == 0) folder = fd;
  return error;
}

int OpenTrustedEntry(intptr_t folder, const char* name, intptr_t& file) {
  int fd;
  int error = CheckIn(static_cast<int>(folder), name, 0, fd);
  if (error == 0) file = fd;
  return error;
}

int CheckTrustedFile(const char* path) {
  intptr_t file;
  int error = OpenTrustedFile(path, file);
  if (error == 0) ::close(static_cast<int>(file));
  return error;
}

}  // namespace platform
