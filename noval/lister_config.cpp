// SPDX-License-Identifier: MIT
#include "noval/lister_config.h"

#include "platform/dos_fs.h"
#include "platform/fixed_text.h"

namespace lister {

namespace {

using platform::TextStream;

// A fault's message is written, and the loading ends with false, which
// ends the run: returned, not thrown, since the first throw of a run reads
// the unwinder's tables, a tenth of a start-up (a configuration fault is
// as cheap a request as the help).
bool LineFault(TextStream& out, int line) {
  out.Print("\n Errore NOVAL.CFG : linea %d\n", line);
  return false;
}

bool MissingConfiguration(TextStream& out) {
  out.Write(
      "\n"
      " Immetti in AUTOEXEC.BAT la riga:\n"
      "SET NOVAL=<percorso>    esempio SET NOVAL=C:\\TELDA\\NOVAL\\\n"
      "Poi immetti nella dir NOVAL il file NOVAL.CFG\n"
      " e resetta il COMPUTER\n"
      "\n");
  return false;
}

template <size_t N>
void UpperInPlace(platform::FixedText<N>& text) {
  for (size_t i = 0; i < text.Length; ++i) text.Chars[i] = platform::UpperAscii(text.Chars[i]);
}

// The absolute form of a directory (upper case already), ending in a
// backslash. False when it does not fit the field: a form that does not
// fit the field's own size does not fit the field either, so that is the
// buffer's size too.
template <size_t N>
bool AbsoluteDirectory(platform::DosFileSystem& files, std::string_view word, platform::FixedText<N>& out) {
  char absolute[N + 1];
  if (!files.MakeAbsolute(word, absolute, sizeof absolute)) return false;
  return out.Assign(absolute) && (out.EndsWith('\\') || out.Append("\\"));
}

// The file name in the directory word as the configuration writes it, for
// opening: the absolute form names the same file, but its capitals send
// every folder above the host whose name has small letters to a search
// without regard to case. ("C:" stays "C:NAME", the drive's current
// directory.) When it does not fit, the absolute form is opened.
template <size_t N, size_t M>
void WrittenPath(std::string_view word, std::string_view name, const platform::FixedText<M>& absolute,
                 platform::FixedText<N>& out) {
  bool endsInDirectory = !word.empty() && (platform::IsDosSeparator(word.back()) || word.back() == ':');
  if (!out.Assign(word) || (!word.empty() && !endsInDirectory && !out.Append("\\")) || !out.Append(name))
    out.Assign(absolute.View());
}

void WriteRepeated(TextStream& out, char c, int count) {
  char run[80];
  std::memset(run, c, sizeof run);
  while (count > 0) {
    int n = count < static_cast<int>(sizeof run) ? count : static_cast<int>(sizeof run);
    out.Write(run, static_cast<size_t>(n));
    count -= n;
  }
}

void WriteUpper(TextStream& out, std::string_view text) {
  char piece[64];
  while (!text.empty()) {
    size_t n = text.size() < sizeof piece ? text.size() : sizeof piece;
    for (size_t i = 0; i < n; ++i) piece[i] = platform::UpperAscii(text[i]);
    out.Write(piece, n);
    text.remove_prefix(n);
  }
}

}  // namespace

bool ParseNumber(std::string_view& rest, uint32_t& value) {
  size_t i = 0;
  while (i < rest.size() && IsWordSeparator(rest[i])) ++i;
  bool negative = false;
  if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) negative = rest[i++] == '-';
  size_t digits = i;
  uint32_t number = 0;
  for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i)
    number = number * 10u + static_cast<uint32_t>(rest[i] - '0');
  if (i == digits) return false;
  value = negative ? 0u - number : number;
  rest.remove_prefix(i);
  return true;
}

namespace {

// Reads the bytes piece by piece as the lister counts its lines, and calls
// take(number, line) for each piece with the number of the line it is (a
// comment takes the number of the line before it), until take returns
// true; then that line is returned, else how the file ended.
template <typename Take>
NumberedLine WalkNumberedLines(std::string_view bytes, Take take) {
  int counter = 1;
  size_t position = 0;
  bool metEnd = false;
  std::string_view text;
  while (!metEnd) {
    // One piece: up to 149 characters, ending after a line feed. Only a
    // piece cut short by the file's end is its last line.
    std::string_view piece = bytes.substr(position, MaxLinePiece);
    size_t lineFeed = piece.find('\n');
    if (lineFeed != std::string_view::npos) piece = piece.substr(0, lineFeed + 1);
    else if (piece.size() < MaxLinePiece) metEnd = true;
    position += piece.size();
    if (piece.empty()) return NumberedLine{EndedAfterLineEnd, {}};
    text = platform::TextUpToNul(piece.data(), piece.size());
    // Only the first character of the first word tells a comment.
    size_t first = 0;
    while (first < text.size() && IsWordSeparator(text[first])) ++first;
    bool blank = first == text.size();
    if (blank || text[first] != '#') ++counter;
    NumberedLine line{blank ? LineBlank : LineFound, text};
    if (take(counter - 1, line)) return line;
  }
  return NumberedLine{EndedWithoutLineEnd, text};
}

}  // namespace

NumberedLine FindNumberedLine(std::string_view bytes, int16_t n) {
  return WalkNumberedLines(bytes, [n](int number, const NumberedLine&) { return number == n; });
}

void FindNumberedLines(std::string_view bytes, NumberedLine* lines, int count) {
  if (count <= 0) return;
  // The numbers go up by one at most, so each line's first piece is met.
  int filled = 0;
  NumberedLine end = WalkNumberedLines(bytes, [&](int number, const NumberedLine& line) {
    if (number == filled + 1) lines[filled++] = line;
    return filled == count;
  });
  for (; filled < count; ++filled) lines[filled] = end;
}

bool ReadTextFile(platform::DosFileSystem& files, std::string_view path, char* bytes, size_t& size) {
  platform::File opened;
  size = 0;
  if (files.OpenText(path, opened) != 0) return false;
  // The reads end at MaxTextFileBytes; on a failed one, what came before it is the file.
  opened.Read(bytes, platform::MaxTextFileBytes, size);
  return true;
}

bool LoadListerConfig(platform::Services& services, TextStream& out, ListerConfig& config, ConfigSources& sources) {
  platform::DosFileSystem& files = services.Files;
  config.ProgramName = platform::SplitDosPath(services.Args.Arg(0)).Name;

  const char* value = services.Env.Get("NOVAL");
  std::string_view listerDir = value != nullptr && *value != '\0' ? std::string_view(value) : "C:\\NOVAL\\";
  // A value that does not fit is no configuration that can be found.
  if (!config.ListerDir.Assign(listerDir)) return MissingConfiguration(out);
  if (!config.ListerDir.EndsWith('\\') && !config.ListerDir.Append("\\")) return MissingConfiguration(out);
  // The sysop chose this folder: it is used as it stands.
  files.TrustFolder(config.ListerDir.View());
  FieldText<BuiltPathSize> configPath;
  if (!configPath.Assign(config.ListerDir.View()) || !configPath.Append("NOVAL24.CFG"))
    return MissingConfiguration(out);
  if (!ReadTextFile(files, configPath.View(), sources.Bytes, sources.ConfigSize)) return MissingConfiguration(out);
  // Its lines 1 to 14, read in one pass.
  NumberedLine lines[14];
  FindNumberedLines(sources.Config(), lines, 14);

  for (int line = 1; line <= DirMapCount; ++line) {
    NumberedLine mapLine = lines[line - 1];
    if (mapLine.Status != LineFound) return LineFault(out, line);
    DirMapEntry& entry = config.DirMap[line - 1];
    std::string_view rest = mapLine.Text;
    std::string_view localDir = NextWord(rest);
    std::string_view hostPath = NextWord(rest);
    bool unmapped = localDir[0] == '*';
    // A folder sure to fit once absolute (with its backslash) is made so
    // only for a listing: the help needs no form (the start-up rows of
    // bench/run); one that may not fit is made now, to be refused in turn.
    entry.AsWritten = !unmapped && files.AbsoluteLengthBound(localDir) + 1 <= decltype(entry.LocalDir)::MaxLength;
    bool fits = unmapped || entry.AsWritten ? entry.LocalDir.Assign(localDir)
                                            : AbsoluteDirectory(files, localDir, entry.LocalDir);
    fits = fits && entry.HostPath.Assign(hostPath) && (entry.HostPath.EndsWith('\\') || entry.HostPath.Append("\\"));
    if (!fits) return LineFault(out, line);
    if (unmapped) UpperInPlace(entry.LocalDir);  // an absolute form is in capitals already
    UpperInPlace(entry.HostPath);
  }

  NumberedLine daysLine = lines[11 - 1];
  if (daysLine.Status != LineFound) return LineFault(out, 11);
  std::string_view rest = daysLine.Text;
  uint32_t number = 0;
  config.MaxDays = ParseNumber(rest, number) ? static_cast<int32_t>(number) : 0;

  if (lines[13 - 1].Status != LineFound) return LineFault(out, 13);

  NumberedLine hostLine = lines[14 - 1];
  if (hostLine.Status != LineFound) return LineFault(out, 14);
  rest = hostLine.Text;
  std::string_view hostDir = NextWord(rest);
  FieldText<BuiltPathSize> initPath;
  if (!AbsoluteDirectory(files, hostDir, initPath) || !initPath.Append("INIT.SRV")) return LineFault(out, 14);
  FieldText<BuiltPathSize> initFile;
  WrittenPath(hostDir, "INIT.SRV", initPath, initFile);

  bool found = ReadTextFile(files, initFile.View(), sources.Bytes + sources.ConfigSize, sources.InitSrvSize);
  NumberedLine catalogueLine = FindNumberedLine(sources.InitSrv(), 5);
  found = found && catalogueLine.Status == LineFound;
  rest = catalogueLine.Text;
  std::string_view catalogueDir = NextWord(rest);
  if (!found || !AbsoluteDirectory(files, catalogueDir, config.CataloguePath) ||
      !config.CataloguePath.Append("YAPPLBL.SYS")) {
    out.Write("\n Errore INIT.SRV : linea 5\n");
    return false;
  }
  WrittenPath(catalogueDir, "YAPPLBL.SYS", config.CataloguePath, config.CatalogueFile);

  platform::DosEntry entry;
  if (!files.FindEntry(config.CatalogueFile.View(), entry)) {
    out.Print("\n Errore %.*s non trovato\n", static_cast<int>(config.CataloguePath.Length),
              config.CataloguePath.Chars);
    return false;
  }

  // Line 11 again: the number, then up to three words, of which the last
  // one read is the excluded name.
  rest = daysLine.Text;
  number = 0;
  config.ExcludedName.Length = 0;
  if (ParseNumber(rest, number)) {
    for (int k = 0; k < 3; ++k) {
      std::string_view word = NextWord(rest);
      if (word.empty()) break;
      if (!config.ExcludedName.Assign(word)) return LineFault(out, 11);
    }
  }
  UpperInPlace(config.ExcludedName);
  // The default day count was read as a 16-bit number and widened without sign.
  uint16_t defaultDays = static_cast<uint16_t>(number);
  config.DayCount = defaultDays > DayCountCap ? DayCountCap : defaultDays;
  return true;
}

void MakeDirMapAbsolute(platform::DosFileSystem& files, ListerConfig& config) {
  for (DirMapEntry& entry : config.DirMap) {
    if (!entry.AsWritten) continue;
    entry.AsWritten = false;
    FieldText<LocalDirSize> written = entry.LocalDir;
    // The bound makes it fit; were it not to, the entry would match nothing.
    if (!AbsoluteDirectory(files, written.View(), entry.LocalDir)) entry.LocalDir.Assign("*");
  }
}

void ChooseDayCount(ListerConfig& config, std::string_view argument5) {
  uint32_t number = 0;
  if (ParseNumber(argument5, number)) config.DayCount = static_cast<int32_t>(number);
  if (config.DayCount > config.MaxDays || config.DayCount < 0) config.DayCount = config.MaxDays;
  if (config.DayCount > DayCountCap) config.DayCount = DayCountCap;
}

void ShowHelpText(platform::Services& services, TextStream& out, const ListerConfig& config) {
  FieldText<BuiltPathSize> helpPath;
  bool fits = helpPath.Assign(config.ListerDir.View()) && helpPath.Append(config.ProgramName);
  for (size_t i = config.ListerDir.Length; i < helpPath.Length; ++i)
    helpPath.Chars[i] = platform::UpperAscii(helpPath.Chars[i]);
  fits = fits && helpPath.Append(".TXT");
  platform::File file;
  if (!fits || services.Files.OpenText(helpPath.View(), file) != 0) {
    // A path too long to open is not found either; the message names it whole.
    out.Write("\n");
    out.Write(config.ListerDir.View());
    WriteUpper(out, config.ProgramName);
    out.Write(".TXT non trovato...\n");
  } else {
    char block[4096];  // as a C stream copies it
    for (;;) {
      size_t got = 0;
      int error = file.Read(block, sizeof block, got);
      out.Write(block, got);
      if (error != 0 || got < sizeof block) break;
    }
  }
  PrintTitleLine(out);
}

void PrintTitleLine(TextStream& out) {
  out.Write("\r\n");
  WriteRepeated(out, '\xC4', 79);
  out.Write("\n");
  WriteRepeated(out, ' ', 50);
  // Written, not formatted: the first formatted write of a run brings in
  // the C library's formatting, a twentieth of the help's start-up (the
  // start-up rows of bench/run).
  out.Write("NOVAL 1.24 (c) Sysop\n\n");
}

}  // namespace lister
