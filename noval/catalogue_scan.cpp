// SPDX-License-Identifier: MIT
#include "noval/catalogue_scan.h"

#include <cstdio>
#include <cstring>

#include "platform/byte_reader.h"
#include "platform/dos_fs.h"
#include "platform/fixed_text.h"

namespace lister {

namespace {

constexpr uint32_t SecondsPerDay = 86400;
constexpr uint32_t SecondsPerHour = 3600;

// The catalogue is read 256 records (32 KiB) at a time: few system calls
// for a catalogue of tens of thousands of records, and the same pages of
// memory for all of them. Twice that saves a fraction of a millisecond on
// 50,000 records and costs 32 KiB more private memory per run.
constexpr size_t CatalogueBlockSize = 256 * CatalogueRecordSize;

class RecordReader {
 public:
  // A read error ends the catalogue like its end.
  explicit RecordReader(platform::File& file) : Bytes(file, Block, sizeof Block, platform::OnReadError::EndOfFile) {}
  // The next 128 bytes, the missing ones as zeros, as a read of one record
  // gives them. False when this read met the end of the file, so that
  // this record is the last one.
  bool Next(unsigned char* record) {
    size_t n = Bytes.Read(record, CatalogueRecordSize);
    std::memset(record + n, 0, CatalogueRecordSize - n);
    return n == CatalogueRecordSize;
  }

 private:
  unsigned char Block[CatalogueBlockSize];
  platform::ByteReader Bytes;
};

struct AgeCells {
  char Days[MaxCellText];
  char Hours[MaxCellText];
};

void BeyondMaxDays(AgeCells& cells) {
  std::memcpy(cells.Days, "____", 5);
  std::memcpy(cells.Hours, "__", 3);
}

// The registration age, without sign: a time after now is a very large age.
AgeCells RegistrationAge(uint32_t now, uint32_t registeredAt, int32_t maxDays) {
  AgeCells cells;
  uint32_t age = now - registeredAt;
  uint32_t days = age / SecondsPerDay;
  if (days > static_cast<uint32_t>(maxDays)) {
    BeyondMaxDays(cells);
  } else {
    std::snprintf(cells.Days, sizeof cells.Days, "%lu", static_cast<unsigned long>(days));
    std::snprintf(cells.Hours, sizeof cells.Hours, "%lu",
                  static_cast<unsigned long>((age - days * SecondsPerDay) / SecondsPerHour));
  }
  return cells;
}

// The file age, signed: a file dated after now shows negative numbers.
AgeCells FileAge(uint32_t now, uint32_t fileTime, int32_t maxDays) {
  AgeCells cells;
  int32_t age = static_cast<int32_t>(now - fileTime);
  int32_t days = age / static_cast<int32_t>(SecondsPerDay);
  if (days > maxDays) {
    BeyondMaxDays(cells);
  } else {
    std::snprintf(cells.Days, sizeof cells.Days, "%ld", static_cast<long>(days));
    std::snprintf(
        cells.Hours, sizeof cells.Hours, "%ld",
        static_cast<long>((age - days * static_cast<int32_t>(SecondsPerDay)) / static_cast<int32_t>(SecondsPerHour)));
  }
  return cells;
}

// Appends one row; every field is written whole and padded to its width.
void AddRow(RowTable& table, std::string_view directory, std::string_view name, const AgeCells& fileAge,
            const AgeCells& registrationAge, uint64_t size, std::string_view description) {
  char sizeText[24];
  std::snprintf(sizeText, sizeof sizeText, "%llu", static_cast<unsigned long long>(size));
  ListingRow& row = table.Rows[table.Count];
  row.Offset = static_cast<uint32_t>(table.Used);
  char* text = table.Text + table.Used;
  size_t length = 0;
  auto put = [&](RowFieldIndex field, std::string_view value, size_t width) {
    if (field != RowDirectory) text[length++] = ' ';
    row.Fields[field] = RowField{static_cast<uint16_t>(length), static_cast<uint16_t>(value.size())};
    std::memcpy(text + length, value.data(), value.size());
    length += value.size();
    for (size_t n = value.size(); n < width; ++n) text[length++] = ' ';
  };
  put(RowDirectory, directory, 80);
  put(RowName, name, 13);
  put(RowFileDays, fileAge.Days, 4);
  put(RowFileHours, fileAge.Hours, 2);
  put(RowRegDays, registrationAge.Days, 4);
  put(RowRegHours, registrationAge.Hours, 2);
  put(RowSize, sizeText, 7);
  put(RowDescription, description, DescriptionSize);
  row.Fields[RowDescription].Length = DescriptionSize;  // the padding belongs to it
  row.Length = static_cast<uint16_t>(length);
  table.Used += length;
  ++table.Count;
}

}  // namespace

CatalogueRecord DecodeCatalogueRecord(const unsigned char* bytes) {
  CatalogueRecord record;
  // The path ends at the field's end even without a NUL byte.
  std::string_view pathField = platform::TextUpToNul(bytes, FilePathSize);
  record.FilePath = NextWord(pathField);
  record.Description = platform::TextUpToNul(bytes + DescriptionOffset, DescriptionSize);
  const unsigned char* time = bytes + RegisteredAtOffset;
  record.RegisteredAt = static_cast<uint32_t>(time[0]) | static_cast<uint32_t>(time[1]) << 8 |
                        static_cast<uint32_t>(time[2]) << 16 | static_cast<uint32_t>(time[3]) << 24;
  return record;
}

const DirMapEntry* FindDirMapEntry(const ListerConfig& config, std::string_view absolutePath) {
  // Both texts are absolute forms, so a directory that contains the path
  // begins it; a match further in would be another directory of that name.
  for (const DirMapEntry& entry : config.DirMap)
    if (!IsEmptyEntry(entry) && absolutePath.substr(0, entry.LocalDir.Length) == entry.LocalDir.View()) return &entry;
  return nullptr;
}

bool ScanCatalogue(platform::Services& services, const ListerConfig& config, RowTable& table, uint64_t& totalBytes) {
  table.Count = 0;
  table.Used = 0;
  totalBytes = 0;
  platform::File file;
  if (services.Files.OpenRead(config.CatalogueFile.View(), file) != 0) return false;
  uint32_t now = static_cast<uint32_t>(services.Time.UnixNow());
  RecordReader reader(file);
  unsigned char bytes[CatalogueRecordSize];
  bool more = true;
  while (more && table.Count < MaxRows) {
    more = reader.Next(bytes);
    CatalogueRecord record = DecodeCatalogueRecord(bytes);
    if ((now - record.RegisteredAt) / SecondsPerDay > static_cast<uint32_t>(config.DayCount)) continue;

    char path[FilePathSize + 1];
    for (size_t i = 0; i < record.FilePath.size(); ++i) path[i] = platform::UpperAscii(record.FilePath[i]);
    std::string_view filePath(path, record.FilePath.size());
    char absolute[platform::MaxHostPath];
    if (!services.Files.MakeAbsolute(filePath, absolute, sizeof absolute)) continue;
    // The directory test is pure text, so it goes before the existence
    // test: files outside the mapped directories cost no lookup.
    std::string_view fullPath(absolute);
    if (FindDirMapEntry(config, fullPath) == nullptr) continue;

    // Looked for as the catalogue writes it: the same file as the path in
    // capitals, whose capitals would make each folder above it that has
    // small letters a search without regard to case.
    platform::DosEntry entry;
    if (!services.Files.FindEntry(record.FilePath, entry)) continue;
    std::string_view name(entry.Name);
    if (name == config.ExcludedName.View()) continue;
    now = static_cast<uint32_t>(services.Time.UnixNow());

    platform::DosPathParts parts = platform::SplitDosPath(fullPath);
    std::string_view directory = fullPath.substr(0, parts.Drive.size() + parts.Directory.size());
    AddRow(table, directory, name, FileAge(now, static_cast<uint32_t>(entry.WriteTime), config.MaxDays),
           RegistrationAge(now, record.RegisteredAt, config.MaxDays), entry.Size, record.Description);
    totalBytes += entry.Size;
  }
  return true;
}

}  // namespace lister
