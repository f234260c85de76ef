// SPDX-License-Identifier: MIT
// noval start-up: the lister's directory, its configuration NOVAL24.CFG,
// line 5 of the host's INIT.SRV, the catalogue's existence, the day count,
// help mode and the closing title line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos_fs.h"
#include "platform/fixed_text.h"
#include "platform/services.h"
#include "platform/text_stream.h"

namespace lister {

// A text in a fixed field of FieldSize bytes, terminator included as the
// field sizes are given: at most FieldSize - 1 characters. A text that does
// not fit is a fault of the configuration.
template <size_t FieldSize>
using FieldText = platform::FixedText<FieldSize - 1>;

// ---- words of a configuration line ----

// The characters that separate words: blank, tab, carriage return, line feed.
constexpr std::string_view WordSeparators = " \t\r\n";
inline bool IsWordSeparator(char c) { return platform::IsOneOf(c, WordSeparators); }
// The next word of rest, which is moved past it; empty when there is none.
inline std::string_view NextWord(std::string_view& rest) { return platform::NextWord(rest, WordSeparators); }
// A decimal number at the start of rest after separators, with an optional
// sign, as the C library's scanf reads it; rest is moved past it. The value
// is kept modulo 2^32, as a 32-bit reader that ignores overflow gives it.
// False when rest does not begin with a number.
bool ParseNumber(std::string_view& rest, uint32_t& value);

// ---- numbered lines ----

constexpr size_t MaxLinePiece = 149;  // a longer line is read in pieces of this many characters

enum LineStatus : uint16_t {
  LineFound = 0,            // line n holds at least one word
  EndedAfterLineEnd = 2,    // the file ended before line n; no text
  LineBlank = 3,            // line n holds no word
  EndedWithoutLineEnd = 4,  // the file ended before line n; the text is its last line
};

struct NumberedLine {
  LineStatus Status;
  // The line's characters up to its first NUL byte, as the words are read
  // from it; a view into the file's bytes.
  std::string_view Text;
};

// Line n of a DOS text file's bytes as the lister counts lines: lines whose
// first word begins with "#" do not count, and a line longer than 149
// characters is read in pieces of 149 that count as lines of their own.
NumberedLine FindNumberedLine(std::string_view bytes, int16_t n);
// Lines 1 to count at once, in one reading of the bytes: lines[k] is what
// FindNumberedLine gives for line k + 1.
void FindNumberedLines(std::string_view bytes, NumberedLine* lines, int count);

// Reads a host text file once, whole to its first MiB (MaxTextFileBytes),
// into bytes, which has room for that much; size gets its length. The
// configuration is asked for line by line, each line from the file's
// start. False when the file cannot be opened; a failed read ends the file.
bool ReadTextFile(platform::DosFileSystem& files, std::string_view path, char* bytes, size_t& size);

// The two files that the start-up reads by lines, each read once, the
// second right behind the first: two short files touch one page (the
// start-up rows of bench/run), and only the pages that they fill are
// touched.
struct ConfigSources {
  size_t ConfigSize = 0;   // NOVAL24.CFG
  size_t InitSrvSize = 0;  // the host's INIT.SRV, behind it
  char Bytes[2 * platform::MaxTextFileBytes];
  std::string_view Config() const { return std::string_view(Bytes, ConfigSize); }
  std::string_view InitSrv() const { return std::string_view(Bytes + ConfigSize, InitSrvSize); }
};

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
  FieldText<LocalDirSize> LocalDir;
  // Shown in the directory headings in place of LocalDir; upper case,
  // ending in a backslash.
  FieldText<HostPathSize> HostPath;
  // LocalDir is still the word as the configuration writes it, sure to
  // fit once made absolute (MakeDirMapAbsolute).
  bool AsWritten = false;
};

struct ListerConfig {
  FieldText<ListerDirSize> ListerDir;  // ends in a backslash
  // The stem of the help text's name: argument 0 without drive, directory
  // and extension, upper-cased when the help path is built. A view into
  // argument 0, which lives for the whole run.
  std::string_view ProgramName;
  DirMapEntry DirMap[DirMapCount];
  int32_t MaxDays = 0;
  int32_t DayCount = 0;
  FieldText<ExcludedNameSize> ExcludedName;
  FieldText<CataloguePathSize> CataloguePath;
  // The same file as line 5 of INIT.SRV writes its directory, which is the
  // path opened (see WrittenPath in lister_config.cpp).
  FieldText<BuiltPathSize> CatalogueFile;
};

// Whether an entry can match a path at all.
inline bool IsEmptyEntry(const DirMapEntry& entry) {
  return entry.LocalDir.Length == 0 || entry.LocalDir.Chars[0] == '*';
}

// Fills config and returns true, or prints the fault's message and returns
// false: the run ends then, with exit code 0. sources: where the files are
// read to.
bool LoadListerConfig(platform::Services& services, platform::TextStream& out, ListerConfig& config,
                      ConfigSources& sources);
// Makes every LocalDir that LoadListerConfig left as written absolute: the
// help needs only to know that each fits, a listing needs the forms.
void MakeDirMapAbsolute(platform::DosFileSystem& files, ListerConfig& config);
// DayCount from argument 5, within MaxDays and 5000.
void ChooseDayCount(ListerConfig& config, std::string_view argument5);
// Help mode: the help text, or its "non trovato" message, then the title line.
void ShowHelpText(platform::Services& services, platform::TextStream& out, const ListerConfig& config);
void PrintTitleLine(platform::TextStream& out);

}  // namespace lister
