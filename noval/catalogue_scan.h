// SPDX-License-Identifier: MIT
// The scan of the host's file catalogue YAPPLBL.SYS: the entries registered
// within DayCount days whose files exist, are not excluded and lie in a
// mapped directory, one listing row each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "noval/lister_config.h"
#include "platform/dos_path.h"
#include "platform/services.h"

namespace lister {

// A record: the path from byte 0, the description after it, then the
// registration time.
constexpr size_t CatalogueRecordSize = 128;
constexpr size_t FilePathSize = 80;
constexpr size_t DescriptionOffset = FilePathSize;
constexpr size_t DescriptionSize = 40;
constexpr size_t RegisteredAtOffset = DescriptionOffset + DescriptionSize;  // 120, four bytes little-endian

// The fields of one catalogue record that the lister reads.
struct CatalogueRecord {
  std::string_view FilePath;     // the first word of the path field, upper case not yet applied
  std::string_view Description;  // up to 40 bytes, ended by a NUL byte
  uint32_t RegisteredAt;         // seconds since 1.1.1970, without sign
};
// Reads the record by its offsets; the views point into bytes.
CatalogueRecord DecodeCatalogueRecord(const unsigned char* bytes);

// One listing row: the text "%-80s %-13s %-4s %-2s %-4s %-2s %-7ld %-40s"
// of the directory, name, file-age days and hours, registration-age days
// and hours, size and description, with every field written whole. Where
// each field lies is kept with it, so that the report takes the fields from
// where they were put.
enum RowFieldIndex {
  RowDirectory,
  RowName,
  RowFileDays,
  RowFileHours,
  RowRegDays,
  RowRegHours,
  RowSize,
  RowDescription,
  RowFieldCount
};

struct RowField {
  uint16_t Start;
  uint16_t Length;
};

struct ListingRow {
  uint32_t Offset;  // into RowTable::Text
  uint16_t Length;
  RowField Fields[RowFieldCount];
};

constexpr int MaxRows = 100;
// The longest row: a directory of a whole Linux path, a name of 255 bytes,
// age cells of at most 11 characters, a size of 20 digits, the description,
// the blanks between them and the terminator.
constexpr size_t MaxCellText = 12;
constexpr size_t MaxRowSize =
    (platform::MaxHostPath - 1) + 1 + 255 + 1 + 4 * (MaxCellText + 1) + 20 + 1 + DescriptionSize + 1;

// Up to 100 rows, stored one after another so that only the bytes used are
// touched, filled from the first.
struct RowTable {
  int Count = 0;
  size_t Used = 0;
  ListingRow Rows[MaxRows];
  char Text[MaxRows * MaxRowSize];

  std::string_view RowText(const ListingRow& row) const { return std::string_view(Text + row.Offset, row.Length); }
  std::string_view Field(const ListingRow& row, RowFieldIndex field) const {
    return std::string_view(Text + row.Offset + row.Fields[field].Start, row.Fields[field].Length);
  }
};

// Fills table and totalBytes from the catalogue at config.CataloguePath.
// False when the catalogue cannot be opened (nothing is filled then).
bool ScanCatalogue(platform::Services& services, const ListerConfig& config, RowTable& table, uint64_t& totalBytes);

// The first DirMap entry whose LocalDir begins the absolute path, or null.
const DirMapEntry* FindDirMapEntry(const ListerConfig& config, std::string_view absolutePath);

}  // namespace lister
