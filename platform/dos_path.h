// SPDX-License-Identifier: MIT
// DOS path texts as pure text: no disk is touched here.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

constexpr size_t MaxHostPath = 4096;  // a path of the host system, terminator included

inline bool IsDosSeparator(char c) { return c == '\\' || c == '/'; }
inline char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
// name upper-cased into out, cut to outSize - 1 characters and ended by NUL.
void UpperInto(std::string_view name, char* out, size_t outSize);

// A path taken apart as DOS does: drive "X:", directory up to and with its
// last separator, name, and extension with its dot. Views into the input.
struct DosPathParts {
  std::string_view Drive;
  std::string_view Directory;
  std::string_view Name;
  std::string_view Extension;
};
DosPathParts SplitDosPath(std::string_view path);

// The drive letter of a path that starts with "X:", upper case, or 0.
char DriveLetter(std::string_view path);

struct CurrentDrive;

// The Linux directory that stands for drive X (DOSDRIVE_X, "/" when unset);
// supplied by the caller so that this stays pure text.
class DriveMap {
 public:
  virtual std::string_view DriveRoot(char letter) const = 0;
  // FindCurrentDrive for currentDir; a map that serves many paths of one
  // current directory may keep it.
  virtual CurrentDrive CurrentDriveOf(std::string_view currentDir) const;
  // The folder (a Linux path in normal form) with its links followed, as
  // the system gives the current directory, into out; false when the map
  // knows none (a folder of pure text, or one not there).
  virtual bool FollowLinks(const char* folder, char* out, size_t outSize) const;

 protected:
  ~DriveMap() = default;
};

// The current drive, as DOS has one: the drive whose folder holds the
// current directory (the folder itself or one below it, a folder reached
// through a link as its target; the deepest such folder when several do,
// the first letter of equals). A drive whose folder is "/" (DOSDRIVE_X
// unset or empty) is none. Letter 0 when no drive folder holds the
// current directory: then there is no current drive. FolderLength: the
// length of the part of the normal current directory that is the drive's
// folder.
struct CurrentDrive {
  char Letter = 0;
  size_t FolderLength = 0;
};
CurrentDrive FindCurrentDrive(std::string_view currentDir, const DriveMap& drives);
inline CurrentDrive DriveMap::CurrentDriveOf(std::string_view currentDir) const {
  return FindCurrentDrive(currentDir, *this);
}
inline bool DriveMap::FollowLinks(const char*, char*, size_t) const { return false; }

// The Linux path that a DOS path names, as DOS places it on a drive. A
// path is named through a drive: its own "X:", else the current drive. It
// starts at that drive's root ("X:\REST", "\REST") or at the drive's
// current directory ("X:REST", "REST"), and ".." stops at the drive's
// root. Every drive has a current directory, as in DOS: the current drive
// has the current directory's place in it, every other drive its root
// (without a current drive, a drive whose folder is "/" has the current
// directory). Without a current drive, a path without a drive is a Linux
// path from "/", or from the current directory. "." and ".." resolved, repeated separators
// folded; writes a Linux path with "/" separators and the case as
// written. False when it does not fit.
bool NormalizeToLinux(std::string_view dosPath, std::string_view currentDir, const DriveMap& drives, char* out,
                      size_t outSize);

// The absolute form, as DOS gives it: the drive the path is named through,
// a colon, and the path on that drive from its root, with backslashes,
// upper case (a to z only), no trailing backslash except for the root
// "X:\". Without a drive (no current drive, and none named), the Linux
// path the same way, without a drive ("\" for the root). The drive's
// folder is no part of it. False when it does not fit.
bool MakeAbsoluteText(std::string_view dosPath, std::string_view currentDir, const DriveMap& drives, char* out,
                      size_t outSize);

// A length that the absolute form of dosPath never exceeds, terminator
// not counted: what the texts it is made of add up to, each with a
// separator, and the drive. Cheap, where making the form is not.
size_t AbsoluteLengthBound(std::string_view dosPath, std::string_view currentDir, const DriveMap& drives);

// The Windows form of the same: the path taken against currentDir (a
// Windows directory, "C:\TELDA" or "\\SERVER\SHARE\DIR"), its drive or
// share kept, "." and ".." resolved, separators folded into one backslash,
// the case as written but for the drive letter's, "C:\" for a root.
// "X:REST" on a drive other than the current one starts from that drive's
// root. False when it does not fit.
bool NormalizeToWindows(std::string_view dosPath, std::string_view currentDir, char* out, size_t outSize);

// DOS wildcard match without regard to case: name and extension (after the
// last dot) are matched separately; "?" is any one character or none at the
// end of a field, "*" the rest of the field.
bool MatchDosWildcard(std::string_view pattern, std::string_view name);

// Case-insensitive equality for a to z.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

}  // namespace platform
