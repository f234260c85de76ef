// SPDX-License-Identifier: MIT
// POSIX side of the DOS view of the file system.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "platform/dos_fs.h"
#include "platform/posix_io.h"

namespace platform {

namespace {

// Only regular files are opened for reading, and a regular file reads
// short only at its end: one short read ends the call without a second
// read that would return nothing.
int RetryRead(int fd, void* buffer, size_t size, size_t& got) {
  got = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) {
      got = static_cast<size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

bool CopyText(std::string_view text, char* out, size_t outSize) {
  if (text.size() + 1 > outSize) return false;
  memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return true;
}

// Splits a Linux path at its last "/": the directory ("/" for the root) and
// the name.
void SplitLinuxPath(const char* path, char* dir, size_t dirSize, std::string_view& name) {
  const char* slash = strrchr(path, '/');
  size_t dirLength = slash == nullptr ? 0 : static_cast<size_t>(slash - path);
  if (dirLength == 0) dirLength = 1;  // the root, or a bare name below it
  if (dirLength >= dirSize) dirLength = dirSize - 1;
  memcpy(dir, path, dirLength);
  dir[dirLength] = '\0';
  name = slash == nullptr ? std::string_view(path) : std::string_view(slash + 1);
}

// Joins a Linux directory and a name in it ("/" and "x" give "/x"). False
// when it does not fit.
bool JoinLinuxPath(const char* dir, std::string_view name, char* out, size_t outSize) {
  int length = snprintf(out, outSize, "%s/%.*s", strcmp(dir, "/") == 0 ? "" : dir, static_cast<int>(name.size()),
                        name.data());
  return length >= 0 && static_cast<size_t>(length) < outSize;
}

bool IsDirectory(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// ---- File ----

File::~File() {
  if (Handle != NoHandle) ::close(static_cast<int>(Handle));
}

int File::Read(void* buffer, size_t size, size_t& got) { return RetryRead(static_cast<int>(Handle), buffer, size, got); }

int File::Write(const void* data, size_t size) { return WriteAll(static_cast<int>(Handle), data, size); }

int File::Size(uint64_t& size) {
  struct stat st;
  if (::fstat(static_cast<int>(Handle), &st) != 0) return errno;
  size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int File::Close() {
  int fd = static_cast<int>(Handle);
  Handle = NoHandle;
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

// ---- directory cache ----

// All names of one directory, sorted by their upper-case form and then by
// their bytes, so that the first hit of a search is the first
// case-insensitive match in byte order.
struct DosFileSystem::CachedDirectory {
  char* Path;
  char* Names;        // NUL-terminated names, one after another
  uint32_t* Offsets;  // into Names, sorted
  uint32_t Count;
  size_t Bytes;       // what it counts towards MaxKeptBytes
};

namespace {

int CompareUpper(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(UpperAscii(*a));
    unsigned char cb = static_cast<unsigned char>(UpperAscii(*b));
    if (ca != cb || ca == 0) return ca - cb;
  }
}

int CompareUpperWith(const char* a, std::string_view b) {
  size_t i = 0;
  for (; a[i] != '\0' && i < b.size(); ++i) {
    unsigned char ca = static_cast<unsigned char>(UpperAscii(a[i]));
    unsigned char cb = static_cast<unsigned char>(UpperAscii(b[i]));
    if (ca != cb) return ca - cb;
  }
  if (a[i] == '\0') return i == b.size() ? 0 : -1;
  return 1;
}

bool HasCapital(const char* name) {
  for (; *name != '\0'; ++name)
    if (*name >= 'A' && *name <= 'Z') return true;
  return false;
}

void FreeCached(void* entry, void* path, void* names, void* offsets) {
  free(offsets);
  free(names);
  free(path);
  free(entry);
}

}  // namespace

DosFileSystem::DosFileSystem(std::string_view currentDir, const Environment& env, int currentDirError)
    : Env(env), CurrentDirError(currentDirError) {
  if (CurrentDirError == 0 && !CopyText(currentDir, Current, sizeof Current)) CurrentDirError = ENAMETOOLONG;
  if (CurrentDirError != 0) Current[0] = '\0';
}

DosFileSystem::~DosFileSystem() {
  for (int i = 0; i < CacheCount; ++i)
    FreeCached(Cache[i], Cache[i]->Path, Cache[i]->Names, Cache[i]->Offsets);
  free(Cache);
}

std::string_view DosFileSystem::DriveRoot(char letter) const {
  char name[] = "DOSDRIVE_X";
  name[9] = letter;
  const char* value = Env.Get(name);
  if (value == nullptr || *value == '\0') return "/";
  return value;
}

DosFileSystem::CachedDirectory* DosFileSystem::FindCached(const char* dir) {
  for (int i = 0; i < CacheCount; ++i)
    if (strcmp(Cache[i]->Path, dir) == 0) return Cache[i];
  return nullptr;
}

namespace {

size_t CachedBytes(const char* path, size_t namesSize, size_t count) {
  return sizeof(void*) + 64 + strlen(path) + 1 + namesSize + count * sizeof(uint32_t);
}

}  // namespace

bool DosFileSystem::ScanDirectory(const char* dir, std::string_view name, char* match, size_t matchSize,
                                  bool& found) {
  found = false;
  DIR* handle = ::opendir(dir);
  if (handle == nullptr) return false;
  // What may still be kept; a directory that needs more is read again at
  // each lookup instead, so that a run's memory does not grow with the
  // directories it looks in.
  size_t room = KeptBytes < MaxKeptBytes ? MaxKeptBytes - KeptBytes : 0;
  bool keep = room > CachedBytes(dir, 0, 0);
  size_t namesSize = 0, namesCapacity = 0, count = 0;
  char* names = nullptr;
  while (struct dirent* entry = ::readdir(handle)) {
    // A name without capitals is found by trying its spelling in small
    // letters, so only names with capitals are looked at: most directories
    // on Linux cost next to nothing to hold.
    if (!HasCapital(entry->d_name)) continue;
    if (CompareUpperWith(entry->d_name, name) == 0 && (!found || strcmp(entry->d_name, match) < 0))
      found = CopyText(entry->d_name, match, matchSize);
    if (!keep) continue;
    size_t length = strlen(entry->d_name) + 1;
    if (CachedBytes(dir, namesSize + length, count + 1) > room) {
      keep = false;
      continue;
    }
    if (namesSize + length > namesCapacity) {
      namesCapacity = std::max(std::max(namesCapacity * 2, size_t{512}), namesSize + length);
      char* grown = static_cast<char*>(realloc(names, namesCapacity));
      if (grown == nullptr) {
        keep = false;
        continue;
      }
      names = grown;
    }
    memcpy(names + namesSize, entry->d_name, length);
    namesSize += length;
    ++count;
  }
  ::closedir(handle);
  if (keep) KeepDirectory(dir, names, namesSize, count);
  else free(names);
  return true;
}

void DosFileSystem::KeepDirectory(const char* dir, char* names, size_t namesSize, size_t count) {
  CachedDirectory* cached = static_cast<CachedDirectory*>(malloc(sizeof(CachedDirectory)));
  uint32_t* offsets = static_cast<uint32_t*>(malloc((count == 0 ? 1 : count) * sizeof(uint32_t)));
  char* path = strdup(dir);
  if (names == nullptr) names = static_cast<char*>(malloc(1));
  if (names == nullptr || cached == nullptr || offsets == nullptr || path == nullptr) {
    FreeCached(cached, path, names, offsets);
    return;
  }
  uint32_t offset = 0;
  for (size_t i = 0; i < count; ++i) {
    offsets[i] = offset;
    offset += static_cast<uint32_t>(strlen(names + offset) + 1);
  }
  std::sort(offsets, offsets + count, [names](uint32_t a, uint32_t b) {
    int order = CompareUpper(names + a, names + b);
    return order != 0 ? order < 0 : strcmp(names + a, names + b) < 0;
  });
  size_t bytes = CachedBytes(dir, namesSize, count);
  *cached = CachedDirectory{path, names, offsets, static_cast<uint32_t>(count), bytes};
  if (CacheCount == CacheCapacity) {
    int capacity = CacheCapacity == 0 ? 16 : CacheCapacity * 2;
    CachedDirectory** grown = static_cast<CachedDirectory**>(realloc(Cache, capacity * sizeof(CachedDirectory*)));
    if (grown == nullptr) {
      FreeCached(cached, path, names, offsets);
      return;
    }
    Cache = grown;
    CacheCapacity = capacity;
  }
  Cache[CacheCount++] = cached;
  KeptBytes += bytes;
}

void DosFileSystem::ForgetDirectory(const char* dir) {
  ForgetKeptFiles();  // a change of any file may be one of them
  HaveLastLookup = false;
  for (int i = 0; i < CacheCount; ++i) {
    if (strcmp(Cache[i]->Path, dir) != 0) continue;
    KeptBytes -= Cache[i]->Bytes;
    FreeCached(Cache[i], Cache[i]->Path, Cache[i]->Names, Cache[i]->Offsets);
    Cache[i] = Cache[--CacheCount];
    break;
  }
  HaveLastDirectory = false;
}

void DosFileSystem::ForgetDirectories() {
  HaveLastDirectory = false;
  HaveLastLookup = false;
  KeptBytes = 0;
  if (CacheCount == 0) return;
  for (int i = 0; i < CacheCount; ++i)
    FreeCached(Cache[i], Cache[i]->Path, Cache[i]->Names, Cache[i]->Offsets);
  CacheCount = 0;
  free(Cache);
  Cache = nullptr;
  CacheCapacity = 0;
#if defined(__GLIBC__)
  malloc_trim(0);  // the pages go back to the system, not only to the allocator
#endif
}

bool DosFileSystem::FindInDirectory(const char* dir, std::string_view name, char* match, size_t matchSize,
                                    bool writtenTried) {
  char path[MaxHostPath];
  auto exists = [&](std::string_view spelling) {
    struct stat st;
    return JoinLinuxPath(dir, spelling, path, sizeof path) && ::lstat(path, &st) == 0;
  };
  // The name as written comes first.
  if (!writtenTried && exists(name)) return CopyText(name, match, matchSize);
  // Then the first spelling in byte order. Every spelling with a capital
  // comes before the one in small letters only, so the names with capitals
  // are asked first.
  bool found = false, remember = false;
  if (CachedDirectory* cached = FindCached(dir)) {
    const uint32_t* first = cached->Offsets;
    const uint32_t* last = cached->Offsets + cached->Count;
    const uint32_t* hit = std::lower_bound(first, last, name, [cached](uint32_t offset, std::string_view key) {
      return CompareUpperWith(cached->Names + offset, key) < 0;
    });
    if (hit != last && CompareUpperWith(cached->Names + *hit, name) == 0)
      return CopyText(cached->Names + *hit, match, matchSize);
  } else if (HaveLastLookup && strcmp(LastLookupDirectory, dir) == 0 && name == LastLookupName) {
    // A directory too large to keep is read once per name; the name looked
    // up last is remembered, as a save looks up what its load looked up.
    return LastLookupFound && CopyText(LastLookupMatch, match, matchSize);
  } else {
    if (!ScanDirectory(dir, name, match, matchSize, found)) return false;
    remember = FindCached(dir) == nullptr;
  }
  char small[256];
  if (!found && name.size() < sizeof small) {
    for (size_t i = 0; i < name.size(); ++i) small[i] = LowerAscii(name[i]);
    std::string_view smallName(small, name.size());
    found = smallName != name && exists(smallName) && CopyText(smallName, match, matchSize);
  }
  if (remember && CopyText(dir, LastLookupDirectory, sizeof LastLookupDirectory) &&
      CopyText(name, LastLookupName, sizeof LastLookupName)) {
    LastLookupFound = found && CopyText(match, LastLookupMatch, sizeof LastLookupMatch);
    HaveLastLookup = true;
  }
  return found;
}

// ---- paths ----

bool DosFileSystem::MakeAbsolute(std::string_view dosPath, char* out, size_t outSize) const {
  return MakeAbsoluteText(dosPath, CurrentDirectory(), *this, out, outSize);
}

// Resolves every component of a normalised Linux path: the name as
// written when it exists, else the first case-insensitive match. Once a
// component is missing the rest is kept as written. Returns whether the
// whole path exists.
bool DosFileSystem::ResolveComponents(const char* normal, char* out, size_t outSize, bool& fits) {
  fits = true;
  size_t length = 0;
  bool exists = true;
  const char* rest = normal;
  struct stat st;
  while (*rest == '/') {
    const char* start = rest + 1;
    const char* end = strchr(start, '/');
    if (end == nullptr) end = start + strlen(start);
    std::string_view component(start, static_cast<size_t>(end - start));
    rest = end;
    if (component.empty()) continue;
    if (length + 1 + component.size() + 1 > outSize) return fits = false;
    char* slot = out + length;
    slot[0] = '/';
    memcpy(slot + 1, component.data(), component.size());
    slot[1 + component.size()] = '\0';
    if (exists && ::lstat(out, &st) != 0) {
      char match[256];
      slot[0] = '\0';
      if (FindInDirectory(length == 0 ? "/" : out, component, match, sizeof match, true)) {
        size_t matchLength = strlen(match);
        if (length + 1 + matchLength + 1 > outSize) return fits = false;
        memcpy(slot + 1, match, matchLength + 1);
        component = std::string_view(slot + 1, matchLength);
      } else {
        exists = false;
      }
      slot[0] = '/';
    }
    length += 1 + component.size();
  }
  if (length == 0) {
    if (outSize < 2) return fits = false;
    out[length++] = '/';
  }
  out[length] = '\0';
  return exists;
}

bool DosFileSystem::ToHostPath(std::string_view dosPath, char* out, size_t outSize) {
  char normal[MaxHostPath];
  if (!NormalizeToLinux(dosPath, CurrentDirectory(), *this, normal, sizeof normal)) return false;
  struct stat st;
  if (::lstat(normal, &st) == 0) return CopyText(normal, out, outSize);  // exists as written

  // The directory is resolved once and reused while the next paths lie in
  // it (a catalogue lists many files of one directory).
  char parent[MaxHostPath];
  std::string_view name;
  SplitLinuxPath(normal, parent, sizeof parent, name);
  if (name.empty()) return CopyText(normal, out, outSize);
  if (!HaveLastDirectory || strcmp(parent, LastNormalDirectory) != 0) {
    bool fits;
    HaveLastDirectory = false;
    LastDirectoryExists = ResolveComponents(parent, LastHostDirectory, sizeof LastHostDirectory, fits);
    if (!fits) return false;
    memcpy(LastNormalDirectory, parent, strlen(parent) + 1);
    HaveLastDirectory = true;
  }
  char match[256];
  if (LastDirectoryExists && FindInDirectory(LastHostDirectory, name, match, sizeof match))
    name = match;
  return JoinLinuxPath(LastHostDirectory, name, out, outSize);
}

// ---- files ----

int DosFileSystem::OpenRead(std::string_view dosPath, File& file, FinalLink link) {
  // Non-blocking, so that a FIFO or a device is opened without a wait and
  // then refused on its descriptor; a regular file ignores the flag.
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (link == FinalLink::Refuse ? O_NOFOLLOW : 0);
  // The name as written is taken first: trying to open it costs no more
  // than asking whether it exists.
  char path[MaxHostPath];
  if (!NormalizeToLinux(dosPath, CurrentDirectory(), *this, path, sizeof path)) return ENAMETOOLONG;
  int fd = ::open(path, flags);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    if (!ToHostPath(dosPath, path, sizeof path)) return ENAMETOOLONG;
    fd = ::open(path, flags);
  }
  if (fd < 0) return errno;
  struct stat st;
  int error = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? EACCES : 0;
  if (error != 0) {
    ::close(fd);
    return error;
  }
  file.Close();
  file.Handle = fd;
  return 0;
}

int DosFileSystem::CreateOrTruncate(std::string_view dosPath, File& file) {
  char path[MaxHostPath];
  if (!ToHostPath(dosPath, path, sizeof path)) return ENAMETOOLONG;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  char dir[MaxHostPath];
  std::string_view name;
  SplitLinuxPath(path, dir, sizeof dir, name);
  ForgetDirectory(dir);
  file.Close();
  file.Handle = fd;
  return 0;
}

int DosFileSystem::DeleteOpenedFile(std::string_view dosPath, File& file) {
  struct stat opened;
  if (::fstat(file.Handle, &opened) != 0) return errno;
  if (int error = file.Close()) return error;
  char path[MaxHostPath];
  if (!ToHostPath(dosPath, path, sizeof path)) return ENAMETOOLONG;
  struct stat named;
  if (::lstat(path, &named) != 0) return errno == ENOENT ? 0 : errno;
  if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) return 0;
  // A file that its owner may not write has DOS's read-only attribute,
  // which holds for every user: it stays.
  if ((named.st_mode & S_IWUSR) == 0) return 0;
  if (::unlink(path) != 0) return errno == ENOENT ? 0 : errno;
  char dir[MaxHostPath];
  std::string_view name;
  SplitLinuxPath(path, dir, sizeof dir, name);
  ForgetDirectory(dir);
  return 0;
}

bool DosFileSystem::FindEntry(std::string_view dosPath, DosEntry& entry) {
  char path[MaxHostPath];
  // A path that ends in a separator names a directory, never a file.
  if (dosPath.empty() || IsDosSeparator(dosPath.back()) || !ToHostPath(dosPath, path, sizeof path)) return false;
  struct stat st;
  if (::stat(path, &st) != 0 || S_ISDIR(st.st_mode)) return false;
  char dir[MaxHostPath];
  std::string_view name;
  SplitLinuxPath(path, dir, sizeof dir, name);
  UpperInto(name, entry.Name, sizeof entry.Name);
  entry.Size = static_cast<uint64_t>(st.st_size);
  entry.WriteTime = static_cast<int64_t>(st.st_mtime);
  return true;
}

bool DosFileSystem::CanEnterDirectory(std::string_view dosPath) {
  char path[MaxHostPath];
  if (!ToHostPath(dosPath, path, sizeof path)) return false;
  return IsDirectory(path) && ::access(path, X_OK) == 0;
}

int DosFileSystem::MakeDirectory(std::string_view dosPath) {
  char path[MaxHostPath];
  if (!ToHostPath(dosPath, path, sizeof path)) return ENAMETOOLONG;
  if (::mkdir(path, 0777) != 0) return errno;
  char dir[MaxHostPath];
  std::string_view name;
  SplitLinuxPath(path, dir, sizeof dir, name);
  ForgetDirectory(dir);
  return 0;
}

int DosFileSystem::RemoveRegularFiles(std::string_view dosDir, NameFilter select, void* context) {
  char path[MaxHostPath];
  if (!ToHostPath(dosDir, path, sizeof path)) return ENAMETOOLONG;
  int dirFd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return errno;
  DIR* handle = ::fdopendir(dirFd);
  if (handle == nullptr) {
    int error = errno;
    ::close(dirFd);
    return error;
  }
  bool removed = false;
  while (struct dirent* item = ::readdir(handle)) {
    if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0) continue;
    if (!select(item->d_name, context)) continue;
    struct stat st;
    if (::fstatat(dirFd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    removed = ::unlinkat(dirFd, item->d_name, 0) == 0 || removed;
  }
  ::closedir(handle);
  if (removed) ForgetDirectory(path);
  return 0;
}

int DosFileSystem::SearchDirectory(std::string_view dosDir, std::string_view pattern, Visitor visit, void* context,
                                   SearchDetail detail) {
  char path[MaxHostPath];
  if (!ToHostPath(dosDir, path, sizeof path)) return ENAMETOOLONG;
  DIR* handle = ::opendir(path);
  if (handle == nullptr) return errno;
  int dirFd = ::dirfd(handle);
  DosEntry entry;
  entry.Size = 0;
  entry.WriteTime = 0;
  while (struct dirent* item = ::readdir(handle)) {
    if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0) continue;
    if (!MatchDosWildcard(pattern, item->d_name)) continue;
    // A link is followed, so only the file system knows what it leads to.
    bool typeKnown = item->d_type != DT_UNKNOWN && item->d_type != DT_LNK;
    if (detail == SearchDetail::SizeAndDate || !typeKnown) {
      struct stat st;
      if (::fstatat(dirFd, item->d_name, &st, 0) != 0 || S_ISDIR(st.st_mode)) continue;
      if (detail == SearchDetail::SizeAndDate) {
        entry.Size = static_cast<uint64_t>(st.st_size);
        entry.WriteTime = static_cast<int64_t>(st.st_mtime);
      }
    } else if (item->d_type == DT_DIR) {
      continue;
    }
    UpperInto(item->d_name, entry.Name, sizeof entry.Name);
    if (!visit(entry, context)) break;
  }
  ::closedir(handle);
  return 0;
}

int DosFileSystem::ReplaceContents(std::string_view dosPath, std::string_view tempName, const void* data,
                               size_t size) {
  char path[MaxHostPath];
  if (!ToHostPath(dosPath, path, sizeof path)) return ENAMETOOLONG;
  char dir[MaxHostPath];
  std::string_view name;
  SplitLinuxPath(path, dir, sizeof dir, name);
  char temp[MaxHostPath];
  if (!JoinLinuxPath(dir, tempName, temp, sizeof temp)) return ENAMETOOLONG;

  // The old file is judged on a descriptor of its own, never through a
  // link, and without waiting on a FIFO.
  bool hadOld = false;
  mode_t oldMode = 0;
  int oldFd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (oldFd < 0) {
    if (errno != ENOENT) return errno;  // ELOOP for a link
  } else {
    struct stat old;
    int error = ::fstat(oldFd, &old) != 0 ? errno : 0;
    ::close(oldFd);
    if (error != 0) return error;
    // A file that its owner may not write has DOS's read-only attribute.
    if (!S_ISREG(old.st_mode) || (old.st_mode & S_IWUSR) == 0) return EACCES;
    hadOld = true;
    oldMode = old.st_mode & 0777;
  }
  // Whatever a killed run or anyone else left under the new file's name
  // goes first: unlink never follows a link, and a directory stays and
  // makes the create fail.
  ::unlink(temp);
  int fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int error = 0;
  if (hadOld && ::fchmod(fd, oldMode) != 0) error = errno;
  if (error == 0) error = WriteAll(fd, data, size);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && ::rename(temp, path) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp);
    return error;
  }
  ForgetDirectory(dir);
  int dirFd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    // The rename is done; a failed directory sync cannot undo it.
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return 0;
}

// ---- lock ----

DirectoryLock::~DirectoryLock() {
  if (Handle != NoHandle) ::close(static_cast<int>(Handle));
}

namespace {

int64_t MonotonicMilliseconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

int DirectoryLock::Acquire(DosFileSystem& files, std::string_view dosDir, int waitMilliseconds) {
  char path[MaxHostPath];
  if (!files.ToHostPath(dosDir, path, sizeof path)) return ENAMETOOLONG;
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // Asked again and again without blocking, so that a holder who never
  // lets go (anyone who can read the directory can take the lock) costs
  // no more than the bound.
  constexpr long PollMilliseconds = 20;
  int64_t deadline = MonotonicMilliseconds() + waitMilliseconds;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    if (error == EINTR) continue;
    if (error == EWOULDBLOCK && MonotonicMilliseconds() < deadline) {
      struct timespec pause{0, PollMilliseconds * 1000000};
      ::nanosleep(&pause, nullptr);
      continue;
    }
    ::close(fd);
    return error;
  }
  if (Handle != NoHandle) ::close(static_cast<int>(Handle));
  Handle = fd;
  return 0;
}

}  // namespace platform
