// SPDX-License-Identifier: MIT
// Texts of fixed size: a text built in a buffer that never grows, and the
// text of a fixed-width field of a record.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace platform {

// A text of at most Capacity characters, built in place.
// The overflow rule: an Append keeps what fits, cuts the rest, and returns
// whether all of it fitted, so that a caller to whom a cut text is a fault
// can refuse it and one to whom it is the answer can ignore it.
template <size_t Capacity>
struct FixedText {
  static constexpr size_t MaxLength = Capacity;
  size_t Length = 0;
  char Chars[Capacity];  // left uninitialised: only the characters in use are touched

  std::string_view View() const { return std::string_view(Chars, Length); }
  bool Append(char c) {
    if (Length == Capacity) return false;
    Chars[Length++] = c;
    return true;
  }
  bool Append(std::string_view text) {
    size_t room = Capacity - Length;
    size_t n = text.size() < room ? text.size() : room;
    if (n > 0) std::memcpy(Chars + Length, text.data(), n);
    Length += n;
    return n == text.size();
  }
  bool Assign(std::string_view text) {
    Length = 0;
    return Append(text);
  }
  bool EndsWith(char c) const { return Length > 0 && Chars[Length - 1] == c; }
};

// The text of a field of width bytes: its bytes up to the first NUL, or all
// of them when there is none.
inline std::string_view TextUpToNul(const char* field, size_t width) {
  const void* nul = std::memchr(field, '\0', width);
  return std::string_view(field, nul == nullptr ? width : static_cast<size_t>(static_cast<const char*>(nul) - field));
}
inline std::string_view TextUpToNul(const unsigned char* field, size_t width) {
  return TextUpToNul(reinterpret_cast<const char*>(field), width);
}

// Whether c is one of the characters of set. A plain loop: the sets are a
// few characters, known where this is inlined, and the standard search
// calls memchr once per character tested (noval's start-up reads its
// configuration's words by it: the start-up rows of bench/run).
inline bool IsOneOf(char c, std::string_view set) {
  for (char s : set)
    if (c == s) return true;
  return false;
}

// The next word of rest, which is moved past it; empty when there is none.
// separators: the characters that separate words.
inline std::string_view NextWord(std::string_view& rest, std::string_view separators) {
  size_t start = 0;
  while (start < rest.size() && IsOneOf(rest[start], separators)) ++start;
  size_t end = start;
  while (end < rest.size() && !IsOneOf(rest[end], separators)) ++end;
  std::string_view word = rest.substr(start, end - start);
  rest.remove_prefix(end);
  return word;
}

}  // namespace platform
