// SPDX-License-Identifier: MIT
// The tests' host: a temporary folder that holds the lister's directory
// (NOVAL\), the host's directory (BBS\) and the file areas (FILES\), seen as
// drive C; and the fixed texts that frame every listing.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "noval/lister_report.h"
#include "tests/support.h"

namespace novaltest {

// The host passes the caller and three values of its own before the words.
const std::vector<std::string> HostArgs = {"N0CALL", "1", "2", "3"};

inline std::vector<std::string> WithWords(std::vector<std::string> words) {
  std::vector<std::string> args = HostArgs;
  args.insert(args.end(), words.begin(), words.end());
  return args;
}

// Each text's line feeds written as CR LF, as the lister's stream does.
inline std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A text padded with blanks to width; a longer one stays whole.
inline std::string Padded(const std::string& text, size_t width) {
  return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

inline std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// The absolute form of a Linux path: backslashes, upper case.
inline std::string DosForm(const std::string& linuxPath) {
  std::string out;
  for (char c : linuxPath) out += c == '/' ? '\\' : (c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  return out;
}

const std::string Rule79 = Repeat("\xC4", 79);
const std::string Rule80 = Repeat("\xC4", 80);

const std::string TitleLine = "\r\r\n" + Rule79 + "\r\n" + std::string(50, ' ') + "NOVAL 1.24 (c) Sysop\r\n\r\n";

inline std::string SearchLine(long days) {
  return "\r\n\r\n \xDB Ricerca Programmi registrati entro " + std::to_string(days) + " giorno/i\xDB\r\n";
}

const std::string ColumnHeader =
    "\r\n Directory  \xB3  DOS  \xB3  YAPP \xB3"
    "Dimenz.\xB3"
    "Label\r\n"
    "Nome files  \xB3"
    "DayHour\xB3"
    "DayHour\xB3 Bytes \xB3"
    "Descrizione";

inline std::string Heading(const std::string& shown) { return "\r\n" + Rule80 + "\xDB " + shown; }

inline std::string Totals(int files, const std::string& bytes, int mb, int kb, long seconds = 0) {
  return "\r\n" + Rule80 + "\r\nTrovati " + std::to_string(files) + " programmi(Max 100), per un totale di " + bytes +
         " Bytes(" + std::to_string(mb) + " Mb " + std::to_string(kb) +
         " Kb)\r\nTempo di elaborazione del Computer: " + std::to_string(seconds) + " secondi\r\n" + TitleLine;
}

// The whole output of a listing: its search line and header, the headings
// and rows given, and its totals.
inline std::string Listing(long days, const std::string& body, int files, const std::string& bytes, int mb, int kb,
                           long seconds = 0) {
  return SearchLine(days) + ColumnHeader + body + Totals(files, bytes, mb, kb, seconds);
}

// One printed row: "\n%-12s│%4s %2s│%4s %2s│%7s│%s".
inline std::string Row(const std::string& name, const std::string& fileDays, const std::string& fileHours,
                       const std::string& regDays, const std::string& regHours, const std::string& size,
                       const std::string& description) {
  auto right = [](const std::string& text, size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
  };
  std::string left = name.size() < 12 ? name + std::string(12 - name.size(), ' ') : name;
  std::string label = description.size() < 40 ? description + std::string(40 - description.size(), ' ') : description;
  return "\r\n" + left + "\xB3" + right(fileDays, 4) + " " + right(fileHours, 2) + "\xB3" + right(regDays, 4) + " " +
         right(regHours, 2) + "\xB3" + right(size, 7) + "\xB3" + label;
}

constexpr int64_t Day = 86400;
constexpr int64_t Hour = 3600;

// A host with a complete configuration: entry 1 C:\FILES\YAPP shown as
// \YAPP\, entry 2 C:\FILES\DOC shown as \DOC\, entries 3 to 10 empty,
// line 11 "30", and INIT.SRV pointing to C:\BBS. Drive C is the folder
// (see HostDir::DriveC): the configuration's lines and the catalogue's
// paths are written with it.
class Host {
 public:
  Host() {
    Config = {"C:\\FILES\\YAPP \\YAPP",
              "c:\\files\\doc \\doc",
              "*",
              "*",
              "*",
              "*",
              "*",
              "*",
              "*",
              "*",
              "30",
              "riservata",
              "BBS di prova",
              "C:\\BBS"};
    Dir.Write("BBS/INIT.SRV", testsupport::InitSrv(Dir.DriveC("C:\\BBS\\"), "1"));
    Dir.Write("BBS/YAPPLBL.SYS", "");
    Dir.MakeDir("FILES/YAPP");
    Dir.MakeDir("FILES/DOC");
    Env.Values["NOVAL"] = "C:\\NOVAL\\";
    Env.Values["DOSDRIVE_C"] = Dir.Path();
  }

  // NOVAL24.CFG from Config; WriteConfig writes it in NOVAL.
  std::string ConfigText() const {
    std::string text;
    for (const std::string& line : Config) text += Dir.DriveC(line) + "\r\n";
    return text;
  }
  void WriteConfig() const { Dir.Write("NOVAL/NOVAL24.CFG", ConfigText()); }

  // A file of the given size, dated at mtime.
  void File(const std::string& relative, size_t size, int64_t mtime) const {
    Dir.Write(relative, std::string(size, 'x'));
    Dir.SetModified(relative, mtime);
  }

  void Catalogue(const std::vector<std::string>& records) const {
    std::string bytes;
    for (std::string r : records) {
      if (r.size() >= 80) {
        std::string field = r.substr(0, 80);
        std::string path = Dir.DriveC(field.substr(0, field.find('\0')));
        if (path.size() > 80) throw std::length_error("a catalogue path longer than its field: " + path);
        testsupport::PutText(r, 0, 80, path);
      }
      bytes += r;
    }
    Dir.Write("BBS/YAPPLBL.SYS", bytes);
  }

  testsupport::RunResult Run(const std::vector<std::string>& args, const std::string& argument0 = "NOVAL.EXE") {
    WriteConfig();
    return testsupport::RunInProcess(lister::Run, Dir.Path(), args, Clock, HostEnv(), argument0);
  }
  // Env, its values' drive C the folder.
  testsupport::FakeEnvironment HostEnv() const {
    testsupport::FakeEnvironment env = Env;
    for (auto& [name, value] : env.Values) value = Dir.DriveC(value);
    return env;
  }
  // A listing run with the day count as the user's word.
  testsupport::RunResult List(const std::string& days) { return Run(WithWords({days})); }

  int64_t Now() const { return Clock.Unix; }

  testsupport::HostDir Dir;
  testsupport::FixedClock Clock;
  testsupport::FakeEnvironment Env;
  std::vector<std::string> Config;
};

}  // namespace novaltest
