// SPDX-License-Identifier: MIT
#include "lister/lister_config.h"

#include "platform/dos_fs.h"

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
  out.Write("\n"
            " Immetti in AUTOEXEC.BAT la riga:\n"
            "SET NOVAL=<percorso>    esempio SET NOVAL=C:\\TELDA\\NOVAL\\\n"
            "Poi immetti nella dir NOVAL il file NOVAL.CFG\n"
            " e resetta il COMPUTER\n"
            "\n");
  return false;
}

template <size_t N>
void UpperInPlace(FixedText<N>& text) {
  for (size_t i = 0; i < text.Length; ++i) text.Data[i] = platform::UpperAscii(text.Data[i]);
}

// The absolute form of a directory (upper case already), ending in a
// backslash. False when it does not fit the field: a form that does not
// fit the field's own size does not fit the field either, so that is the
// buffer's size too.
template <size_t N>
bool AbsoluteDirectory(platform::DosFileSystem& files, std::string_view word, FixedText<N>& out) {
  char absolute[N];
  if (!files.MakeAbsolute(word, absolute, sizeof absolute)) return false;
  return out.Assign(absolute) && (out.EndsWithBackslash() || out.Append("\\"));
}

// The file name in the directory word as the configuration writes it, for
// opening: the absolute form names the same file, but its capitals send
// every folder above the host whose name has small letters to a search
// without regard to case. ("C:" stays "C:NAME", the drive's current
// directory.) When it does not fit, the absolute form is opened.
template <size_t N, size_t M>
void WrittenPath(std::string_view word, std::string_view name, const FixedText<M>& absolute, FixedText<N>& out) {
  bool endsInDirectory = !word.empty() && (platform::IsDosSeparator(word.back()) || word.back() == ':');
  if (!out.Assign(word) || (!word.empty() && !endsInDirectory && !out.Append("\\")) || !out.Append(name))
    out.Assign(absolute.View());
}

// Reads a file piece by piece: from the bytes the file system keeps of it,
// or through one block, as a C stream does. The help text is copied
// through the same block.
char ReadBlock[4096];

class PieceReader {
 public:
  explicit PieceReader(platform::File& file) : Source(&file) {}
  PieceReader(const char* bytes, size_t size) : Data(bytes), Filled(size), AtEnd(true) {}
  // Copies the bytes up to and with the next line feed, at most max of
  // them, into out; returns how many. metEnd: the file ended before the
  // piece did. A read error ends the file.
  size_t Piece(char* out, size_t max, bool& metEnd) {
    size_t length = 0;
    while (length < max) {
      if (Position == Filled && !Refill()) {
        metEnd = true;
        break;
      }
      size_t n = Filled - Position < max - length ? Filled - Position : max - length;
      const char* from = Data + Position;
      const void* lineFeed = std::memchr(from, '\n', n);
      if (lineFeed != nullptr) n = static_cast<size_t>(static_cast<const char*>(lineFeed) - from) + 1;
      std::memcpy(out + length, from, n);
      Position += n;
      length += n;
      if (lineFeed != nullptr) break;
    }
    return length;
  }

 private:
  bool Refill() {
    if (AtEnd) return false;
    size_t got = 0;
    if (Source->Read(ReadBlock, sizeof ReadBlock, got) != 0 || got < sizeof ReadBlock) AtEnd = true;
    Position = 0;
    Filled = got;
    return got > 0;
  }

  platform::File* Source = nullptr;
  const char* Data = ReadBlock;
  size_t Position = 0;
  size_t Filled = 0;
  bool AtEnd = false;
};

char LineBuffer[LineBufferSize];
size_t LineLength = 0;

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

std::string_view NextWord(std::string_view& rest) {
  size_t start = 0;
  while (start < rest.size() && IsWordSeparator(rest[start])) ++start;
  size_t end = start;
  while (end < rest.size() && !IsWordSeparator(rest[end])) ++end;
  std::string_view word = rest.substr(start, end - start);
  rest.remove_prefix(end);
  return word;
}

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

std::string_view LineText() {
  std::string_view line(LineBuffer, LineLength);
  size_t nul = line.find('\0');
  return nul == std::string_view::npos ? line : line.substr(0, nul);
}

LineStatus ReadNumberedLine(platform::DosFileSystem& files, std::string_view path, int16_t n) {
  // The configuration is asked for line by line, each time from its start:
  // the file system keeps the bytes of a small file for the run, so that
  // only the first call reads it.
  const char* kept = nullptr;
  size_t keptSize = 0;
  bool isKept = files.ReadKeptFile(path, kept, keptSize);
  platform::File file;
  if (!isKept && files.OpenText(path, file) != 0) return FileNotOpened;
  PieceReader reader = isKept ? PieceReader(kept, keptSize) : PieceReader(file);
  int counter = 1;
  bool metEnd = false;
  while (!metEnd) {
    // One piece: up to 149 characters, ending after a line feed.
    size_t length = reader.Piece(LineBuffer, LineBufferSize - 1, metEnd);
    LineLength = length;
    if (length == 0) return EndedAfterLineEnd;
    // Only the first character of the first word tells a comment.
    std::string_view text = LineText();
    size_t first = 0;
    while (first < text.size() && IsWordSeparator(text[first])) ++first;
    bool blank = first == text.size();
    if (blank || text[first] != '#') ++counter;
    if (counter - 1 == n) return blank ? LineBlank : LineFound;
  }
  return EndedWithoutLineEnd;
}

bool LoadListerConfig(platform::Services& services, TextStream& out, ListerConfig& config) {
  platform::DosFileSystem& files = services.Files;
  config.ProgramName = platform::SplitDosPath(services.Args.Arg(0)).Name;

  const char* value = services.Env.Get("NOVAL");
  std::string_view listerDir = value != nullptr && *value != '\0' ? std::string_view(value) : "C:\\NOVAL\\";
  // A value that does not fit is no configuration that can be found.
  if (!config.ListerDir.Assign(listerDir)) return MissingConfiguration(out);
  if (!config.ListerDir.EndsWithBackslash() && !config.ListerDir.Append("\\")) return MissingConfiguration(out);
  // The sysop chose this folder: it is used as it stands.
  files.TrustFolder(config.ListerDir.View());
  FixedText<BuiltPathSize> configPath;
  if (!configPath.Assign(config.ListerDir.View()) || !configPath.Append("NOVAL24.CFG")) return MissingConfiguration(out);
  if (ReadNumberedLine(files, configPath.View(), 0) == FileNotOpened) return MissingConfiguration(out);

  for (int line = 1; line <= DirMapCount; ++line) {
    if (ReadNumberedLine(files, configPath.View(), static_cast<int16_t>(line)) != LineFound) return LineFault(out, line);
    DirMapEntry& entry = config.DirMap[line - 1];
    std::string_view rest = LineText();
    std::string_view localDir = NextWord(rest);
    std::string_view hostPath = NextWord(rest);
    bool fits = localDir[0] == '*' ? entry.LocalDir.Assign(localDir) : AbsoluteDirectory(files, localDir, entry.LocalDir);
    fits = fits && entry.HostPath.Assign(hostPath) && (entry.HostPath.EndsWithBackslash() || entry.HostPath.Append("\\"));
    if (!fits) return LineFault(out, line);
    UpperInPlace(entry.LocalDir);
    UpperInPlace(entry.HostPath);
  }

  if (ReadNumberedLine(files, configPath.View(), 11) != LineFound) return LineFault(out, 11);
  std::string_view rest = LineText();
  uint32_t number = 0;
  config.MaxDays = ParseNumber(rest, number) ? static_cast<int32_t>(number) : 0;

  if (ReadNumberedLine(files, configPath.View(), 13) != LineFound) return LineFault(out, 13);

  if (ReadNumberedLine(files, configPath.View(), 14) != LineFound) return LineFault(out, 14);
  rest = LineText();
  std::string_view hostDir = NextWord(rest);
  FixedText<BuiltPathSize> initPath;
  if (!AbsoluteDirectory(files, hostDir, initPath) || !initPath.Append("INIT.SRV")) return LineFault(out, 14);
  FixedText<BuiltPathSize> initFile;
  WrittenPath(hostDir, "INIT.SRV", initPath, initFile);

  bool found = ReadNumberedLine(files, initFile.View(), 5) == LineFound;
  rest = LineText();
  std::string_view catalogueDir = NextWord(rest);
  if (!found || !AbsoluteDirectory(files, catalogueDir, config.CataloguePath) ||
      !config.CataloguePath.Append("YAPPLBL.SYS")) {
    out.Write("\n Errore INIT.SRV : linea 5\n");
    return false;
  }
  WrittenPath(catalogueDir, "YAPPLBL.SYS", config.CataloguePath, config.CatalogueFile);

  platform::DosEntry entry;
  if (!files.FindEntry(config.CatalogueFile.View(), entry)) {
    out.Print("\n Errore %.*s non trovato\n", static_cast<int>(config.CataloguePath.Length), config.CataloguePath.Data);
    return false;
  }

  // Line 11 again: the number, then up to three words, of which the last
  // one read is the excluded name.
  if (ReadNumberedLine(files, configPath.View(), 11) != LineFound) return LineFault(out, 11);
  rest = LineText();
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

void ChooseDayCount(ListerConfig& config, std::string_view argument5) {
  uint32_t number = 0;
  if (ParseNumber(argument5, number)) config.DayCount = static_cast<int32_t>(number);
  if (config.DayCount > config.MaxDays || config.DayCount < 0) config.DayCount = config.MaxDays;
  if (config.DayCount > DayCountCap) config.DayCount = DayCountCap;
}

void ShowHelpText(platform::Services& services, TextStream& out, const ListerConfig& config) {
  FixedText<BuiltPathSize> helpPath;
  bool fits = helpPath.Assign(config.ListerDir.View()) && helpPath.Append(config.ProgramName);
  for (size_t i = config.ListerDir.Length; i < helpPath.Length; ++i)
    helpPath.Data[i] = platform::UpperAscii(helpPath.Data[i]);
  fits = fits && helpPath.Append(".TXT");
  platform::File file;
  if (!fits || services.Files.OpenText(helpPath.View(), file) != 0) {
    // A path too long to open is not found either; the message names it whole.
    out.Write("\n");
    out.Write(config.ListerDir.View());
    WriteUpper(out, config.ProgramName);
    out.Write(".TXT non trovato...\n");
  } else {
    for (;;) {
      size_t got = 0;
      int error = file.Read(ReadBlock, sizeof ReadBlock, got);
      out.Write(ReadBlock, got);
      if (error != 0 || got < sizeof ReadBlock) break;
    }
  }
  PrintTitleLine(out);
}

void PrintTitleLine(TextStream& out) {
  out.Write("\r\n");
  WriteRepeated(out, '\xC4', 79);
  out.Write("\n");
  WriteRepeated(out, ' ', 50);
  out.Print("NOVAL %s", "1.24");
  out.Write(" (c) Sysop\n\n");
}

}  // namespace lister
