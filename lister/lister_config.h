// SPDX-License-Identifier: MIT
// noval start-up: the lister's directory, its configuration NOVAL24.CFG,
// line 5 of the host's INIT.SRV, the catalogue's existence, the day count,
// help mode and the closing title line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/services.h"
#include "platform/text_stream.h"

namespace lister {

// A text in a fixed field of N bytes (terminator included, as the field
// sizes are given): at most N - 1 characters. Appending what does not fit
// fails and leaves the text as it was.
template <size_t N>
struct FixedText {
  char Data[N];
  size_t Length = 0;

  bool Assign(std::string_view text) {
    Length = 0;
    return Append(text);
  }
  bool Append(std::string_view text) {
    if (Length + text.size() > N - 1) return false;
    if (!text.empty()) std::memcpy(Data + Length, text.data(), text.size());
    Length += text.size();
    return true;
  }
  bool EndsWithBackslash() const { return Length > 0 && Data[Length - 1] == '\\'; }
  std::string_view View() const { return std::string_view(Data, Length); }
};

// ---- words of a configuration line ----

// The characters that separate words: blank, tab, carriage return, line feed.
inline bool IsWordSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The next word of rest, which is moved past it; empty when there is none.
std::string_view NextWord(std::string_view& rest);
// A decimal number at the start of rest after separators, with an optional
// sign, as the C library's scanf reads it; rest is moved past it. The value
// is kept modulo 2^32, as a 32-bit reader that ignores overflow gives it.
// False when rest does not begin with a number.
bool ParseNumber(std::string_view& rest, uint32_t& value);

// ---- ReadNumberedLine ----

constexpr size_t LineBufferSize = 150;  // a line of up to 149 characters

enum LineStatus : uint16_t {
  LineFound = 0,         // line n holds at least one word
  FileNotOpened = 1,
  EndedAfterLineEnd = 2, // the file ended before line n; buffer empty
  LineBlank = 3,         // line n holds no word
  EndedWithoutLineEnd = 4,  // the file ended before line n; buffer holds its last line
};

// The one line buffer of the program: the line that ReadNumberedLine left.
// Its text ends at the first NUL byte, as the words are read from it.
std::string_view LineText();

// Line n of a DOS text file as the lister counts lines: lines whose first
// word begins with "#" do not count, and a line longer than 149 characters
// is read in pieces of 149 that count as lines of their own.
LineStatus ReadNumberedLine(platform::DosFileSystem& files, std::string_view path, int16_t n);

// ---- ListerConfig ----

constexpr int DirMapCount = 10;
constexpr size_t ListerDirSize = 160;
constexpr size_t LocalDirSize = 90;
constexpr size_t HostPathSize = 80;
constexpr size_t ExcludedNameSize = 80;
constexpr size_t CataloguePathSize = 80;
constexpr size_t BuiltPathSize = 150;  // a path built from a configuration text
constexpr int32_t DayCountCap = 5000;

struct DirMapEntry {
  // Absolute, upper case, ending in a backslash; or a word beginning with
  // "*", which marks an entry that matches nothing.
  FixedText<LocalDirSize> LocalDir;
  // Shown in the directory headings in place of LocalDir; upper case,
  // ending in a backslash.
  FixedText<HostPathSize> HostPath;
};

struct ListerConfig {
  FixedText<ListerDirSize> ListerDir;  // ends in a backslash
  // The stem of the help text's name: argument 0 without drive, directory
  // and extension, upper-cased when the help path is built. A view into
  // argument 0, which lives for the whole run.
  std::string_view ProgramName;
  DirMapEntry DirMap[DirMapCount];
  int32_t MaxDays = 0;
  int32_t DayCount = 0;
  FixedText<ExcludedNameSize> ExcludedName;
  FixedText<CataloguePathSize> CataloguePath;
  // The same file as line 5 of INIT.SRV writes its directory, which is the
  // path opened (see WrittenPath in lister_config.cpp).
  FixedText<BuiltPathSize> CatalogueFile;
};

// Whether an entry can match a path at all.
inline bool IsEmptyEntry(const DirMapEntry& entry) {
  return entry.LocalDir.Length == 0 || entry.LocalDir.Data[0] == '*';
}

// Fills config and returns true, or prints the fault's message and returns
// false: the run ends then, with exit code 0.
bool LoadListerConfig(platform::Services& services, platform::TextStream& out, ListerConfig& config);
// DayCount from argument 5, within MaxDays and 5000.
void ChooseDayCount(ListerConfig& config, std::string_view argument5);
// Help mode: the help text, or its "non trovato" message, then the title line.
void ShowHelpText(platform::Services& services, platform::TextStream& out, const ListerConfig& config);
void PrintTitleLine(platform::TextStream& out);

}  // namespace lister
