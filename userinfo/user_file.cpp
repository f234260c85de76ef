// SPDX-License-Identifier: MIT
#include "userinfo/user_file.h"

#include <algorithm>
#include <cstring>

namespace userinfo {

namespace {

uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

int32_t S32(const unsigned char* p) {
  uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                  static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(bits);
}

template <size_t Width>
void Bytes(const unsigned char* record, size_t offset, char (&field)[Width]) {
  std::memcpy(field, record + offset, Width);
}

}  // namespace

void DecodeUserRecord(const unsigned char* b, UserRecord& r) {
  Bytes(b, 0, r.Callsign);
  Bytes(b, 8, r.ViaPath);
  r.LastListNumber = S32(b + 72);
  r.ConnectionCount = S32(b + 76);
  r.LastConnection = S32(b + 80);
  r.LastNewTime = S32(b + 84);
  r.Flags = U16(b + 88);
  r.MessageBase = U16(b + 90);
  r.Paging = b[92];
  r.Language = b[93];
  r.LangNewDate = S32(b + 94);
  r.DownloadLimit = U16(b + 98);
  // Bytes 100 to 119 belong to the host and are not used here.
  r.ThemeNumber = b[120];
  Bytes(b, 121, r.Surname);
  Bytes(b, 139, r.FirstName);
  Bytes(b, 152, r.Address);
  Bytes(b, 213, r.City);
  Bytes(b, 244, r.HomePhone);
  Bytes(b, 257, r.WorkPhone);
  Bytes(b, 270, r.HomeBbs);
  Bytes(b, 311, r.Locator);
  Bytes(b, 318, r.PrivateDirectory);
  Bytes(b, 331, r.MessageFilter);
  Bytes(b, 338, r.ModemPassword);
  Bytes(b, 351, r.Postcode);
}

std::string_view FixedText(const char* field, size_t width) {
  const void* nul = std::memchr(field, '\0', width);
  size_t length = nul == nullptr ? width : static_cast<size_t>(static_cast<const char*>(nul) - field);
  return std::string_view(field, length);
}

FlagText FlagPattern(uint16_t flags) {
  FlagText text;
  unsigned mask = 0x8000;
  for (char& c : text.Chars) {
    c = (flags & mask) != 0 ? '*' : '.';
    mask >>= 1;
  }
  return text;
}

UserFile::UserFile(unsigned char* block, size_t blockSize) : Block(block), BlockRecords(blockSize / UserRecordSize) {}

bool UserFile::Open(platform::DosFileSystem& files, std::string_view dosPath) {
  Records = Delivered = 0;
  Filled = Position = 0;
  ReadLimit = BlockRecords;
  ReadRecords = std::max(BlockRecords / 4, size_t{1});
  Failed = false;
  // Only read: a database that the host keeps read-only is still viewed.
  return files.OpenRead(dosPath, Handle) == 0;
}

uint64_t UserFile::Count() {
  uint64_t size = 0;
  if (int error = Handle.Size(size)) throw platform::FatalIoError{error};
  Records = size / UserRecordSize;
  return Records;
}

bool UserFile::Read(UserRecord& record) {
  const unsigned char* bytes = Next();
  if (bytes == nullptr) return false;
  DecodeUserRecord(bytes, record);
  return true;
}

const unsigned char* UserFile::Next() {
  if (Position == Filled) {
    if (Failed) return nullptr;
    // Ask for no more than the counted records, so that a file that grew
    // meanwhile is read as far as one record at a time would read it.
    uint64_t left = Records > Delivered ? Records - Delivered : 1;
    size_t wanted = left < ReadRecords ? static_cast<size_t>(left) : ReadRecords;
    // The first reads are short, so that a key near the start touches few
    // pages of the block; a long scan soon reads whole blocks.
    ReadRecords = std::min(ReadRecords * 2, ReadLimit);
    size_t got = 0;
    int error = Handle.Read(Block, wanted * UserRecordSize, got);
    if (error != 0 && wanted > 1) {
      // Some file systems fail a whole read for a bad region in it. From
      // here on one record is read at a time, so that the records before
      // the bad one are still read and the failure is at the same record.
      ReadLimit = ReadRecords = wanted = 1;
      error = Handle.Read(Block, UserRecordSize, got);
    }
    // The whole records before a short end or an error still count, as
    // they would have been read one by one before the failing one.
    if (error != 0 || got < wanted * UserRecordSize) Failed = true;
    Filled = got / UserRecordSize;
    Position = 0;
    if (Filled == 0) return nullptr;
  }
  const unsigned char* bytes = Block + Position * UserRecordSize;
  ++Position;
  ++Delivered;
  return bytes;
}

void UserFile::Close() {
  if (int error = Handle.Close()) throw platform::FatalIoError{error};
}

}  // namespace userinfo
