// SPDX-License-Identifier: MIT
#include "platform/dos_path.h"

#include <cstring>

namespace platform {

namespace {

// The texts a path is made of (a base such as the current directory, then
// the path itself), of which the components are taken. "." and ".." are
// resolved as a walk from the root resolves them, without keeping the
// components anywhere: taken from the last one backwards, each ".."
// cancels the nearest component before it, or nothing at the root.
struct PathTexts {
  std::string_view Text[3];
  bool AnySeparator[3] = {};  // "\" separates too, not only "/"
  int Count = 0;
  void Add(std::string_view text, bool anySeparator) {
    Text[Count] = text;
    AnySeparator[Count++] = anySeparator;
  }
};

// Calls keep(component) for every component that stays, last first.
template <typename Keep>
void ForEachKeptBackwards(const PathTexts& texts, Keep keep) {
  size_t cancelled = 0;
  for (int t = texts.Count - 1; t >= 0; --t) {
    std::string_view text = texts.Text[t];
    auto separates = [&](char c) { return c == '/' || (texts.AnySeparator[t] && c == '\\'); };
    size_t end = text.size();
    while (end > 0) {
      while (end > 0 && separates(text[end - 1])) --end;
      size_t start = end;
      while (start > 0 && !separates(text[start - 1])) --start;
      std::string_view part = text.substr(start, end - start);
      end = start;
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        ++cancelled;
      } else if (cancelled > 0) {
        --cancelled;
      } else {
        keep(part);
      }
    }
  }
}

// Writes the components that stay after the prefixLength bytes already in
// out, each after separator, in one pass from the first: out itself holds
// the components kept so far, and ".." takes back the last of them. False
// when the path grows past outSize on the way, though it may fit in the end.
bool WriteResolvedForwards(const PathTexts& texts, char separator, char* out, size_t outSize, size_t prefixLength) {
  size_t at = prefixLength;
  for (int t = 0; t < texts.Count; ++t) {
    const char* text = texts.Text[t].data();
    size_t size = texts.Text[t].size();
    char other = texts.AnySeparator[t] ? '\\' : '/';
    size_t i = 0;
    while (i < size) {
      size_t start = i;
      while (i < size && text[i] != '/' && text[i] != other) ++i;
      size_t length = i - start;
      ++i;  // past the separator
      if (length == 0 || (length == 1 && text[start] == '.')) continue;
      if (length == 2 && text[start] == '.' && text[start + 1] == '.') {
        while (at > prefixLength && out[at - 1] != separator) --at;
        if (at > prefixLength) --at;
        continue;
      }
      if (at + 1 + length + 1 > outSize) return false;
      out[at] = separator;
      std::memcpy(out + at + 1, text + start, length);
      at += 1 + length;
    }
  }
  if (at == prefixLength) {
    if (at + 2 > outSize) return false;
    out[at++] = separator;
  }
  out[at] = '\0';
  return true;
}

// The same, exactly: the components' length is taken first, so that they
// are written straight to their place; false only when the path that
// stays does not fit.
bool WriteResolvedExactly(const PathTexts& texts, char separator, char* out, size_t outSize, size_t prefixLength) {
  size_t total = 0;
  ForEachKeptBackwards(texts, [&](std::string_view part) { total += 1 + part.size(); });
  if (prefixLength + (total == 0 ? 1 : total) + 1 > outSize) return false;
  if (total == 0) {
    out[prefixLength] = separator;
    out[prefixLength + 1] = '\0';
    return true;
  }
  size_t at = prefixLength + total;
  out[at] = '\0';
  ForEachKeptBackwards(texts, [&](std::string_view part) {
    at -= part.size();
    std::memcpy(out + at, part.data(), part.size());
    out[--at] = separator;
  });
  return true;
}

// One pass in the usual case (paths are resolved a dozen times in noval's
// start-up: the start-up rows of bench/run); the exact one for a path that
// only fits once its ".." have taken components back. Either touches out
// no further than the path reaches (a page of stack fewer per path buffer:
// the private memory rows of bench/run).
bool WriteResolved(const PathTexts& texts, char separator, char* out, size_t outSize, size_t prefixLength) {
  return WriteResolvedForwards(texts, separator, out, outSize, prefixLength) ||
         WriteResolvedExactly(texts, separator, out, outSize, prefixLength);
}

}  // namespace

char DriveLetter(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') {
    char c = UpperAscii(path[0]);
    if (c >= 'A' && c <= 'Z') return c;
  }
  return 0;
}

DosPathParts SplitDosPath(std::string_view path) {
  DosPathParts parts;
  if (DriveLetter(path) != 0) {
    parts.Drive = path.substr(0, 2);
    path.remove_prefix(2);
  }
  size_t nameStart = 0;
  for (size_t i = 0; i < path.size(); ++i)
    if (IsDosSeparator(path[i])) nameStart = i + 1;
  parts.Directory = path.substr(0, nameStart);
  std::string_view file = path.substr(nameStart);
  size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || file == "." || file == "..") dot = file.size();
  parts.Name = file.substr(0, dot);
  parts.Extension = file.substr(dot);
  return parts;
}

namespace {

// Adds the Linux directory of drive X: a relative one is taken against
// the current directory.
void AddDriveFolder(char letter, std::string_view currentDir, const DriveMap& drives, PathTexts& texts) {
  std::string_view root = drives.DriveRoot(letter);
  if (root.empty() || root[0] != '/') texts.Add(currentDir, false);
  texts.Add(root, false);
}

// Writes drive X's folder in normal form to out; false when it does not fit.
bool WriteDriveFolder(char letter, std::string_view currentDir, const DriveMap& drives, char* out, size_t outSize) {
  PathTexts texts;
  AddDriveFolder(letter, currentDir, drives, texts);
  return WriteResolved(texts, '/', out, outSize, 0);
}

// The length of folder when it holds the normal current directory cwd
// (the folder itself or one below it), else 0.
size_t HoldingLength(std::string_view folder, std::string_view cwd) {
  bool holds = cwd.substr(0, folder.size()) == folder && (cwd.size() == folder.size() || cwd[folder.size()] == '/');
  return holds ? folder.size() : 0;
}

// HoldingLength of the folder with its links followed: the rare way, whose
// buffer is on the stack only while it is taken.
[[gnu::noinline]] size_t FollowedHoldingLength(const char* folder, std::string_view cwd, const DriveMap& drives) {
  char target[MaxHostPath];
  return drives.FollowLinks(folder, target, sizeof target) ? HoldingLength(target, cwd) : 0;
}

// The length of drive X's folder, in normal form, when it holds the normal
// current directory cwd; 0 when it does not or does not fit. A folder
// reached through a link holds what its target holds, as the system gives
// the current directory with every link followed.
size_t HeldFolderLength(char letter, std::string_view cwd, std::string_view currentDir, const DriveMap& drives) {
  char folder[MaxHostPath];
  if (!WriteDriveFolder(letter, currentDir, drives, folder, sizeof folder)) return 0;
  std::string_view held(folder);
  if (held == "/") return 1;
  if (size_t length = HoldingLength(held, cwd)) return length;
  return FollowedHoldingLength(folder, cwd, drives);
}

// Whether a Linux path is in normal form already: from "/", without an
// empty component, "." or ".." (as the system gives its current
// directory).
bool IsNormalLinuxPath(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  if (path.size() == 1) return true;
  size_t start = 1;
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = i + 1;
  }
  return true;
}

// WithNormalCurrentDirectory's rare way, whose buffer is on the stack only
// while it is taken.
template <typename Use>
[[gnu::noinline]] bool UseNormalisedCopy(std::string_view currentDir, Use use) {
  PathTexts texts;
  texts.Add(currentDir, false);
  char cwd[MaxHostPath];
  return WriteResolved(texts, '/', cwd, sizeof cwd, 0) && use(std::string_view(cwd));
}

// Returns use(cwd) for the current directory in normal form: the text
// itself when it is (the process's own always is), else a normal copy;
// false when that does not fit.
template <typename Use>
bool WithNormalCurrentDirectory(std::string_view currentDir, Use use) {
  return IsNormalLinuxPath(currentDir) ? use(currentDir) : UseNormalisedCopy(currentDir, use);
}

// As in DOS, every drive has a current directory: the current drive has
// the current directory's place in it, every other drive its root. Without
// a current drive, a drive whose folder is "/" holds every directory. The
// length of that folder in the normal current directory when it is drive
// X's, else 0.
size_t CurrentDirectoryOfDrive(char letter, std::string_view currentDir, const DriveMap& drives) {
  CurrentDrive current = drives.CurrentDriveOf(currentDir);
  if (current.Letter != 0) return current.Letter == letter ? current.FolderLength : 0;
  char folder[MaxHostPath];
  return WriteDriveFolder(letter, currentDir, drives, folder, sizeof folder) && std::strcmp(folder, "/") == 0 ? 1 : 0;
}

// Where a DOS path lies: the drive it is named through (0 for none: a
// Linux path from "/"), and the texts of its place on that drive, from
// the drive's root (from "/" without a drive). cwd: the current
// directory in normal form.
struct DrivePlace {
  char Letter = 0;
  PathTexts Texts;
};

DrivePlace PlaceOnDrive(std::string_view dosPath, std::string_view cwd, std::string_view currentDir,
                        const DriveMap& drives) {
  DrivePlace place;
  std::string_view rest = dosPath;
  place.Letter = DriveLetter(dosPath);
  if (place.Letter != 0) rest.remove_prefix(2);
  bool fromCurrent = rest.empty() || !IsDosSeparator(rest[0]);
  size_t within = 0;  // where the drive's current directory starts in cwd
  if (place.Letter != 0) {
    // "X:REST" starts from drive X's current directory, "X:\REST" from
    // its root.
    if (fromCurrent) within = CurrentDirectoryOfDrive(place.Letter, currentDir, drives);
    fromCurrent = within != 0;
  } else {
    // A path without a drive is on the current drive, when there is one;
    // else from "/" or the whole current directory.
    CurrentDrive current = drives.CurrentDriveOf(currentDir);
    place.Letter = current.Letter;
    within = current.FolderLength;
  }
  if (fromCurrent) place.Texts.Add(cwd.substr(within), false);
  place.Texts.Add(rest, true);
  return place;
}

}  // namespace

CurrentDrive FindCurrentDrive(std::string_view currentDir, const DriveMap& drives) {
  CurrentDrive current;
  bool anySet = false;
  for (char letter = 'A'; letter <= 'Z' && !anySet; ++letter) anySet = drives.DriveRoot(letter) != "/";
  if (!anySet) return current;  // a host without drives: nothing to compare
  WithNormalCurrentDirectory(currentDir, [&](std::string_view cwd) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      if (drives.DriveRoot(letter) == "/") continue;  // unset: no drive folder
      size_t held = HeldFolderLength(letter, cwd, currentDir, drives);
      if (held > 1 && held > current.FolderLength) {
        current.Letter = letter;
        current.FolderLength = held;
      }
    }
    return true;
  });
  return current;
}

bool NormalizeToLinux(std::string_view dosPath, std::string_view currentDir, const DriveMap& drives, char* out,
                      size_t outSize) {
  return WithNormalCurrentDirectory(currentDir, [&](std::string_view cwd) {
    DrivePlace place = PlaceOnDrive(dosPath, cwd, currentDir, drives);
    size_t folderLength = 0;
    if (place.Letter != 0) {
      // The drive's folder, then the path on it, whose ".." stop at its root.
      if (!WriteDriveFolder(place.Letter, currentDir, drives, out, outSize)) return false;
      folderLength = std::strlen(out);
      if (folderLength == 1) folderLength = 0;  // "/"
    }
    if (!WriteResolved(place.Texts, '/', out, outSize, folderLength)) return false;
    if (folderLength > 0 && out[folderLength + 1] == '\0') out[folderLength] = '\0';  // the drive's root
    return true;
  });
}

bool MakeAbsoluteText(std::string_view dosPath, std::string_view currentDir, const DriveMap& drives, char* out,
                      size_t outSize) {
  return WithNormalCurrentDirectory(currentDir, [&](std::string_view cwd) {
    DrivePlace place = PlaceOnDrive(dosPath, cwd, currentDir, drives);
    size_t prefixLength = 0;
    if (place.Letter != 0) {
      // "X:" and the path on the drive: its folder is no part of the form.
      if (outSize < 3) return false;
      out[0] = place.Letter;
      out[1] = ':';
      prefixLength = 2;
    }
    if (!WriteResolved(place.Texts, '\\', out, outSize, prefixLength)) return false;
    for (char* p = out + prefixLength; *p != '\0'; ++p) *p = *p == '/' ? '\\' : UpperAscii(*p);
    return true;
  });
}

size_t AbsoluteLengthBound(std::string_view dosPath, std::string_view currentDir, const DriveMap&) {
  // Every component that stays comes from one of the texts and is written
  // after one separator; the root alone is one separator; a drive adds
  // its "X:".
  size_t bound = 2 + dosPath.size() + 1;
  std::string_view rest = DriveLetter(dosPath) != 0 ? dosPath.substr(2) : dosPath;
  if (rest.empty() || !IsDosSeparator(rest[0])) bound += currentDir.size() + 1;
  return bound;
}

namespace {

// The root of a Windows directory: "C:" or "\\SERVER\SHARE"; empty when
// it has neither.
std::string_view WindowsRoot(std::string_view dir) {
  if (DriveLetter(dir) != 0) return dir.substr(0, 2);
  if (dir.size() < 2 || !IsDosSeparator(dir[0]) || !IsDosSeparator(dir[1])) return std::string_view();
  size_t separators = 0, i = 2;
  for (; i < dir.size(); ++i)
    if (IsDosSeparator(dir[i]) && ++separators == 2) break;
  return dir.substr(0, i);
}

}  // namespace

bool NormalizeToWindows(std::string_view dosPath, std::string_view currentDir, char* out, size_t outSize) {
  PathTexts texts;
  std::string_view root = WindowsRoot(currentDir);
  std::string_view rest = dosPath;
  bool fromCurrent = true;
  if (char letter = DriveLetter(dosPath)) {
    rest.remove_prefix(2);
    fromCurrent = DriveLetter(root) == letter;
    root = dosPath.substr(0, 2);
  }
  if (!rest.empty() && IsDosSeparator(rest[0])) fromCurrent = false;
  if (fromCurrent) texts.Add(currentDir.substr(root.size()), true);
  texts.Add(rest, true);

  if (root.size() + 2 > outSize) return false;
  size_t length = 0;
  for (char c : root) out[length++] = IsDosSeparator(c) ? '\\' : c;
  if (root.size() == 2 && root[1] == ':') out[0] = UpperAscii(out[0]);
  return WriteResolved(texts, '\\', out, outSize, length);
}

namespace {

// Matches one field (name or extension) as DOS does.
bool MatchField(std::string_view pattern, std::string_view text) {
  size_t i = 0;
  for (size_t p = 0; p < pattern.size(); ++p) {
    char c = pattern[p];
    if (c == '*') return true;
    if (c == '?') {
      if (i < text.size()) ++i;  // "?" also matches nothing at the end
      continue;
    }
    if (i >= text.size() || UpperAscii(c) != UpperAscii(text[i])) return false;
    ++i;
  }
  return i == text.size();
}

void SplitAtLastDot(std::string_view text, std::string_view& base, std::string_view& ext) {
  size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) {
    base = text;
    ext = std::string_view();
  } else {
    base = text.substr(0, dot);
    ext = text.substr(dot + 1);
  }
}

}  // namespace

bool MatchDosWildcard(std::string_view pattern, std::string_view name) {
  std::string_view patternBase, patternExt, nameBase, nameExt;
  SplitAtLastDot(pattern, patternBase, patternExt);
  SplitAtLastDot(name, nameBase, nameExt);
  return MatchField(patternBase, nameBase) && MatchField(patternExt, nameExt);
}

void UpperInto(std::string_view name, char* out, size_t outSize) {
  size_t n = name.size() < outSize - 1 ? name.size() : outSize - 1;
  for (size_t i = 0; i < n; ++i) out[i] = UpperAscii(name[i]);
  out[n] = '\0';
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

}  // namespace platform
