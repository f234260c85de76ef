// SPDX-License-Identifier: MIT
// The host's user database INF.SYS: 360-byte records without header, read
// in file order, and the conversions of their raw fields into text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos_fs.h"
#include "platform/fixed_text.h"

namespace userinfo {

constexpr size_t UserRecordSize = 360;

// One INF.SYS record as decoded from its fixed offsets. Text fields keep
// their raw bytes, NUL bytes and what follows them included; FieldText
// gives the text.
struct UserRecord {
  char Callsign[8];
  char ViaPath[64];
  int32_t LastListNumber;
  int32_t ConnectionCount;
  int32_t LastConnection;
  int32_t LastNewTime;
  uint16_t Flags;
  uint16_t MessageBase;
  uint8_t Paging;
  uint8_t Language;
  int32_t LangNewDate;
  uint16_t DownloadLimit;
  uint8_t ThemeNumber;
  char Surname[18];
  char FirstName[13];
  char Address[61];
  char City[31];
  char HomePhone[13];
  char WorkPhone[13];
  char HomeBbs[41];
  char Locator[7];
  char PrivateDirectory[13];
  char MessageFilter[7];
  char ModemPassword[13];
  char Postcode[9];
};

// Decodes the 360 bytes of one record (little-endian integers).
void DecodeUserRecord(const unsigned char* bytes, UserRecord& record);

// A field of the record as text: its bytes up to the first NUL, or all of
// them when there is none.
template <size_t Width>
std::string_view FieldText(const char (&field)[Width]) {
  return platform::TextUpToNul(field, Width);
}

// The flag word as 16 characters, bit 15 first: "*" for a set bit, "."
// for a clear one.
struct FlagText {
  char Chars[16];
  std::string_view View() const { return std::string_view(Chars, sizeof Chars); }
};
FlagText FlagPattern(uint16_t flags);

// Sequential reading of INF.SYS from record 0, through a caller's buffer so
// that one system call brings in many records. Read gives exactly what
// reading one record per call would give: each whole record that the file
// still holds, and a failure at the first one that is missing, short or
// unreadable.
class UserFile {
 public:
  // block: the read buffer; its size is used in whole records (at least one).
  UserFile(unsigned char* block, size_t blockSize);
  UserFile(const UserFile&) = delete;
  UserFile& operator=(const UserFile&) = delete;

  // Opens the file for reading only; false when it cannot be opened.
  bool Open(platform::DosFileSystem& files, std::string_view dosPath);
  // Whole records in the file. A failed size query throws FatalIoError.
  uint64_t Count();
  // The next record's 360 bytes in file order, valid until the next call;
  // nullptr when it cannot be read whole. A scan decodes only the record
  // it looks for.
  const unsigned char* Next();
  // The next record decoded; false when it cannot be read whole.
  bool Read(UserRecord& record);
  // A failed close throws FatalIoError.
  void Close();

 private:
  platform::File Handle;
  unsigned char* Block;
  size_t BlockRecords;
  size_t ReadRecords = 1;  // what the next read asks for, growing to ReadLimit
  size_t ReadLimit = 1;    // BlockRecords, or 1 after a failed read
  uint64_t Records = 0;    // as Count found them
  uint64_t Delivered = 0;  // records handed out by Read
  size_t Filled = 0;       // whole records in the block
  size_t Position = 0;     // next record in the block
  bool Failed = false;     // the last block ended short or in an error
};

}  // namespace userinfo
