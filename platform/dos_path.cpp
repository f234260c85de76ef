// SPDX-License-Identifier: MIT
#include "platform/dos_path.h"

#include <cstring>

namespace platform {

namespace {

constexpr int MaxComponents = MaxHostPath / 2;

// Appends the components of text to the stack, resolving "." and "..".
bool PushComponents(std::string_view text, bool anySeparator, std::string_view* stack, int& depth) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == '/' || (anySeparator && text[i] == '\\'))) ++i;
    size_t start = i;
    while (i < text.size() && !(text[i] == '/' || (anySeparator && text[i] == '\\'))) ++i;
    std::string_view part = text.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (depth > 0) --depth;  // ".." at the root stays at the root
      continue;
    }
    if (depth == MaxComponents) return false;
    stack[depth++] = part;
  }
  return true;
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

// Writes the components as a Linux path ("/" when there are none).
bool WriteLinuxPath(const std::string_view* stack, int depth, char* out, size_t outSize) {
  size_t length = 0;
  if (depth == 0) {
    if (outSize < 2) return false;
    out[length++] = '/';
  }
  for (int i = 0; i < depth; ++i) {
    if (length + 1 + stack[i].size() + 1 > outSize) return false;
    out[length++] = '/';
    std::memcpy(out + length, stack[i].data(), stack[i].size());
    length += stack[i].size();
  }
  out[length] = '\0';
  return true;
}

// Pushes the Linux directory of drive X: a relative one is taken against
// the current directory.
bool PushDriveFolder(char letter, std::string_view currentDir, const DriveMap& drives, std::string_view* stack,
                     int& depth) {
  std::string_view root = drives.DriveRoot(letter);
  if (root.empty() || root[0] != '/')
    if (!PushComponents(currentDir, false, stack, depth)) return false;
  return PushComponents(root, false, stack, depth);
}

// The length of drive X's folder, in normal form, when it holds the normal
// current directory cwd (the folder itself or one below it); 0 when it
// does not or does not fit.
size_t HeldFolderLength(char letter, std::string_view cwd, std::string_view currentDir, const DriveMap& drives) {
  static std::string_view stack[MaxComponents];
  int depth = 0;
  char folder[MaxHostPath];
  if (!PushDriveFolder(letter, currentDir, drives, stack, depth) ||
      !WriteLinuxPath(stack, depth, folder, sizeof folder))
    return 0;
  std::string_view held(folder);
  if (held == "/") return 1;
  bool holds = cwd.substr(0, held.size()) == held && (cwd.size() == held.size() || cwd[held.size()] == '/');
  return holds ? held.size() : 0;
}

// As in DOS, every drive has a current directory: the drive whose folder
// holds the current directory (the deepest such folder, when several do)
// has the current directory's place in it, every other drive its root.
bool IsCurrentDirectoryOfDrive(char letter, std::string_view currentDir, const DriveMap& drives) {
  static std::string_view stack[MaxComponents];
  int depth = 0;
  char cwd[MaxHostPath];
  if (!PushComponents(currentDir, false, stack, depth) || !WriteLinuxPath(stack, depth, cwd, sizeof cwd))
    return false;
  size_t own = HeldFolderLength(letter, cwd, currentDir, drives);
  if (own == 0) return false;
  for (char other = 'A'; other <= 'Z'; ++other)
    if (other != letter && HeldFolderLength(other, cwd, currentDir, drives) > own) return false;
  return true;
}

}  // namespace

bool NormalizeToLinux(std::string_view dosPath, std::string_view currentDir, const DriveMap& drives,
                      char* out, size_t outSize) {
  static std::string_view stack[MaxComponents];
  int depth = 0;
  std::string_view rest = dosPath;
  char letter = DriveLetter(dosPath);
  bool fromCurrent = rest.empty() || !IsDosSeparator(rest[0]);
  if (letter != 0) {
    rest.remove_prefix(2);
    // "X:REST" starts from drive X's current directory, "X:\REST" from
    // its root.
    fromCurrent = (rest.empty() || !IsDosSeparator(rest[0])) && IsCurrentDirectoryOfDrive(letter, currentDir, drives);
    if (!fromCurrent && !PushDriveFolder(letter, currentDir, drives, stack, depth)) return false;
  }
  if (fromCurrent && !PushComponents(currentDir, false, stack, depth)) return false;
  if (!PushComponents(rest, true, stack, depth)) return false;
  return WriteLinuxPath(stack, depth, out, outSize);
}

bool MakeAbsoluteText(std::string_view dosPath, std::string_view currentDir, const DriveMap& drives,
                      char* out, size_t outSize) {
  if (!NormalizeToLinux(dosPath, currentDir, drives, out, outSize)) return false;
  for (char* p = out; *p != '\0'; ++p) *p = *p == '/' ? '\\' : UpperAscii(*p);
  return true;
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
  static std::string_view stack[MaxComponents];
  int depth = 0;
  std::string_view root = WindowsRoot(currentDir);
  std::string_view rest = dosPath;
  bool fromCurrent = true;
  if (char letter = DriveLetter(dosPath)) {
    rest.remove_prefix(2);
    fromCurrent = DriveLetter(root) == letter;
    root = dosPath.substr(0, 2);
  }
  if (!rest.empty() && IsDosSeparator(rest[0])) fromCurrent = false;
  if (fromCurrent && !PushComponents(currentDir.substr(root.size()), true, stack, depth)) return false;
  if (!PushComponents(rest, true, stack, depth)) return false;

  if (root.size() + 2 > outSize) return false;
  size_t length = 0;
  for (char c : root) out[length++] = IsDosSeparator(c) ? '\\' : c;
  if (root.size() == 2 && root[1] == ':') out[0] = UpperAscii(out[0]);
  for (int i = 0; i < depth; ++i) {
    if (length + 1 + stack[i].size() + 1 > outSize) return false;
    out[length++] = '\\';
    std::memcpy(out + length, stack[i].data(), stack[i].size());
    length += stack[i].size();
  }
  if (depth == 0) out[length++] = '\\';
  out[length] = '\0';
  return true;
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
