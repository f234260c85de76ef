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

// The length of drive X's folder, in normal form, when it holds the normal
// current directory cwd (the folder itself or one below it); 0 when it
// does not or does not fit.
size_t HeldFolderLength(char letter, std::string_view cwd, std::string_view currentDir, const DriveMap& drives) {
  PathTexts texts;
  AddDriveFolder(letter, currentDir, drives, texts);
  char folder[MaxHostPath];
  if (!WriteResolved(texts, '/', folder, sizeof folder, 0)) return 0;
  std::string_view held(folder);
  if (held == "/") return 1;
  bool holds = cwd.substr(0, held.size()) == held && (cwd.size() == held.size() || cwd[held.size()] == '/');
  return holds ? held.size() : 0;
}

// As in DOS, every drive has a current directory: the drive whose folder
// holds the current directory (the deepest such folder, when several do)
// has the current directory's place in it, every other drive its root.
bool IsCurrentDirectoryOfDrive(char letter, std::string_view currentDir, const DriveMap& drives) {
  PathTexts texts;
  texts.Add(currentDir, false);
  char cwd[MaxHostPath];
  if (!WriteResolved(texts, '/', cwd, sizeof cwd, 0)) return false;
  size_t own = HeldFolderLength(letter, cwd, currentDir, drives);
  if (own == 0) return false;
  for (char other = 'A'; other <= 'Z'; ++other)
    if (other != letter && HeldFolderLength(other, cwd, currentDir, drives) > own) return false;
  return true;
}

}  // namespace

bool NormalizeToLinux(std::string_view dosPath, std::string_view currentDir, const DriveMap& drives, char* out,
                      size_t outSize) {
  PathTexts texts;
  std::string_view rest = dosPath;
  char letter = DriveLetter(dosPath);
  bool fromCurrent = rest.empty() || !IsDosSeparator(rest[0]);
  if (letter != 0) {
    rest.remove_prefix(2);
    // "X:REST" starts from drive X's current directory, "X:\REST" from
    // its root.
    fromCurrent = (rest.empty() || !IsDosSeparator(rest[0])) && IsCurrentDirectoryOfDrive(letter, currentDir, drives);
    if (!fromCurrent) AddDriveFolder(letter, currentDir, drives, texts);
  }
  if (fromCurrent) texts.Add(currentDir, false);
  texts.Add(rest, true);
  return WriteResolved(texts, '/', out, outSize, 0);
}

bool MakeAbsoluteText(std::string_view dosPath, std::string_view currentDir, const DriveMap& drives, char* out,
                      size_t outSize) {
  if (!NormalizeToLinux(dosPath, currentDir, drives, out, outSize)) return false;
  for (char* p = out; *p != '\0'; ++p) *p = *p == '/' ? '\\' : UpperAscii(*p);
  return true;
}

size_t AbsoluteLengthBound(std::string_view dosPath, std::string_view currentDir, const DriveMap& drives) {
  // Every component that stays comes from one of the texts and is written
  // after one separator; the root alone is one separator.
  size_t bound = dosPath.size() + 1;
  char letter = DriveLetter(dosPath);
  std::string_view rest = letter != 0 ? dosPath.substr(2) : dosPath;
  bool fromCurrent = rest.empty() || !IsDosSeparator(rest[0]);
  if (fromCurrent) bound += currentDir.size() + 1;
  if (letter != 0) {
    // "X:REST" may start from the current directory or from the drive's
    // folder: both are counted.
    std::string_view root = drives.DriveRoot(letter);
    bound += root.size() + 1;
    if (root.empty() || root[0] != '/') bound += currentDir.size() + 1;
  }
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
