// SPDX-License-Identifier: MIT
// Windows side of the DOS view of the file system. Drive letters are real
// and the file system ignores case, so a DOS path only needs its "." and
// ".." resolved; names are bytes of the OEM code page, converted for the
// wide API at the moment a file is touched.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/dos_fs.h"
#include "platform/windows/windows_io.h"

namespace platform {

// ---- helpers shared by the Windows files ----

int LinuxErrorFromWindows(unsigned long error) {
  switch (error) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME: return LinuxNoEntry;
    case ERROR_TOO_MANY_OPEN_FILES: return LinuxTooManyFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED: return LinuxAccess;
    case ERROR_INVALID_HANDLE: return LinuxBadHandle;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_QUOTA: return LinuxNoMemory;
    case ERROR_WRITE_PROTECT: return LinuxReadOnly;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY: return LinuxBusy;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL: return LinuxNoSpace;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: return LinuxNotSupported;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return LinuxExists;
    case ERROR_INVALID_PARAMETER: return LinuxInvalid;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED: return LinuxBrokenPipe;
    case ERROR_BUFFER_OVERFLOW:
    case ERROR_FILENAME_EXCED_RANGE: return LinuxNameTooLong;
    case ERROR_DIR_NOT_EMPTY: return LinuxNotEmpty;
    case ERROR_DIRECTORY: return LinuxNotDirectory;
    case ERROR_NO_UNICODE_TRANSLATION: return LinuxIllegalSequence;
    case ERROR_PRIVILEGE_NOT_HELD: return LinuxNotPermitted;
    case ERROR_CANT_RESOLVE_FILENAME: return LinuxLoop;
    case ERROR_FILE_TOO_LARGE: return LinuxFileTooBig;
    case ERROR_TIMEOUT:
    case WAIT_TIMEOUT: return LinuxTimedOut;
    default: return LinuxIo;
  }
}

int LastLinuxError() { return LinuxErrorFromWindows(GetLastError()); }

namespace {

// The code pages whose conversions take no flags at all (UTF-7, the
// ISO-2022 and ISCII families, HZ, symbol), and those that take none in
// the wide-to-bytes direction besides (UTF-8, GB18030): asking them for
// no best fit or for the used-default flag fails the call.
bool TakesNoFlags(unsigned codePage) {
  return codePage == 42 || (codePage >= 50220 && codePage <= 50229) || codePage == 52936 ||
         (codePage >= 57002 && codePage <= 57011) || codePage == 65000;
}
bool WritesWithoutFlags(unsigned codePage) { return TakesNoFlags(codePage) || codePage == 54936 || codePage == 65001; }

unsigned OemCodePage() {
  static const unsigned codePage = GetOEMCP();
  return codePage;
}

}  // namespace

bool CodePageToWide(unsigned codePage, std::string_view text, wchar_t* out, size_t outSize) {
  if (outSize == 0 || text.size() >= outSize || text.size() > 0x7FFFFFFF) return false;
  int length = 0;
  if (!text.empty()) {
    length = MultiByteToWideChar(codePage, TakesNoFlags(codePage) ? 0 : MB_ERR_INVALID_CHARS, text.data(),
                                 static_cast<int>(text.size()), out, static_cast<int>(outSize - 1));
    if (length <= 0) return false;
  }
  out[length] = L'\0';
  return true;
}

bool WideToCodePage(unsigned codePage, const wchar_t* text, int size, char* out, size_t outSize, size_t& length,
                    bool& exact) {
  if (size < 0) size = static_cast<int>(wcslen(text));
  length = 0;
  exact = true;
  if (outSize == 0) return false;
  if (size > 0) {
    int room = static_cast<int>(outSize > 0x7FFFFFFF ? 0x7FFFFFFF : outSize - 1);
    BOOL usedDefault = FALSE;
    bool plain = WritesWithoutFlags(codePage);
    int n = WideCharToMultiByte(codePage, plain ? 0 : WC_NO_BEST_FIT_CHARS, text, size, out, room, nullptr,
                                plain ? nullptr : &usedDefault);
    if (n <= 0) return false;
    length = static_cast<size_t>(n);
    if (plain) {
      // No flag says what was replaced. UTF-8 and GB18030 write every
      // character but a lone surrogate; for the others, what does not
      // convert back was replaced (a text too long to check counts so).
      if (codePage == 65001 || codePage == 54936) {
        for (int i = 0; exact && i < size; ++i) {
          bool high = IS_HIGH_SURROGATE(text[i]);
          if (high && i + 1 < size && IS_LOW_SURROGATE(text[i + 1])) ++i;
          else if (high || IS_LOW_SURROGATE(text[i])) exact = false;
        }
      } else {
        wchar_t back[1024];
        exact = CodePageToWide(codePage, std::string_view(out, length), back, sizeof back / sizeof back[0]) &&
                wcsncmp(back, text, static_cast<size_t>(size)) == 0 && back[size] == L'\0';
      }
    } else {
      exact = !usedDefault;
    }
  }
  out[length] = '\0';
  return true;
}

bool OemToWide(std::string_view text, wchar_t* out, size_t outSize) {
  return CodePageToWide(OemCodePage(), text, out, outSize);
}

bool WideToOem(const wchar_t* text, int size, char* out, size_t outSize, size_t& length) {
  bool exact;
  bool done = WideToCodePage(OemCodePage(), text, size, out, outSize, length, exact) && exact;
  if (!done) {
    length = 0;
    if (outSize > 0) out[0] = '\0';
  }
  return done;
}

bool WideToOemReplacing(const wchar_t* text, int size, char* out, size_t outSize, size_t& length, bool& exact) {
  return WideToCodePage(OemCodePage(), text, size, out, outSize, length, exact);
}

namespace {

// The texts that reached the programs with replacements: the current
// directory and the variables read, a few in a run.
struct WideOrigin {
  char Oem[MaxHostPath];
  wchar_t Wide[MaxWidePath];
  size_t ExactLength;  // the whole components before the first replaced one
};
constexpr int WideOriginSlots = 4;
WideOrigin Origins[WideOriginSlots];
int OriginCount = 0;

// How many bytes of path the origin's text covers in whole components,
// letter case aside; 0 unless that reaches past the origin's exact start.
size_t CoveredLength(const WideOrigin& origin, const char* path) {
  size_t covered = 0;
  for (size_t i = 0;; ++i) {
    char a = origin.Oem[i];
    char b = path[i];
    bool endA = a == '\0' || a == '\\';
    bool endB = b == '\0' || b == '\\';
    if (endA && endB) {
      covered = i;
      if (a == '\0' || b == '\0') break;
    } else if (endA || endB || UpperAscii(a) != UpperAscii(b)) {
      break;
    }
  }
  return covered > origin.ExactLength ? covered : 0;
}

}  // namespace

void KeepWideOrigin(std::string_view oem, const wchar_t* wide) {
  if (OriginCount == WideOriginSlots || oem.size() >= MaxHostPath || wcslen(wide) >= MaxWidePath) return;
  for (int i = 0; i < OriginCount; ++i)
    if (oem == Origins[i].Oem && wcscmp(wide, Origins[i].Wide) == 0) return;  // a variable asked for again
  WideOrigin& origin = Origins[OriginCount];
  oem.copy(origin.Oem, oem.size());
  origin.Oem[oem.size()] = '\0';
  wcscpy(origin.Wide, wide);
  // The components convert one for one (a backslash is one byte and one
  // wide character in every code page): the first that does not convert
  // back as it stands ends the exact start.
  origin.ExactLength = oem.size();
  const wchar_t* wideComponent = wide;
  for (size_t start = 0; start < oem.size();) {
    size_t end = oem.find('\\', start);
    if (end == std::string_view::npos) end = oem.size();
    const wchar_t* wideEnd = wcschr(wideComponent, L'\\');
    size_t wideLength = wideEnd == nullptr ? wcslen(wideComponent) : static_cast<size_t>(wideEnd - wideComponent);
    wchar_t converted[256];
    if (!OemToWide(oem.substr(start, end - start), converted, 256) || wcslen(converted) != wideLength ||
        wcsncmp(converted, wideComponent, wideLength) != 0) {
      origin.ExactLength = start;
      break;
    }
    start = end + 1;
    wideComponent = wideEnd == nullptr ? wideComponent + wideLength : wideEnd + 1;
  }
  if (origin.ExactLength < oem.size()) ++OriginCount;
}

bool ToPlainWidePath(const char* hostPath, wchar_t* out, size_t outSize) {
  // The longest origin that covers the path gives its start.
  const WideOrigin* best = nullptr;
  size_t covered = 0;
  for (int i = 0; i < OriginCount; ++i) {
    size_t length = CoveredLength(Origins[i], hostPath);
    if (length > covered) {
      covered = length;
      best = &Origins[i];
    }
  }
  size_t used = 0;
  if (best != nullptr) {
    // As many components of the wide text as the bytes covered hold.
    size_t slashes = static_cast<size_t>(std::count(hostPath, hostPath + covered, '\\'));
    const wchar_t* end = best->Wide;
    for (size_t k = 0; k < slashes; ++k) end = wcschr(end, L'\\') + 1;
    const wchar_t* slash = wcschr(end, L'\\');
    end = slash == nullptr ? end + wcslen(end) : slash;
    used = static_cast<size_t>(end - best->Wide);
    if (used >= outSize) return false;
    wmemcpy(out, best->Wide, used);
  }
  return OemToWide(hostPath + covered, out + used, outSize - used);
}

bool ToWidePath(const char* hostPath, wchar_t* out, size_t outSize) {
  constexpr size_t room = 8;  // for "\\?\UNC\" at most
  if (outSize <= room || !ToPlainWidePath(hostPath, out + room, outSize - room)) return false;
  const wchar_t* plain = out + room;
  const wchar_t* prefix = L"\\\\?\\";
  if (plain[0] == L'\\' && plain[1] == L'\\') {
    prefix = L"\\\\?\\UNC\\";
    plain += 2;
  }
  size_t length = wcslen(prefix);
  wmemmove(out + length, plain, wcslen(plain) + 1);
  wmemcpy(out, prefix, length);
  return true;
}

bool IsLinkEntry(unsigned long attributes, unsigned long reparseTag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

bool HandleIsLink(void* handle, unsigned long attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return true;
  return IsLinkEntry(tag.FileAttributes, tag.ReparseTag);
}

int WriteAllTo(void* handle, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handle, p, chunk, &written, nullptr)) return LastLinuxError();
    if (written == 0) return LinuxIo;
    p += written;
    size -= written;
  }
  return 0;
}

namespace {

HANDLE AsHandle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }
FileHandle FromHandle(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

int64_t UnixTimeOf(const FILETIME& time) {
  int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  ticks -= 116444736000000000LL;  // 1.1.1601 to 1.1.1970, in 100 ns
  int64_t seconds = ticks / 10000000;
  return ticks % 10000000 < 0 ? seconds - 1 : seconds;
}

// The directory of a host path and its last name ("C:\A\B" gives "C:\A"
// and "B"; "C:\B" gives "C:\" and "B").
void SplitHostPath(const char* path, char* dir, size_t dirSize, std::string_view& name) {
  const char* slash = strrchr(path, '\\');
  size_t dirLength = slash == nullptr ? 0 : static_cast<size_t>(slash - path);
  if (slash != nullptr && (dirLength == 2 && path[1] == ':')) ++dirLength;  // keep the root's backslash
  if (dirLength >= dirSize) dirLength = dirSize - 1;
  memcpy(dir, path, dirLength);
  dir[dirLength] = '\0';
  name = slash == nullptr ? std::string_view(path) : std::string_view(slash + 1);
}

bool JoinHostPath(const char* dir, std::string_view name, char* out, size_t outSize) {
  size_t dirLength = strlen(dir);
  bool separator = dirLength > 0 && dir[dirLength - 1] != '\\';
  size_t length = dirLength + (separator ? 1 : 0) + name.size();
  if (length + 1 > outSize) return false;
  memcpy(out, dir, dirLength);
  if (separator) out[dirLength] = '\\';
  memcpy(out + dirLength + (separator ? 1 : 0), name.data(), name.size());
  out[length] = '\0';
  return true;
}

// A name as a directory listing gives it: one entry of that directory,
// never a path.
bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '\\' || c == '/' || c == ':') return false;
  return true;
}

// Opens a host path; NoHandle and the Linux error number on failure.
HANDLE OpenHostPath(const char* hostPath, DWORD access, DWORD disposition, DWORD flags, int& error) {
  wchar_t wide[MaxWidePath];
  if (!ToWidePath(hostPath, wide, MaxWidePath)) {
    error = LinuxNameTooLong;
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = CreateFileW(wide, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              disposition, flags, nullptr);
  error = handle == INVALID_HANDLE_VALUE ? LastLinuxError() : 0;
  return handle;
}

// Whether an entry opened as itself (a link not followed) is a file on a
// disk that is neither a directory nor a link.
bool IsOwnRegularFile(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && !HandleIsLink(handle, info.dwFileAttributes);
}

// Whether a path's own entry is a link (never its target's).
bool PathIsLink(const char* hostPath) {
  int error;
  HANDLE handle = OpenHostPath(hostPath, FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, error);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool link = GetFileInformationByHandle(handle, &info) && HandleIsLink(handle, info.dwFileAttributes);
  CloseHandle(handle);
  return link;
}

// Removes what stands under a name of one's own, never following a link:
// a read-only file loses its attribute first (Windows deletes no read-only
// file); a directory stays. It is deleted through a second handle, with
// the right to delete, once it is known to be the entry judged.
void RemoveStaleEntry(const wchar_t* wide) {
  constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  constexpr DWORD asItself = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
  // Wine, where the attribute is the file's mode, refuses a read-only file
  // the right to write its attributes, and to delete it: its attribute is
  // cleared by its name there.
  HANDLE handle =
      CreateFileW(wide, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, share, nullptr, OPEN_EXISTING, asItself, nullptr);
  bool attributesByHandle = handle != INVALID_HANDLE_VALUE;
  if (!attributesByHandle)
    handle = CreateFileW(wide, FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING, asItself, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) &&
      ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || HandleIsLink(handle, info.dwFileAttributes))) {
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
      DWORD kept = info.dwFileAttributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
      if (kept == 0) kept = FILE_ATTRIBUTE_NORMAL;
      if (attributesByHandle) {
        FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
        basic.FileAttributes = kept;
        SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
      } else if (!HandleIsLink(handle, info.dwFileAttributes)) {
        SetFileAttributesW(wide, kept);
      }
    }
    HANDLE doomed = CreateFileW(wide, DELETE | FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING, asItself, nullptr);
    if (doomed != INVALID_HANDLE_VALUE) {
      BY_HANDLE_FILE_INFORMATION again;
      if (GetFileInformationByHandle(doomed, &again) && again.dwVolumeSerialNumber == info.dwVolumeSerialNumber &&
          again.nFileIndexHigh == info.nFileIndexHigh && again.nFileIndexLow == info.nFileIndexLow) {
        FILE_DISPOSITION_INFO disposition = {TRUE};
        SetFileInformationByHandle(doomed, FileDispositionInfo, &disposition, sizeof disposition);
      }
      CloseHandle(doomed);
    }
  }
  CloseHandle(handle);
}

// The attributes of a path's own entry (a link itself, never its target);
// INVALID_FILE_ATTRIBUTES and the Linux error when there is none.
DWORD OwnAttributes(const char* hostPath, int& error) {
  wchar_t wide[MaxWidePath];
  if (!ToWidePath(hostPath, wide, MaxWidePath)) {
    error = LinuxNameTooLong;
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = GetFileAttributesW(wide);
  error = attributes == INVALID_FILE_ATTRIBUTES ? LastLinuxError() : 0;
  return attributes;
}

// Size, time and attributes of what a path leads to, links followed.
bool TargetInformation(const wchar_t* wide, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE handle = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool known = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  return known;
}

// The entries of a directory one by one, "." and ".." left out; the name is
// in OEM bytes, and a name that the code page cannot write is skipped (no
// DOS text can name it). False from visit ends the listing.
template <typename Visit>
int ListDirectory(const char* hostDir, Visit visit) {
  char all[MaxHostPath];
  wchar_t wide[MaxWidePath];
  if (!JoinHostPath(hostDir, "*", all, sizeof all) || !ToWidePath(all, wide, MaxWidePath)) return LinuxNameTooLong;
  WIN32_FIND_DATAW found;
  HANDLE search =
      FindFirstFileExW(wide, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES ? 0 : LinuxErrorFromWindows(error);
  }
  do {
    char name[256];
    size_t length;
    if (!WideToOem(found.cFileName, -1, name, sizeof name, length)) continue;
    std::string_view listed(name, length);
    if (!IsPlainName(listed)) continue;
    if (!visit(listed, found)) break;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return 0;
}

// How long a cancelled wait for a lock is given to end.
constexpr DWORD CancelMilliseconds = 100;
constexpr int RenameTries = 200;  // 2 s in all
constexpr DWORD RenamePauseMilliseconds = 10;

}  // namespace

// ---- File ----

File::~File() {
  if (Handle != NoHandle) CloseHandle(AsHandle(Handle));
}

int File::Read(void* buffer, size_t size, size_t& got) {
  got = 0;
  if (size > Unread) size = static_cast<size_t>(Unread);
  if (Unread != UINT64_MAX) Unread -= size;  // a short read ends the file anyway
  char* p = static_cast<char*>(buffer);
  while (got < size) {
    DWORD chunk = size - got > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size - got);
    DWORD n = 0;
    if (!ReadFile(AsHandle(Handle), p + got, chunk, &n, nullptr)) {
      DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      return LinuxErrorFromWindows(error);
    }
    if (n == 0) break;
    got += n;
  }
  return 0;
}

int File::Size(uint64_t& size) {
  LARGE_INTEGER value;
  if (!GetFileSizeEx(AsHandle(Handle), &value)) return LastLinuxError();
  size = static_cast<uint64_t>(value.QuadPart);
  return 0;
}

int File::Close() {
  HANDLE handle = AsHandle(Handle);
  bool wasOpen = Handle != NoHandle;
  Handle = NoHandle;
  if (wasOpen && !CloseHandle(handle)) return LastLinuxError();
  return 0;
}

// ---- the file system ----

// Windows reads no directory ahead: the file system finds a name without
// regard to case itself.
struct DosFileSystem::DirectoryCache {};

DosFileSystem::DosFileSystem(std::string_view currentDir, const Environment& env, int currentDirError)
    : Env(env), CurrentDirError(currentDirError) {
  if (CurrentDirError == 0 && currentDir.size() >= MaxHostPath) CurrentDirError = LinuxNameTooLong;
  ChosenFolders.SetFirst(CurrentDirError == 0 ? currentDir : std::string_view());
}

DosFileSystem::DosFileSystem(const Environment& env) : Env(env) { KeepOwnCurrentDirectory(); }

DosFileSystem::~DosFileSystem() = default;

// Drive letters are the system's own; DOSDRIVE_X is not consulted.
std::string_view DosFileSystem::DriveRoot(char) const { return std::string_view(); }

void DosFileSystem::ForgetDirectories() {}

bool DosFileSystem::MakeAbsolute(std::string_view dosPath, char* out, size_t outSize) const {
  if (!NormalizeToWindows(dosPath, CurrentDirectory(), out, outSize)) return false;
  for (char* p = out; *p != '\0'; ++p) *p = UpperAscii(*p);
  return true;
}

size_t DosFileSystem::AbsoluteLengthBound(std::string_view dosPath) const {
  // The drive or share (of the current directory, or "X:"), then the
  // current directory's components and the path's, each after a backslash.
  std::string_view current = CurrentDirectory();
  return (current.size() > 2 ? current.size() : 2) + current.size() + 1 + dosPath.size() + 1 + 1;
}

bool DosFileSystem::ToHostPath(std::string_view dosPath, char* out, size_t outSize) {
  return NormalizeToWindows(dosPath, CurrentDirectory(), out, outSize);
}

int DosFileSystem::OpenRead(std::string_view dosPath, File& file, FinalLink link) {
  char path[MaxHostPath];
  if (!ToHostPath(dosPath, path, sizeof path)) return LinuxNameTooLong;
  int error;
  // Opening a disk file never waits; a directory, a device or a link that
  // is refused is judged on the handle.
  DWORD flags = FILE_ATTRIBUTE_NORMAL | (link == FinalLink::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE handle = OpenHostPath(path, GENERIC_READ, OPEN_EXISTING, flags, error);
  if (handle == INVALID_HANDLE_VALUE) {
    // A directory cannot be opened as a file; Linux says so by name.
    if (error != LinuxAccess) return error;
    int own;
    DWORD attributes = OwnAttributes(path, own);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      error = link == FinalLink::Refuse && PathIsLink(path) ? LinuxLoop : LinuxIsDirectory;
    return error;
  }
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info);
  if (known && link == FinalLink::Refuse && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      !HandleIsLink(handle, info.dwFileAttributes)) {
    // A reparse point that is no link is the file itself, read through the
    // system's own handling of it (a placeholder's data is fetched): opened
    // again so, and kept only while it is still the same file.
    HANDLE again = OpenHostPath(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, error);
    BY_HANDLE_FILE_INFORMATION same;
    bool kept = again != INVALID_HANDLE_VALUE && GetFileInformationByHandle(again, &same) &&
                same.dwVolumeSerialNumber == info.dwVolumeSerialNumber && same.nFileIndexHigh == info.nFileIndexHigh &&
                same.nFileIndexLow == info.nFileIndexLow;
    CloseHandle(handle);
    if (!kept) {
      if (again != INVALID_HANDLE_VALUE) CloseHandle(again);
      return error != 0 ? error : LinuxLoop;
    }
    handle = again;
    info = same;
  }
  error = !known                                                                     ? LinuxAccess
          : link == FinalLink::Refuse && HandleIsLink(handle, info.dwFileAttributes) ? LinuxLoop
          : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)                       ? LinuxIsDirectory
                                                                                     : 0;
  if (error != 0) {
    CloseHandle(handle);
    return error;
  }
  file.Close();
  file.Handle = FromHandle(handle);
  file.Unread = UINT64_MAX;
  return 0;
}

int DosFileSystem::DeleteOpenedFile(std::string_view dosPath, File& file) {
  BY_HANDLE_FILE_INFORMATION opened;
  if (!GetFileInformationByHandle(AsHandle(file.Handle), &opened)) return LastLinuxError();
  if (int error = file.Close()) return error;
  char path[MaxHostPath];
  if (!ToHostPath(dosPath, path, sizeof path)) return LinuxNameTooLong;
  // The entry that the name names now, judged and deleted on its own handle.
  int error;
  HANDLE named = OpenHostPath(path, DELETE | FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, error);
  if (named == INVALID_HANDLE_VALUE) return error == LinuxNoEntry ? 0 : error;
  BY_HANDLE_FILE_INFORMATION info;
  bool same = GetFileInformationByHandle(named, &info) && info.dwVolumeSerialNumber == opened.dwVolumeSerialNumber &&
              info.nFileIndexHigh == opened.nFileIndexHigh && info.nFileIndexLow == opened.nFileIndexLow;
  error = 0;
  // A read-only file stays, as DOS keeps it.
  if (same && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) same = false;
  if (same) {
    FILE_DISPOSITION_INFO disposition = {TRUE};
    if (!SetFileInformationByHandle(named, FileDispositionInfo, &disposition, sizeof disposition))
      error = LastLinuxError();
  }
  CloseHandle(named);
  return error;
}

bool DosFileSystem::FindEntry(std::string_view dosPath, DosEntry& entry) {
  char path[MaxHostPath];
  wchar_t wide[MaxWidePath];
  // A path that ends in a separator names a directory, never a file.
  if (dosPath.empty() || IsDosSeparator(dosPath.back()) || !ToHostPath(dosPath, path, sizeof path) ||
      !ToWidePath(path, wide, MaxWidePath))
    return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide, GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // A link: the entry is what it leads to.
    BY_HANDLE_FILE_INFORMATION info;
    if (!TargetInformation(wide, info)) return false;
    data.dwFileAttributes = info.dwFileAttributes;
    data.nFileSizeHigh = info.nFileSizeHigh;
    data.nFileSizeLow = info.nFileSizeLow;
    data.ftLastWriteTime = info.ftLastWriteTime;
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  char dir[MaxHostPath];
  std::string_view name;
  SplitHostPath(path, dir, sizeof dir, name);
  UpperInto(name, entry.Name, sizeof entry.Name);
  entry.Size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  entry.WriteTime = UnixTimeOf(data.ftLastWriteTime);
  return true;
}

bool DosFileSystem::CanEnterDirectory(std::string_view dosPath) {
  char path[MaxHostPath];
  if (!ToHostPath(dosPath, path, sizeof path)) return false;
  int error;
  DWORD attributes = OwnAttributes(path, error);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int DosFileSystem::MakeDirectory(std::string_view dosPath) {
  char path[MaxHostPath];
  wchar_t wide[MaxWidePath];
  if (!ToHostPath(dosPath, path, sizeof path) || !ToWidePath(path, wide, MaxWidePath)) return LinuxNameTooLong;
  if (!CreateDirectoryW(wide, nullptr)) return LastLinuxError();
  return 0;
}

int DosFileSystem::SearchDirectory(std::string_view dosDir, std::string_view pattern, Visitor visit,
                                   SearchDetail detail) {
  // Every name is listed and matched here: the system's own wildcards are
  // not DOS's. The listing gives size and date at no cost; a search for
  // names only still leaves them 0, as on every system.
  char dir[MaxHostPath];
  if (!ToHostPath(dosDir, dir, sizeof dir)) return LinuxNameTooLong;
  DosEntry entry;
  return ListDirectory(dir, [&](std::string_view name, const WIN32_FIND_DATAW& found) {
    if (!MatchDosWildcard(pattern, name)) return true;
    DWORD attributes = found.dwFileAttributes;
    uint64_t size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    FILETIME written = found.ftLastWriteTime;
    if (IsLinkEntry(attributes, found.dwReserved0)) {
      // A link is listed as what it leads to; one that leads nowhere is not.
      char path[MaxHostPath];
      wchar_t wide[MaxWidePath];
      BY_HANDLE_FILE_INFORMATION info;
      if (!JoinHostPath(dir, name, path, sizeof path) || !ToWidePath(path, wide, MaxWidePath) ||
          !TargetInformation(wide, info))
        return true;
      attributes = info.dwFileAttributes;
      size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
      written = info.ftLastWriteTime;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    UpperInto(name, entry.Name, sizeof entry.Name);
    bool namesOnly = detail == SearchDetail::NamesOnly;
    entry.Size = namesOnly ? 0 : size;
    entry.WriteTime = namesOnly ? 0 : UnixTimeOf(written);
    return visit(entry);
  });
}

// Folders are not judged by their owner here; reparse points are refused
// where Linux refuses links.
void DosFileSystem::TrustFolder(std::string_view) {}

int DosFileSystem::ReplaceContents(std::string_view dosPath, std::string_view tempName, const void* data, size_t size) {
  char path[MaxHostPath];
  if (!ToHostPath(dosPath, path, sizeof path)) return LinuxNameTooLong;
  char dir[MaxHostPath];
  std::string_view name;
  SplitHostPath(path, dir, sizeof dir, name);
  char temp[MaxHostPath];
  wchar_t wideTemp[MaxWidePath];
  wchar_t widePath[MaxWidePath];
  if (!JoinHostPath(dir, tempName, temp, sizeof temp) || !ToWidePath(temp, wideTemp, MaxWidePath) ||
      !ToWidePath(path, widePath, MaxWidePath))
    return LinuxNameTooLong;

  // The old file is judged by its own entry, never through a link: it must
  // be a regular file without the read-only attribute.
  DWORD kept = FILE_ATTRIBUTE_NORMAL;
  int error;
  HANDLE old = OpenHostPath(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, error);
  if (old == INVALID_HANDLE_VALUE) {
    if (error != LinuxNoEntry) return error;
  } else {
    BY_HANDLE_FILE_INFORMATION info;
    bool disk = GetFileType(old) == FILE_TYPE_DISK;
    bool known = GetFileInformationByHandle(old, &info);
    error = known ? 0 : LastLinuxError();
    bool isLink = known && HandleIsLink(old, info.dwFileAttributes);
    CloseHandle(old);
    if (error != 0) return error;
    if (isLink) return LinuxLoop;  // as a link on Linux
    if (!disk || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
      return LinuxAccess;
    // The new file keeps the old one's attributes that a sysop may have set.
    DWORD own = info.dwFileAttributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (own != 0) kept = own;
  }
  // Whatever a killed run or anyone else left under the new file's name
  // goes first (a link is removed, never followed; a read-only file too; a
  // directory stays and makes the create fail).
  RemoveStaleEntry(wideTemp);
  HANDLE handle = CreateFileW(wideTemp, GENERIC_WRITE, 0, nullptr, CREATE_NEW, kept, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastLinuxError();
  error = WriteAllTo(handle, data, size);
  if (error == 0 && !FlushFileBuffers(handle)) error = LastLinuxError();
  if (!CloseHandle(handle) && error == 0) error = LastLinuxError();
  // Write-through: the rename is on the disk when the call returns. A
  // reader that opened the old file without sharing its deletion (the
  // host's own commands do) holds the rename off for the moment it reads;
  // it is tried again, for a bounded time.
  for (int tries = 0; error == 0; ++tries) {
    if (MoveFileExW(wideTemp, widePath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) break;
    DWORD failure = GetLastError();
    if ((failure != ERROR_SHARING_VIOLATION && failure != ERROR_ACCESS_DENIED) || tries >= RenameTries) {
      error = LinuxErrorFromWindows(failure);
      break;
    }
    Sleep(RenamePauseMilliseconds);
  }
  if (error != 0) {
    DeleteFileW(wideTemp);
    return error;
  }
  return 0;
}

// ---- lock ----

DirectoryLock::~DirectoryLock() {
  if (Handle != NoHandle) CloseHandle(AsHandle(Handle));  // closing the handle releases its lock
}

namespace {

// One wait for a lock, shared by the caller and the thread that waits in
// the system. The thread blocks in LockFileEx on a synchronous handle,
// where the system itself waits for the byte (Wine never completes the
// overlapped form of a lock that has to wait). Whoever of the two lets go
// last closes the file and frees the wait.
struct LockWait {
  HANDLE File;
  DWORD Offset;
  DWORD Failure;        // the lock's answer, once the thread has it
  volatile LONG State;  // Waiting, then Answered or Abandoned
};
enum : LONG { Waiting, Answered, Abandoned };

DWORD WINAPI WaitForLock(void* context) {
  auto* wait = static_cast<LockWait*>(context);
  OVERLAPPED at = {};
  at.Offset = wait->Offset;
  wait->Failure = LockFileEx(wait->File, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) ? ERROR_SUCCESS : GetLastError();
  if (InterlockedCompareExchange(&wait->State, Answered, Waiting) == Abandoned) {
    // The caller gave up: a lock granted since goes with the handle.
    CloseHandle(wait->File);
    delete wait;
  }
  return 0;
}

// Takes the byte at offset of file within waitMilliseconds; ERROR_SUCCESS,
// ERROR_LOCK_VIOLATION when another holder kept it, or the error. When it
// fails, file has been closed or handed to a thread that closes it.
DWORD LockByte(HANDLE file, DWORD offset, int waitMilliseconds) {
  OVERLAPPED at = {};
  at.Offset = offset;
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return ERROR_SUCCESS;
  DWORD failure = GetLastError();
  if (failure != ERROR_LOCK_VIOLATION || waitMilliseconds <= 0) {
    CloseHandle(file);
    return failure;
  }
  auto* wait = new (std::nothrow) LockWait{file, offset, ERROR_LOCK_VIOLATION, Waiting};
  HANDLE thread = wait == nullptr
                      ? nullptr
                      : CreateThread(nullptr, 64 * 1024, WaitForLock, wait, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    delete wait;
    CloseHandle(file);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (WaitForSingleObject(thread, static_cast<DWORD>(waitMilliseconds)) != WAIT_OBJECT_0) {
    // The bound is over: the system's wait is cancelled, and is given a
    // moment to say so.
    CancelSynchronousIo(thread);
    WaitForSingleObject(thread, CancelMilliseconds);
  }
  CloseHandle(thread);
  if (InterlockedCompareExchange(&wait->State, Abandoned, Waiting) == Waiting) return ERROR_LOCK_VIOLATION;
  failure = wait->Failure;
  delete wait;
  if (failure == ERROR_OPERATION_ABORTED) failure = ERROR_LOCK_VIOLATION;
  if (failure != ERROR_SUCCESS) CloseHandle(file);
  return failure;
}

}  // namespace

int DirectoryLock::Acquire(DosFileSystem& files, std::string_view dosDir, uint32_t lockOffset, int waitMilliseconds) {
  char dir[MaxHostPath];
  char path[MaxHostPath];
  if (!files.ToHostPath(dosDir, dir, sizeof dir) || !JoinHostPath(dir, LockFileName, path, sizeof path))
    return LinuxNameTooLong;
  // The lock file itself, never what a planted link leads to.
  int error;
  HANDLE handle = OpenHostPath(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, error);
  if (handle == INVALID_HANDLE_VALUE) return error;
  if (!IsOwnRegularFile(handle)) {
    CloseHandle(handle);
    return LinuxNoLock;
  }
  DWORD failure = LockByte(handle, lockOffset, waitMilliseconds);
  if (failure != ERROR_SUCCESS)
    return failure == ERROR_LOCK_VIOLATION ? LinuxWouldBlock : LinuxErrorFromWindows(failure);
  if (Handle != NoHandle) CloseHandle(AsHandle(Handle));
  Handle = FromHandle(handle);
  return 0;
}

}  // namespace platform
