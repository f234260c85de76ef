// SPDX-License-Identifier: MIT
// POSIX side of the DOS view of the file system.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_fs.h"
#include "platform/posix/posix_io.h"
#include "platform/program_trust.h"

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

// Joins a Linux directory and a name in it ("/" and "x" give "/x"). False
// when it does not fit.
bool JoinLinuxPath(const char* dir, std::string_view name, char* out, size_t outSize) {
  int length =
      snprintf(out, outSize, "%s/%.*s", strcmp(dir, "/") == 0 ? "" : dir, static_cast<int>(name.size()), name.data());
  return length >= 0 && static_cast<size_t>(length) < outSize;
}

}  // namespace

// ---- File ----

File::~File() {
  if (Handle != NoHandle) ::close(static_cast<int>(Handle));
}

int File::Read(void* buffer, size_t size, size_t& got) {
  if (size > Unread) size = static_cast<size_t>(Unread);
  int error = RetryRead(static_cast<int>(Handle), buffer, size, got);
  if (Unread != UINT64_MAX) Unread -= got;
  return error;
}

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

namespace {

int CompareUpper(std::string_view a, std::string_view b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    unsigned char ca = static_cast<unsigned char>(UpperAscii(a[i]));
    unsigned char cb = static_cast<unsigned char>(UpperAscii(b[i]));
    if (ca != cb) return ca - cb;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool HasCapital(const char* name) {
  for (; *name != '\0'; ++name)
    if (*name >= 'A' && *name <= 'Z') return true;
  return false;
}

size_t LetterCount(std::string_view name) {
  size_t letters = 0;
  for (char c : name) letters += UpperAscii(c) != LowerAscii(c);
  return letters;
}

// A name that has this many spellings or fewer may be found by asking for
// each in turn, where reading a large directory would cost far more: the
// 128 spellings of a callsign's file cost less than a folder of thousands
// of users. A read costs about as much as the directory's size in bytes,
// one question as much as BytesPerAskedSpelling of them, and a directory
// of up to SmallDirectoryBytes is read in a call or two.
constexpr size_t MaxAskedSpellings = 256;
constexpr uint64_t BytesPerAskedSpelling = 128;
constexpr uint64_t SmallDirectoryBytes = 8192;

bool CheaperToAsk(const char* dir, size_t spellings) {
  struct stat st;
  if (::stat(dir, &st) != 0) return false;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  return size > SmallDirectoryBytes && size > spellings * BytesPerAskedSpelling;
}

// Asks for each spelling of name but the one as written (already asked
// for) in byte order, a capital before its small letter at each letter,
// and gives the first that exists.
bool AskSpellings(const char* dir, std::string_view name, char* match, size_t matchSize) {
  char spelling[256];
  size_t letterAt[8];
  size_t letters = 0;
  if (!CopyText(name, spelling, sizeof spelling)) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (UpperAscii(name[i]) != LowerAscii(name[i])) letterAt[letters++] = i;
  int dirFd = ::open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  bool found = false;
  for (uint32_t bits = 0; bits < (uint32_t{1} << letters) && !found; ++bits) {
    for (size_t j = 0; j < letters; ++j) {
      bool small = (bits >> (letters - 1 - j)) & 1;
      char c = spelling[letterAt[j]];
      spelling[letterAt[j]] = small ? LowerAscii(c) : UpperAscii(c);
    }
    if (name == spelling) continue;
    struct stat st;
    found = ::fstatat(dirFd, spelling, &st, AT_SYMLINK_NOFOLLOW) == 0;
  }
  ::close(dirFd);
  return found && CopyText(spelling, match, matchSize);
}

// The entries of an open directory, one by one, read through a buffer of
// BufferSize bytes of its own rather than the C library's 32 KiB one on the
// heap: a lookup reads small directories through a small one (bench: the
// start-up of statrun with STAT.EXE missing, which reads FLEX), a listing
// large ones through a large one. The kernel hands them as its own
// records; a failed read ends the entries.
template <size_t BufferSize>
class EntryReader {
 public:
  explicit EntryReader(int fd) : Fd(fd) {}
  const struct dirent64* Next() {
    if (Position >= Filled) {
      ssize_t got = ::getdents64(Fd, Buffer, sizeof Buffer);
      if (got <= 0) return nullptr;
      Filled = static_cast<size_t>(got);
      Position = 0;
    }
    const auto* entry = reinterpret_cast<const struct dirent64*>(Buffer + Position);
    Position += entry->d_reclen;
    return entry;
  }

 private:
  int Fd;
  size_t Position = 0;
  size_t Filled = 0;
  alignas(struct dirent64) char Buffer[BufferSize];
};

}  // namespace

// Each directory is read at most once. A name without capitals is found by
// asking for its spelling in small letters, so only the names with capitals
// are kept: all of them while they fit in MaxKeptBytes (sorted by their
// upper-case form and then by their bytes, so that the first hit is the
// first case-insensitive match in byte order), else a fixed-size filter of
// their upper-case forms, which tells for sure that a name has no spelling
// with capitals there.
struct DosFileSystem::DirectoryCache {
  enum class Known : uint8_t {
    Asked,     // one name was found by asking for its spellings, unread
    Kept,      // read, and all its names with capitals are in Names
    Filtered,  // read, and its names with capitals are in Filter
  };
  struct Directory {
    std::string Path;
    Known What = Known::Asked;
    uint32_t Number = 0;          // what its names are filtered with
    std::string Names;            // NUL-terminated names, one after another
    std::vector<uint32_t> Order;  // offsets into Names, sorted
  };
  std::vector<Directory> Read;
  uint32_t NextNumber = 0;
  // What Kept directories hold together: a run's memory does not grow with
  // the directories it looks in.
  static constexpr size_t MaxKeptBytes = 32768;
  size_t KeptBytes = 0;
  // The names with capitals of every Filtered directory, each set three
  // bits of; a name with a bit not set has no spelling with capitals.
  // bench: noval 30, 1,000 records missing in a folder of 100,000 entries
  // (64 KiB answer all but about one in twelve of those names at once).
  static constexpr size_t FilterBits = size_t{1} << 19;
  std::vector<uint64_t> Filter;
  // The last name looked up in a directory that is not Kept, as a save
  // looks up what its load looked up.
  std::string LastDirectory, LastName, LastMatch;
  bool HaveLast = false, LastFound = false;

  Directory* Find(const char* dir) {
    for (Directory& directory : Read)
      if (directory.Path == dir) return &directory;
    return nullptr;
  }
  Directory& Add(const char* dir) {
    Read.emplace_back();
    Read.back().Path = dir;
    return Read.back();
  }
  void Forget(const char* dir) {
    HaveLast = false;
    for (size_t i = 0; i < Read.size(); ++i) {
      if (Read[i].Path != dir) continue;
      if (Read[i].What == Known::Kept) KeptBytes -= KeptSize(Read[i]);
      Read[i] = std::move(Read.back());
      Read.pop_back();
      return;
    }
  }
  static size_t KeptSize(const Directory& directory) {
    return directory.Path.size() + directory.Names.size() + directory.Order.size() * sizeof(uint32_t);
  }

  // The filter's three bits of name, upper-cased, in directory number.
  static void FilterBitsOf(uint32_t number, std::string_view name, size_t (&bits)[3]) {
    uint64_t hash = 14695981039346656037u ^ number;  // FNV-1a, then mixed
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(UpperAscii(c))) * 1099511628211u;
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdu;
    hash ^= hash >> 33;
    for (int k = 0; k < 3; ++k) bits[k] = (hash >> (19 * k)) & (FilterBits - 1);
  }
  void FilterAdd(uint32_t number, std::string_view name) {
    if (Filter.empty()) Filter.assign(FilterBits / 64, 0);
    size_t bits[3];
    FilterBitsOf(number, name, bits);
    for (size_t bit : bits) Filter[bit / 64] |= uint64_t{1} << (bit % 64);
  }
  bool FilterMayHold(uint32_t number, std::string_view name) const {
    if (Filter.empty()) return false;  // no name with capitals was added
    size_t bits[3];
    FilterBitsOf(number, name, bits);
    for (size_t bit : bits)
      if ((Filter[bit / 64] & (uint64_t{1} << (bit % 64))) == 0) return false;
    return true;
  }

  // The first spelling with capitals of name in a Kept directory.
  static const char* FindKept(const Directory& directory, std::string_view name) {
    const char* names = directory.Names.data();
    auto hit = std::lower_bound(
        directory.Order.begin(), directory.Order.end(), name,
        [names](uint32_t offset, std::string_view key) { return CompareUpper(names + offset, key) < 0; });
    if (hit == directory.Order.end() || CompareUpper(names + *hit, name) != 0) return nullptr;
    return names + *hit;
  }

  // Reads dir for the first spelling with capitals of name (case ignored,
  // in byte order); when keep, what it learns is kept as Kept or Filtered.
  // smallSeen: the spelling in small letters only is there too. False when
  // dir cannot be read.
  bool Scan(const char* dir, std::string_view name, bool keep, char* match, size_t matchSize, bool& found,
            bool& smallSeen) {
    found = false;
    smallSeen = false;
    int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    EntryReader<8192> entries(fd);
    Directory* directory = nullptr;
    if (keep) {
      directory = Find(dir);
      if (directory == nullptr) directory = &Add(dir);
      directory->What = Known::Kept;
      directory->Number = NextNumber++;
      directory->Names.clear();
      directory->Order.clear();
      // A directory whose own size is far beyond what may be kept goes to
      // the filter at once, without filling the names block first (bench:
      // the private memory of noval 30, 1,000 records missing in a folder
      // of 100,000 entries). Its size only guides this: answers never
      // depend on it.
      struct stat st;
      if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > 8 * MaxKeptBytes)
        directory->What = Known::Filtered;
    }
    // The names are kept in one block as large as may be kept, whose
    // pages are touched only as names fill them.
    size_t room = KeptBytes < MaxKeptBytes ? MaxKeptBytes - KeptBytes : 0;
    size_t count = 0;
    if (directory != nullptr && directory->What == Known::Kept) directory->Names.reserve(room);
    while (const struct dirent64* item = entries.Next()) {
      const char* entry = item->d_name;
      if (!HasCapital(entry)) {
        smallSeen = smallSeen || CompareUpper(entry, name) == 0;
        continue;
      }
      if (CompareUpper(entry, name) == 0 && (!found || strcmp(entry, match) < 0))
        found = CopyText(entry, match, matchSize);
      if (directory == nullptr) continue;
      if (directory->What == Known::Kept) {
        size_t length = strlen(entry) + 1;
        if (directory->Path.size() + directory->Names.size() + length + (count + 1) * sizeof(uint32_t) <= room) {
          directory->Names.append(entry, length);
          ++count;
          continue;
        }
        // Too many to keep: the names so far go into the filter, and so
        // does every one after them.
        directory->What = Known::Filtered;
        for (size_t offset = 0; offset < directory->Names.size();
             offset += strlen(directory->Names.data() + offset) + 1)
          FilterAdd(directory->Number, directory->Names.data() + offset);
        std::string().swap(directory->Names);
      }
      FilterAdd(directory->Number, entry);
    }
    ::close(fd);
    if (directory != nullptr && directory->What == Known::Kept) {
      const char* names = directory->Names.data();
      directory->Order.reserve(count);
      for (size_t offset = 0; offset < directory->Names.size(); offset += strlen(names + offset) + 1)
        directory->Order.push_back(static_cast<uint32_t>(offset));
      std::sort(directory->Order.begin(), directory->Order.end(), [names](uint32_t a, uint32_t b) {
        int order = CompareUpper(names + a, names + b);
        return order != 0 ? order < 0 : strcmp(names + a, names + b) < 0;
      });
      KeptBytes += KeptSize(*directory);
    }
    return true;
  }
};

DosFileSystem::DosFileSystem(std::string_view currentDir, const Environment& env, int currentDirError)
    : Env(env), CurrentDirError(currentDirError) {
  if (CurrentDirError == 0 && currentDir.size() >= MaxHostPath) CurrentDirError = ENAMETOOLONG;
  ChosenFolders.SetFirst(CurrentDirError == 0 ? currentDir : std::string_view());
  ChosenFolders.SecondSpace()[0] = '\0';
}

DosFileSystem::DosFileSystem(const Environment& env) : Env(env) { KeepOwnCurrentDirectory(); }

DosFileSystem::~DosFileSystem() {
  for (FileHandle handle : FolderHandle)
    if (handle != NoHandle) ::close(static_cast<int>(handle));
}

std::string_view DosFileSystem::DriveRoot(char letter) const {
  if (!DrivesAsked) {
    Env.GetLettered("DOSDRIVE_", DriveValue);
    DrivesAsked = true;
  }
  const char* value = letter >= 'A' && letter <= 'Z' ? DriveValue[letter - 'A'] : nullptr;
  if (value == nullptr || *value == '\0') return "/";
  return value;
}

bool DosFileSystem::FollowLinks(const char* folder, char* out, size_t outSize) const {
  // Only the folder that the sysop chose, and those above it, are followed;
  // nothing is opened.
  static_assert(MaxHostPath >= PATH_MAX, "realpath writes up to PATH_MAX bytes");
  return outSize >= PATH_MAX && ::realpath(folder, out) != nullptr;
}

void DosFileSystem::ForgetDirectory(const char* dir) {
  if (Directories) Directories->Forget(dir);
}

void DosFileSystem::ForgetDirectories() {
  if (!Directories) return;
  Directories.reset();
#if defined(__GLIBC__)
  malloc_trim(0);  // the pages go back to the system, not only to the allocator
#endif
}

bool DosFileSystem::FindInDirectory(const char* dir, std::string_view name, char* match, size_t matchSize,
                                    bool writtenTried) {
  using Known = DirectoryCache::Known;
  char path[MaxHostPath];
  auto exists = [&](std::string_view spelling) {
    struct stat st;
    return JoinLinuxPath(dir, spelling, path, sizeof path) && ::lstat(path, &st) == 0;
  };
  // The spelling in small letters only, the last of all in byte order;
  // asked for unless a reading of the directory has just seen it.
  auto smallFound = [&](bool seen = false) {
    char small[256];
    if (name.size() >= sizeof small) return false;
    for (size_t i = 0; i < name.size(); ++i) small[i] = LowerAscii(name[i]);
    std::string_view smallName(small, name.size());
    return smallName != name && (seen || exists(smallName)) && CopyText(smallName, match, matchSize);
  };
  // The name as written comes first.
  if (!writtenTried && exists(name)) return CopyText(name, match, matchSize);
  if (!Directories) Directories = std::make_unique<DirectoryCache>();
  DirectoryCache& cache = *Directories;
  DirectoryCache::Directory* directory = cache.Find(dir);
  if (directory != nullptr && directory->What == Known::Kept) {
    if (const char* kept = DirectoryCache::FindKept(*directory, name)) return CopyText(kept, match, matchSize);
    return smallFound();
  }
  if (cache.HaveLast && cache.LastDirectory == dir && cache.LastName == name)
    return cache.LastFound && CopyText(cache.LastMatch, match, matchSize);

  // Then the first spelling in byte order. Every spelling with a capital
  // comes before the one in small letters only.
  bool found = false;
  size_t letters = LetterCount(name);
  size_t spellings = letters < 16 ? size_t{1} << letters : SIZE_MAX;
  bool ask = spellings <= MaxAskedSpellings &&
             (directory == nullptr ? CheaperToAsk(dir, spellings) : directory->What == Known::Filtered);
  if (directory != nullptr && directory->What == Known::Filtered && !cache.FilterMayHold(directory->Number, name)) {
    found = smallFound();
  } else if (ask) {
    // The first name in a large directory, or one the filter may hold: a
    // second name reads the directory once, for all later ones.
    found = AskSpellings(dir, name, match, matchSize);
    if (directory == nullptr) cache.Add(dir);
  } else {
    // An Asked directory is read now and kept; a Filtered one is read again
    // only for a name of too many spellings that the filter may hold.
    bool keep = directory == nullptr || directory->What == Known::Asked;
    bool smallSeen;
    if (!cache.Scan(dir, name, keep, match, matchSize, found, smallSeen)) return false;
    if (!found && smallSeen) found = smallFound(true);
  }
  cache.LastDirectory = dir;
  cache.LastName = name;
  cache.LastFound = found;
  if (found) cache.LastMatch = match;
  cache.HaveLast = true;
  return found;
}

// ---- paths ----

bool DosFileSystem::MakeAbsolute(std::string_view dosPath, char* out, size_t outSize) const {
  return MakeAbsoluteText(dosPath, CurrentDirectory(), *this, out, outSize);
}

size_t DosFileSystem::AbsoluteLengthBound(std::string_view dosPath) const {
  return platform::AbsoluteLengthBound(dosPath, CurrentDirectory(), *this);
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
  bool fits;
  ResolveComponents(normal, out, outSize, fits);
  return fits;
}

// ---- the trusted walk ----

namespace {

// The length of the longest leading part of path, ending at a component,
// that is also a leading part of root (both normalised, "/" separated): a
// folder above root or root itself. At least "/", which is above all.
size_t CommonFolderLength(const char* path, std::string_view root) {
  size_t best = 1;
  for (size_t i = 0;; ++i) {
    bool pathEnds = path[i] == '\0' || path[i] == '/';
    bool rootEnds = i == root.size() || root[i] == '/';
    if (pathEnds && rootEnds && i > 0) best = i;
    if (path[i] == '\0' || i == root.size() || path[i] != root[i]) return best;
  }
}

// The target of the link that linkFd (opened with O_PATH | O_NOFOLLOW) is
// itself, read from that very link so that nothing is swapped in between.
int ReadLinkTarget(int linkFd, char* target, size_t targetSize) {
  ssize_t n = ::readlinkat(linkFd, "", target, targetSize - 1);
  if (n < 0) return errno;
  if (static_cast<size_t>(n) >= targetSize - 1) return ENAMETOOLONG;
  target[n] = '\0';
  return 0;
}

// The links a path may pass through, as the kernel's own bound.
constexpr int MaxWalkLinks = 40;

// The normal path ("/" separated, without "." and "..", each ".." taking
// off the component before it) that a link's target leads to from the
// folder that holds the link, with rest (what followed the link) behind
// it, into out: the path that is then walked by the rule as any other.
// 0 or ENAMETOOLONG. Apart, so that only a link's step holds its buffer.
__attribute__((noinline)) int JoinLinkTarget(const char* folder, const char* target, const char* rest, char* out,
                                             size_t outSize) {
  char joined[3 * MaxHostPath];
  int length = snprintf(joined, sizeof joined, "%s/%s/%s", target[0] == '/' ? "" : folder, target, rest);
  if (length < 0 || static_cast<size_t>(length) >= sizeof joined) return ENAMETOOLONG;
  size_t at = 0;
  for (const char* part = joined; *part != '\0';) {
    while (*part == '/') ++part;
    const char* end = part;
    while (*end != '\0' && *end != '/') ++end;
    size_t partLength = static_cast<size_t>(end - part);
    if (partLength == 2 && part[0] == '.' && part[1] == '.') {
      while (at > 0 && out[--at] != '/') {
      }
    } else if (partLength > 0 && !(partLength == 1 && part[0] == '.')) {
      if (at + 1 + partLength + 1 > outSize) return ENAMETOOLONG;
      out[at++] = '/';
      memcpy(out + at, part, partLength);
      at += partLength;
    }
    part = end;
  }
  if (at == 0) out[at++] = '/';
  out[at] = '\0';
  return 0;
}

// A folder's owner not yet asked for: the system's "no user" (a folder
// that the sysop chose is asked about only when something in it is judged).
constexpr uint32_t UnknownOwner = static_cast<uint32_t>(-1);

// Whether an entry that owner made in the folder folderFd (AT_FDCWD: the
// current directory) is trusted: 0, EACCES, or the error of asking the
// folder for its owner. The folder is asked only when its owner is still
// unknown and the entry's own owner does not settle it.
int JudgeOwner(int folderFd, uint32_t& folderOwner, uint32_t owner) {
  if (TrustedInAnyFolder(owner)) return 0;
  // An owner that the process cannot tell from others (one that its user
  // namespace does not map) is no folder's owner.
  if (!KnownUser(owner)) return EACCES;
  if (folderOwner == UnknownOwner) {
    struct stat folder;
    if (::fstatat(folderFd, "", &folder, AT_EMPTY_PATH) != 0) return errno;
    folderOwner = folder.st_uid;
  }
  return owner == folderOwner ? 0 : EACCES;
}

// The final entry name of folder folderFd, judged without following: a
// regular file, a folder or anything else as it is; a link only when it is
// trusted, and then what it leads to. st gets the entry's (or the target's)
// status; target gets the link's target, relative to the folder, when
// viaLink (an entry that is no link is opened by its own name).
int StatEntry(int folderFd, uint32_t folderOwner, const char* name, struct stat& st, char* target, size_t targetSize,
              bool& viaLink) {
  viaLink = false;
  if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISLNK(st.st_mode)) return 0;
  int linkFd = ::openat(folderFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (linkFd < 0) return errno;
  int error = ::fstat(linkFd, &st) != 0 ? errno : !S_ISLNK(st.st_mode) ? EAGAIN : 0;
  if (error == 0) error = JudgeOwner(folderFd, folderOwner, st.st_uid);
  if (error == 0) error = ReadLinkTarget(linkFd, target, targetSize);
  ::close(linkFd);
  if (error == EAGAIN) error = EACCES;  // swapped while being judged
  if (error != 0) return error;
  viaLink = true;
  return ::fstatat(folderFd, target, &st, 0) == 0 ? 0 : errno;
}

// Gives the file fd this owner and group, each where this user may (a
// value of -1 stays as it is), never one of an id that the process cannot
// tell from others; what the system refuses stays as created.
void KeepOwners(int fd, uid_t owner, gid_t group) {
  if (owner != static_cast<uid_t>(-1) && !KnownUser(owner)) owner = static_cast<uid_t>(-1);
  if (group != static_cast<gid_t>(-1) && !KnownGroup(group)) group = static_cast<gid_t>(-1);
  if (owner == static_cast<uid_t>(-1) && group == static_cast<gid_t>(-1)) return;
  if (::fchown(fd, owner, group) == 0 || owner == static_cast<uid_t>(-1)) return;
  // The owner refused: the group alone, then.
  if (::fchown(fd, static_cast<uid_t>(-1), group) != 0) return;
}

// The group of the folder folderFd, as a set-group-ID folder gives it to
// what is created in it; -1 when it cannot be had.
gid_t FolderGroup(int folderFd) {
  struct stat st;
  return ::fstatat(folderFd, "", &st, AT_EMPTY_PATH) == 0 ? st.st_gid : static_cast<gid_t>(-1);
}

// A file with more than one name in folderFd: in a folder that strangers
// may write, the name may be a hard link that a stranger made to a file he
// may not read, and the file is one that cannot be opened (EACCES).
int JudgeSecondName(int folderFd) {
  struct stat st;
  if (::fstatat(folderFd, "", &st, AT_EMPTY_PATH) != 0) return errno;
  return StrangersMayWriteFolder(st.st_uid, st.st_mode) ? EACCES : 0;
}

// Opens the entry name of folderFd that StatEntry judged (a trusted link's
// target is opened in the folder it leads to: FollowLinks), without waiting
// on anything and without following a link, and makes sure on the
// descriptor that it is the same regular file: ESTALE when another entry
// took its place in between.
int OpenJudged(int folderFd, const char* name, const struct stat& judged, int accessFlags, int& fd) {
  if (S_ISDIR(judged.st_mode)) return EISDIR;
  if (!S_ISREG(judged.st_mode)) return EACCES;
  fd = ::openat(folderFd, name, accessFlags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  struct stat opened;
  int error = ::fstat(fd, &opened) != 0 ? errno : 0;
  if (error == 0 && (!S_ISREG(opened.st_mode) || opened.st_dev != judged.st_dev || opened.st_ino != judged.st_ino))
    error = ESTALE;
  if (error == 0 && opened.st_nlink > 1) error = JudgeSecondName(folderFd);
  if (error != 0) {
    ::close(fd);
    fd = -1;
  }
  return error;
}

}  // namespace

void DosFileSystem::TrustFolder(std::string_view dosPath) {
  // The walk's path keeps its room behind this one.
  if (!NormalizeToLinux(dosPath, CurrentDirectory(), *this, ChosenFolders.SecondSpace(),
                        ChosenFolders.SecondSize() - MaxHostPath))
    ChosenFolders.SecondSpace()[0] = '\0';
}

size_t DosFileSystem::TrustedPrefixLength(const char* normal) const {
  size_t trusted = CommonFolderLength(normal, CurrentDirectory());
  auto consider = [&](std::string_view root) {
    size_t length = CommonFolderLength(normal, root);
    if (length > trusted) trusted = length;
  };
  if (ChosenFolders.Second()[0] != '\0') consider(ChosenFolders.Second());
  if (!DriveFoldersMade) {
    // The drives' folders are normalised once; each takes at most a path's
    // room, and one that no path can hold is no trusted folder.
    DriveFoldersMade = true;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      char drive[] = {letter, ':', '\\', '\0'};
      char* at = DriveFolders + DriveFoldersLength;
      if (DriveRoot(letter) != "/" && NormalizeToLinux(drive, "/", *this, at, MaxHostPath))
        DriveFoldersLength += strlen(at) + 1;
    }
  }
  for (size_t at = 0; at < DriveFoldersLength; at += strlen(DriveFolders + at) + 1) consider(DriveFolders + at);
  return trusted;
}

int DosFileSystem::OpenFolder(const char* normal, int& slot) {
  for (int i = 0; i < FolderSlots; ++i) {
    if (FolderHandle[i] != NoHandle && strcmp(FolderAsked(i), normal) == 0) {
      slot = i;
      return 0;
    }
  }
  size_t normalLength = strlen(normal);
  if (normalLength >= MaxHostPath) return ENAMETOOLONG;
  // The next slot is emptied and filled in place: the path as asked, then
  // as found on disk, written straight behind it (no path buffer on the
  // stack: statrun's resident size while its child runs, a row of
  // bench/run). A folder that cannot be opened leaves the slot empty, and
  // the next folder takes it.
  slot = NextFolderSlot;
  if (FolderHandle[slot] != NoHandle) ::close(static_cast<int>(FolderHandle[slot]));
  FolderHandle[slot] = NoHandle;
  char* host;
  size_t hostSize;
  auto keepIn = [&](auto& pair) {
    pair.SetFirst(std::string_view(normal, normalLength));
    host = pair.SecondSpace();
    hostSize = pair.SecondSize();
  };
  FolderIsLong[slot] = 2 * (normalLength + 1) > ShortPairBytes;
  if (FolderIsLong[slot]) keepIn(LongFolder[slot]);
  else keepIn(ShortFolder[slot]);
  // The current directory itself, and a chosen folder inside it, are
  // looked up from the process's own, not by their whole path again (the
  // start-up rows of bench/run): path as relative to it ("." for itself),
  // or null when it is not inside the process's own current directory.
  auto insideCurrent = [this](const char* path) -> const char* {
    if (!CurrentIsTheProcesses || CurrentDirError != 0) return nullptr;
    const char* cwd = ChosenFolders.First();
    size_t cwdLength = strlen(cwd);
    if (cwdLength <= 1 || strncmp(path, cwd, cwdLength) != 0) return nullptr;
    if (path[cwdLength] == '\0') return ".";
    return path[cwdLength] == '/' ? path + cwdLength + 1 : nullptr;
  };
  auto openChosen = [&](const char* path) {
    const char* relative = insideCurrent(path);
    return ::openat(AT_FDCWD, relative != nullptr ? relative : path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  };
  int fd;
  struct stat st;
  int error;
  for (int links = 0;; ++links) {
    bool relinked = false;
    // A link's path, longer than the slot's short pair holds, moves it to
    // its long one.
    if (strlen(normal) >= hostSize) {
      if (FolderIsLong[slot]) return ENAMETOOLONG;
      LongFolder[slot].SetFirst(ShortFolder[slot].First());
      FolderIsLong[slot] = true;
      host = LongFolder[slot].SecondSpace();
      hostSize = LongFolder[slot].SecondSize();
    }
    // The part the sysop chose is opened as it stands, in one call where it
    // exists as written.
    size_t trusted = TrustedPrefixLength(normal);
    memcpy(host, normal, trusted);
    host[trusted] = '\0';
    // Below the current directory itself, the walk starts from it as the
    // process holds it: no descriptor to open and close. A normal path has a
    // component after "/".
    const char* relative = insideCurrent(host);
    bool belowCurrent = relative != nullptr && strcmp(relative, ".") == 0 && normal[trusted] == '/';
    fd = belowCurrent ? AT_FDCWD : openChosen(host);
    if (!belowCurrent && fd < 0 && errno == ENOENT) {
      bool fits;
      memcpy(RarePath, host, trusted + 1);
      if (ResolveComponents(RarePath, host, hostSize, fits)) fd = openChosen(host);
      else errno = fits ? ENOENT : ENAMETOOLONG;
    }
    if (!belowCurrent && fd < 0) return errno;
    // Below it, one component at a time, each judged on a descriptor of its
    // own before it is entered, by the owner of the folder above it (the
    // sysop's folder is asked for its owner only when a component found in
    // it is made by neither root nor this user).
    const char* rest = normal + trusted;
    st.st_uid = UnknownOwner;
    error = 0;
    while (error == 0 && *rest != '\0') {
      while (*rest == '/') ++rest;
      const char* end = strchr(rest, '/');
      if (end == nullptr) end = rest + strlen(rest);
      if (end == rest) break;
      char name[256];
      if (!CopyText(std::string_view(rest, static_cast<size_t>(end - rest)), name, sizeof name)) {
        error = ENAMETOOLONG;
        break;
      }
      rest = end;
      uint32_t owner = st.st_uid;
      int child = ::openat(fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0 && errno == ENOENT) {
        char match[256];
        if (FindInDirectory(host, name, match, sizeof match, true)) {
          memcpy(name, match, strlen(match) + 1);
          child = ::openat(fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        } else {
          errno = ENOENT;
        }
      }
      if (child < 0 || ::fstat(child, &st) != 0) {
        error = errno;
        if (child >= 0) ::close(child);
        break;
      }
      error = JudgeOwner(fd, owner, st.st_uid);
      if (error == 0 && S_ISLNK(st.st_mode)) {
        // A trusted link leads on by the same rule: its target, with what
        // follows it, is the path walked next, from the sysop's folders, so
        // that no one but those trusted there can change where it leads.
        error = ReadLinkTarget(child, RarePath, sizeof RarePath);
        ::close(child);
        if (error == 0)
          error = links == MaxWalkLinks ? ELOOP : JoinLinkTarget(host, RarePath, rest, WalkPath(), MaxHostPath);
        relinked = error == 0;
        break;
      }
      if (error == 0 && !S_ISDIR(st.st_mode)) error = ENOTDIR;
      // The component's spelling on disk goes behind the folder's.
      size_t hostLength = strlen(host);
      size_t nameLength = strlen(name);
      bool root = hostLength == 1;
      if (error == 0 && hostLength + (root ? 0 : 1) + nameLength + 1 > hostSize) error = ENAMETOOLONG;
      if (error != 0) {
        if (child >= 0) ::close(child);
        break;
      }
      if (!root) host[hostLength++] = '/';
      memcpy(host + hostLength, name, nameLength + 1);
      if (fd != AT_FDCWD) ::close(fd);
      fd = child;
    }
    if (error != 0 || relinked) {
      if (fd != AT_FDCWD) ::close(fd);
      if (error != 0) return error;
    }
    if (!relinked) break;
    normal = WalkPath();
  }
  NextFolderSlot = (NextFolderSlot + 1) % FolderSlots;
  FolderHandle[slot] = fd;
  FolderOwner[slot] = st.st_uid;
  return 0;
}

int DosFileSystem::OpenDosFolder(std::string_view dosDir, int& slot) {
  char* normal = WalkPath();
  if (!NormalizeToLinux(dosDir, CurrentDirectory(), *this, normal, MaxHostPath)) return ENAMETOOLONG;
  return OpenFolder(normal, slot);
}

int DosFileSystem::OpenParent(std::string_view dosPath, int& slot, char* name, size_t nameSize) {
  char* normal = WalkPath();
  if (!NormalizeToLinux(dosPath, CurrentDirectory(), *this, normal, MaxHostPath)) return ENAMETOOLONG;
  // The folder is the normal path cut at its last "/" ("/" for the root's
  // entries), in the same buffer.
  char* slash = strrchr(normal, '/');
  std::string_view last(slash + 1);
  if (last.empty()) return EISDIR;  // the root
  if (!CopyText(last, name, nameSize)) return ENAMETOOLONG;
  slash[slash == normal ? 1 : 0] = '\0';
  return OpenFolder(normal, slot);
}

bool DosFileSystem::FindSpelling(int slot, char* name, size_t nameSize) {
  char match[256];
  return FindInDirectory(FolderOnDisk(slot), name, match, sizeof match, true) && CopyText(match, name, nameSize);
}

struct DosFileSystem::JudgedEntry {
  struct stat Status;
  bool ViaLink;  // then the link's target is in RarePath, until the next rare step
};

int DosFileSystem::LookAtEntry(int slot, char* name, size_t nameSize, JudgedEntry& entry) {
  int folderFd = static_cast<int>(FolderHandle[slot]);
  entry.ViaLink = false;
  int error = ::fstatat(folderFd, name, &entry.Status, AT_SYMLINK_NOFOLLOW) != 0 ? errno : 0;
  if (error == ENOENT && FindSpelling(slot, name, nameSize))
    error = ::fstatat(folderFd, name, &entry.Status, AT_SYMLINK_NOFOLLOW) != 0 ? errno : 0;
  return error;
}

int DosFileSystem::JudgeEntry(int slot, char* name, size_t nameSize, JudgedEntry& entry) {
  int folderFd = static_cast<int>(FolderHandle[slot]);
  int error = StatEntry(folderFd, FolderOwner[slot], name, entry.Status, RarePath, sizeof RarePath, entry.ViaLink);
  if (error == ENOENT && FindSpelling(slot, name, nameSize))
    error = StatEntry(folderFd, FolderOwner[slot], name, entry.Status, RarePath, sizeof RarePath, entry.ViaLink);
  return error;
}

int DosFileSystem::FollowLinks(int& slot, char* name, size_t nameSize, JudgedEntry& entry) {
  for (int links = 0; entry.ViaLink; ++links) {
    if (links == MaxWalkLinks) return ELOOP;
    char* walk = WalkPath();
    if (int error = JoinLinkTarget(FolderOnDisk(slot), RarePath, "", walk, MaxHostPath)) return error;
    char* slash = strrchr(walk, '/');
    if (slash[1] == '\0') return EISDIR;  // the root
    if (!CopyText(slash + 1, name, nameSize)) return ENAMETOOLONG;
    slash[slash == walk ? 1 : 0] = '\0';
    if (int error = OpenFolder(walk, slot)) return error;
    int folderFd = static_cast<int>(FolderHandle[slot]);
    if (int error =
            StatEntry(folderFd, FolderOwner[slot], name, entry.Status, RarePath, sizeof RarePath, entry.ViaLink))
      return error;
  }
  return 0;
}

// ---- files ----

int DosFileSystem::OpenRead(std::string_view dosPath, File& file, FinalLink link) {
  int fd = -1;
  int error = 0;
  // A save that renames a whole new file into place between the look and
  // the open is met by looking again; what is opened is always what was
  // judged, in the folder it was judged in.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int slot;
    char name[256];
    if (int openError = OpenParent(dosPath, slot, name, sizeof name)) return openError;
    JudgedEntry entry;
    error = JudgeEntry(slot, name, sizeof name, entry);
    if (error != 0) return error;
    // A link planted where none may be, judged by what it is, not its owner.
    if (entry.ViaLink && link == FinalLink::Refuse) return ELOOP;
    error = FollowLinks(slot, name, sizeof name, entry);
    if (error != 0) return error;
    error = OpenJudged(static_cast<int>(FolderHandle[slot]), name, entry.Status, O_RDONLY, fd);
    if (error != ESTALE) break;
  }
  if (error != 0) return error == ESTALE ? EACCES : error;
  file.Close();
  file.Handle = fd;
  file.Unread = UINT64_MAX;
  return 0;
}

int DosFileSystem::DeleteOpenedFile(std::string_view dosPath, File& file) {
  struct stat opened;
  if (::fstat(static_cast<int>(file.Handle), &opened) != 0) return errno;
  if (int error = file.Close()) return error;
  int slot;
  char name[256];
  if (int error = OpenParent(dosPath, slot, name, sizeof name)) return error == ENOENT ? 0 : error;
  JudgedEntry entry;
  if (int error = LookAtEntry(slot, name, sizeof name, entry)) return error == ENOENT ? 0 : error;
  const struct stat& named = entry.Status;
  if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) return 0;
  // A file that its owner may not write has DOS's read-only attribute,
  // which holds for every user: it stays.
  if ((named.st_mode & S_IWUSR) == 0) return 0;
  if (::unlinkat(static_cast<int>(FolderHandle[slot]), name, 0) != 0) return errno == ENOENT ? 0 : errno;
  ForgetDirectory(FolderOnDisk(slot));
  return 0;
}

bool DosFileSystem::FindEntry(std::string_view dosPath, DosEntry& entry) {
  // A path that ends in a separator names a directory, never a file.
  if (dosPath.empty() || IsDosSeparator(dosPath.back())) return false;
  int slot;
  char name[256];
  if (OpenParent(dosPath, slot, name, sizeof name) != 0) return false;
  JudgedEntry judged;
  if (JudgeEntry(slot, name, sizeof name, judged) != 0) return false;
  UpperInto(name, entry.Name, sizeof entry.Name);
  if (FollowLinks(slot, name, sizeof name, judged) != 0 || S_ISDIR(judged.Status.st_mode)) return false;
  const struct stat& st = judged.Status;
  entry.Size = static_cast<uint64_t>(st.st_size);
  entry.WriteTime = static_cast<int64_t>(st.st_mtime);
  return true;
}

bool DosFileSystem::CanEnterDirectory(std::string_view dosPath) {
  int slot;
  return OpenDosFolder(dosPath, slot) == 0 && ::access(FolderOnDisk(slot), X_OK) == 0;
}

int DosFileSystem::MakeDirectory(std::string_view dosPath) {
  int slot;
  char name[256];
  if (int error = OpenParent(dosPath, slot, name, sizeof name)) return error;
  if (::mkdirat(static_cast<int>(FolderHandle[slot]), name, 0777) != 0) return errno;
  ForgetDirectory(FolderOnDisk(slot));
  return 0;
}

int DosFileSystem::SearchDirectory(std::string_view dosDir, std::string_view pattern, Visitor visit,
                                   SearchDetail detail) {
  int slot;
  if (int error = OpenDosFolder(dosDir, slot)) return error;
  int dirFd = ::openat(static_cast<int>(FolderHandle[slot]), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return errno;
  EntryReader<32768> items(dirFd);
  DosEntry entry;
  entry.Size = 0;
  entry.WriteTime = 0;
  while (const struct dirent64* item = items.Next()) {
    if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0) continue;
    if (!MatchDosWildcard(pattern, item->d_name)) continue;
    if (item->d_type == DT_DIR) continue;
    // A link is followed only when trusted, so the file system is asked
    // about it; a plain file only when its size and date are wanted.
    bool typeKnown = item->d_type != DT_UNKNOWN && item->d_type != DT_LNK;
    if (detail == SearchDetail::SizeAndDate || !typeKnown) {
      struct stat st;
      char target[MaxHostPath];
      bool viaLink;
      if (StatEntry(dirFd, FolderOwner[slot], item->d_name, st, target, sizeof target, viaLink) != 0 ||
          S_ISDIR(st.st_mode))
        continue;
      if (detail == SearchDetail::SizeAndDate) {
        entry.Size = static_cast<uint64_t>(st.st_size);
        entry.WriteTime = static_cast<int64_t>(st.st_mtime);
      }
    }
    UpperInto(item->d_name, entry.Name, sizeof entry.Name);
    if (!visit(entry)) break;
  }
  ::close(dirFd);
  return 0;
}

int DosFileSystem::ReplaceContents(std::string_view dosPath, std::string_view tempNameText, const void* data,
                                   size_t size) {
  int slot;
  char name[256];
  char tempName[256];
  if (!CopyText(tempNameText, tempName, sizeof tempName)) return ENAMETOOLONG;
  if (int error = OpenParent(dosPath, slot, name, sizeof name)) return error;
  int folderFd = static_cast<int>(FolderHandle[slot]);

  // The old file is judged without following and without opening anything
  // but a regular file, then on a descriptor of its own.
  bool hadOld = false;
  JudgedEntry entry;
  int error = LookAtEntry(slot, name, sizeof name, entry);
  struct stat old = entry.Status;
  if (error == 0) {
    if (S_ISLNK(old.st_mode)) return ELOOP;
    int oldFd;
    if (int openError = OpenJudged(folderFd, name, old, O_RDONLY, oldFd))
      return openError == ESTALE ? EACCES : openError;
    // Its people and mode as the descriptor shows them, not the name.
    error = ::fstat(oldFd, &old) != 0 ? errno : 0;
    ::close(oldFd);
    if (error != 0) return error;
    // A file that its owner may not write has DOS's read-only attribute.
    if ((old.st_mode & S_IWUSR) == 0) return EACCES;
    hadOld = true;
  } else if (error != ENOENT) {
    return error;
  }
  // Nobody gains the right to change the file in place by a save; a first
  // file has the usual bits, less the same.
  mode_t mask = ::umask(0);
  ::umask(mask);
  mode_t mode = (hadOld ? old.st_mode & 0777 : 0666 & ~mask) & ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
  error = 0;
  // Whatever a killed run or anyone else left under the new file's name
  // goes first: unlinkat never follows a link, and a directory stays and
  // makes the create fail.
  ::unlinkat(folderFd, tempName, 0);
  // Made readable by this user only, so that nobody opens it before its
  // people and mode are set: a descriptor opened meanwhile would keep its
  // rights, and read what the save writes.
  int fd = ::openat(folderFd, tempName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  // The new file keeps the old one's owner and group as far as this user
  // may give them (root always; anyone else his own and his groups), so
  // that a save changes who may read it for nobody; a first file takes
  // its folder's group. The mode comes after, as a change of owner may
  // clear bits of it.
  if (hadOld) KeepOwners(fd, old.st_uid, old.st_gid);
  else KeepOwners(fd, static_cast<uid_t>(-1), FolderGroup(folderFd));
  if (::fchmod(fd, mode) != 0) error = errno;
  if (error == 0) error = WriteAll(fd, data, size);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && ::renameat(folderFd, tempName, folderFd, name) != 0) error = errno;
  if (error != 0) {
    ::unlinkat(folderFd, tempName, 0);
    return error;
  }
  ForgetDirectory(FolderOnDisk(slot));
  int dirFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    // The rename is done; a failed directory sync cannot undo it.
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return 0;
}

int DosFileSystem::FindProgram(std::string_view dosPath, FileHandle& program, char*& path) {
  int slot;
  char name[256];
  if (int error = OpenParent(dosPath, slot, name, sizeof name)) return DosErrorFromSystem(error, true);
  JudgedEntry judged;
  if (int error = JudgeEntry(slot, name, sizeof name, judged)) return DosErrorFromSystem(error, false);
  if (!S_ISREG(judged.Status.st_mode)) return DosAccessDenied;
  // Whoever may change the program or its folder would run as this user;
  // judged through the folder that was walked, and started through the
  // descriptor that was judged.
  intptr_t fd;
  if (OpenTrustedEntry(FolderHandle[slot], name, fd) != 0) return DosAccessDenied;
  char* joined = WalkPath();
  if (!JoinLinuxPath(FolderOnDisk(slot), name, joined, MaxHostPath)) {
    ::close(static_cast<int>(fd));
    return DosPathNotFound;
  }
  program = fd;
  path = joined;
  return 0;
}

// ---- lock ----

DirectoryLock::~DirectoryLock() {
  if (Handle != NoHandle) ::close(static_cast<int>(Handle));
}

namespace {

// The lock file of a folder, opened for writing: created (its mode then set
// whatever the umask) or, when there, judged to be a regular file first.
// 0 or the error number.
int OpenLockFile(int folderFd, const struct stat& folder, int& fd, bool& created) {
  created = false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat st;
    if (::fstatat(folderFd, DirectoryLock::LockFileName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      int error = OpenJudged(folderFd, DirectoryLock::LockFileName, st, O_WRONLY, fd);
      return error == ESTALE ? EACCES : error;
    }
    if (errno != ENOENT) return errno;
    fd = ::openat(folderFd, DirectoryLock::LockFileName,
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;  // made by another run meanwhile
    if (fd < 0) return errno;
    // Whoever may write the folder may take a lock; nobody else can open
    // the file at all, so no reader holds a lock that stops the writers.
    // Its group is the folder's, whose members' write bit it takes.
    KeepOwners(fd, static_cast<uid_t>(-1), folder.st_gid);
    if (::fchmod(fd, 0600 | (folder.st_mode & 0022)) != 0) {
      int error = errno;
      ::close(fd);
      return error;
    }
    created = true;
    return 0;
  }
  return EEXIST;
}

void WakeUp(int) {}

// Waits for the write lock on one byte in the kernel. An interval timer
// interrupts the wait once the time is up, and again every few
// milliseconds after that, should it fire before the wait began.
int WaitForByteLock(int fd, uint32_t offset, int waitMilliseconds) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &range) == 0) return 0;
  if (errno != EAGAIN && errno != EACCES) return errno;
  if (waitMilliseconds <= 0) return EWOULDBLOCK;

  struct sigaction wake {
  }, previousAction;
  wake.sa_handler = WakeUp;  // no SA_RESTART: the wait returns EINTR
  sigemptyset(&wake.sa_mask);
  ::sigaction(SIGALRM, &wake, &previousAction);
  struct itimerval timer {
  }, previousTimer;
  timer.it_value.tv_sec = waitMilliseconds / 1000;
  timer.it_value.tv_usec = (waitMilliseconds % 1000) * 1000;
  timer.it_interval.tv_usec = 10000;
  ::setitimer(ITIMER_REAL, &timer, &previousTimer);
  int64_t deadline = MonotonicMilliseconds() + waitMilliseconds;
  int error = 0;
  while (::fcntl(fd, F_OFD_SETLKW, &range) != 0) {
    error = errno;
    if (error != EINTR) break;
    if (MonotonicMilliseconds() >= deadline) {
      error = EWOULDBLOCK;
      break;
    }
    error = 0;
  }
  ::setitimer(ITIMER_REAL, &previousTimer, nullptr);
  ::sigaction(SIGALRM, &previousAction, nullptr);
  return error;
}

}  // namespace

int DirectoryLock::Acquire(DosFileSystem& files, std::string_view dosDir, uint32_t lockOffset, int waitMilliseconds) {
  int slot;
  if (int error = files.OpenDosFolder(dosDir, slot)) return error;
  int folderFd = static_cast<int>(files.FolderHandle[slot]);
  struct stat folder;
  if (::fstat(folderFd, &folder) != 0) return errno;
  int fd;
  bool created;
  if (int error = OpenLockFile(folderFd, folder, fd, created)) return error;
  if (created) files.ForgetDirectory(files.FolderOnDisk(slot));
  if (int error = WaitForByteLock(fd, lockOffset, waitMilliseconds)) {
    ::close(fd);
    return error;
  }
  if (Handle != NoHandle) ::close(static_cast<int>(Handle));
  Handle = fd;
  return 0;
}

}  // namespace platform
