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

bool NormalizeToLinux(std::string_view dosPath, std::string_view currentDir, const DriveMap& drives,
                      char* out, size_t outSize) {
  static std::string_view stack[MaxComponents];
  int depth = 0;
  std::string_view rest = dosPath;
  char letter = DriveLetter(dosPath);
  if (letter != 0) {
    rest.remove_prefix(2);
    std::string_view root = drives.DriveRoot(letter);
    // A relative drive directory is taken against the current directory.
    if (root.empty() || root[0] != '/')
      if (!PushComponents(currentDir, false, stack, depth)) return false;
    if (!PushComponents(root, false, stack, depth)) return false;
  } else if (rest.empty() || !IsDosSeparator(rest[0])) {
    if (!PushComponents(currentDir, false, stack, depth)) return false;
  }
  if (!PushComponents(rest, true, stack, depth)) return false;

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
