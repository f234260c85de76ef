// SPDX-License-Identifier: MIT
#include "noval/lister_report.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace lister {

namespace {

using platform::TextStream;

// Code-page-437 box characters.
#define BAR "\xB3"
#define BLOCK "\xDB"

void WriteRule(TextStream& out) {
  char rule[80];
  std::memset(rule, '\xC4', sizeof rule);
  out.Write(rule, sizeof rule);
}

// A text padded with blanks to width, on the right or on the left; a longer
// text is written whole.
void WritePadded(TextStream& out, std::string_view text, size_t width, bool rightAligned) {
  static const char blanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  size_t pad = text.size() < width ? width - text.size() : 0;
  if (!rightAligned) out.Write(text);
  out.Write(blanks, pad);  // every width here is below 16
  if (rightAligned) out.Write(text);
}

void PrintRow(TextStream& out, const RowTable& table, const ListingRow& row) {
  std::string_view name = table.Field(row, RowName);
  char lower[256];
  for (size_t i = 0; i < name.size(); ++i) lower[i] = platform::LowerAscii(name[i]);
  out.Write("\n");
  WritePadded(out, std::string_view(lower, name.size()), 12, false);
  out.Write(BAR);
  WritePadded(out, table.Field(row, RowFileDays), 4, true);
  out.Write(" ");
  WritePadded(out, table.Field(row, RowFileHours), 2, true);
  out.Write(BAR);
  WritePadded(out, table.Field(row, RowRegDays), 4, true);
  out.Write(" ");
  WritePadded(out, table.Field(row, RowRegHours), 2, true);
  out.Write(BAR);
  WritePadded(out, table.Field(row, RowSize), 7, true);
  out.Write(BAR);
  // The description is taken from where the row put it, right after the
  // size, however long the fields before it are.
  out.Write(table.Field(row, RowDescription));
}

}  // namespace

std::string_view MapToHostPath(const ListerConfig& config, std::string_view directory, char* out) {
  const DirMapEntry* entry = FindDirMapEntry(config, directory);
  if (entry == nullptr) {
    std::memcpy(out, directory.data(), directory.size());
    return std::string_view(out, directory.size());
  }
  // The host path is shown whole, however long.
  std::string_view rest = directory.substr(entry->LocalDir.Length);
  std::memcpy(out, entry->HostPath.Chars, entry->HostPath.Length);
  std::memcpy(out + entry->HostPath.Length, rest.data(), rest.size());
  return std::string_view(out, entry->HostPath.Length + rest.size());
}

void PrintListing(platform::Services& services, TextStream& out, const ListerConfig& config, RowTable& table) {
  int64_t start = services.Time.UnixNow();
  out.Print("\n\n " BLOCK " Ricerca Programmi registrati entro %ld giorno/i" BLOCK "\n",
            static_cast<long>(config.DayCount));
  out.Write("\n Directory  " BAR "  DOS  " BAR "  YAPP " BAR "Dimenz." BAR
            "Label\n"
            "Nome files  " BAR "DayHour" BAR "DayHour" BAR " Bytes " BAR "Descrizione");

  uint64_t totalBytes = 0;
  if (!ScanCatalogue(services, config, table, totalBytes)) {
    // The catalogue was there at start-up and is gone now.
    out.Print("\n Errore %.*s non trovato\n", static_cast<int>(config.CataloguePath.Length),
              config.CataloguePath.Chars);
    return;
  }

  if (table.Count > 0) {
    uint16_t order[MaxRows];
    for (int i = 0; i < table.Count; ++i) order[i] = static_cast<uint16_t>(i);
    // A plain byte comparison of the whole row texts: grouped by directory
    // (padded to 80), then by name.
    std::sort(order, order + table.Count,
              [&table](uint16_t a, uint16_t b) { return table.RowText(table.Rows[a]) < table.RowText(table.Rows[b]); });
    char shown[ShownDirectorySize];
    char lastHeading[ShownDirectorySize];
    size_t lastLength = 0;
    for (int i = 0; i < table.Count; ++i) {
      const ListingRow& row = table.Rows[order[i]];
      std::string_view directory = MapToHostPath(config, table.Field(row, RowDirectory), shown);
      if (i == 0 || directory != std::string_view(lastHeading, lastLength)) {
        out.Write("\n");
        WriteRule(out);
        out.Write(BLOCK " ");
        out.Write(directory);
        std::memcpy(lastHeading, directory.data(), directory.size());
        lastLength = directory.size();
      }
      PrintRow(out, table, row);
    }
  }

  out.Write("\n");
  WriteRule(out);
  uint64_t megabytes = totalBytes / 1024000;
  uint64_t kilobytes = (totalBytes - megabytes * 1024000) / 1024;
  out.Print("\nTrovati %d programmi(Max 100), per un totale di %llu Bytes(%llu Mb %llu Kb)\n", table.Count,
            static_cast<unsigned long long>(totalBytes), static_cast<unsigned long long>(megabytes),
            static_cast<unsigned long long>(kilobytes));
  out.Print("Tempo di elaborazione del Computer: %lld secondi\n",
            static_cast<long long>(services.Time.UnixNow() - start));
  PrintTitleLine(out);
}

int Run(platform::Services& services, ListerRun& run) {
  TextStream out(services.Out);
  ListerConfig& config = run.Config;
  if (!LoadListerConfig(services, out, config, run.Sources)) return 0;
  if (services.Args.Count() <= platform::FirstUserWord) {  // the user typed nothing
    ShowHelpText(services, out, config);
    return 0;
  }
  MakeDirMapAbsolute(services.Files, config);
  ChooseDayCount(config, services.Args.Arg(platform::FirstUserWord));
  PrintListing(services, out, config, run.Table);
  return 0;
}

int Run(platform::Services& services) {
  // Made without zeroing its arrays, so that only what the run fills is touched.
  std::unique_ptr<ListerRun> run(new ListerRun);
  return Run(services, *run);
}

}  // namespace lister
