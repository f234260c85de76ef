// SPDX-License-Identifier: MIT
#include "derarade/user_file.h"

#include <algorithm>
#include <cstring>

namespace userinfo {

namespace {

uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

int32_t S32(const unsigned char* p) {
  uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                  static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(bits);
}

template <size_t Width>
void Bytes(const unsigned char* record, size_t offset, char (&field)[Width]) {
  std::memcpy(field, record + offset, Width);
}

// Where each field of a record begins. Bytes 100 to 119 belong to the
// host and are not used here.
enum FieldOffset : size_t {
  CallsignAt = 0,
  ViaPathAt = 8,
  LastListNumberAt = 72,
  ConnectionCountAt = 76,
  LastConnectionAt = 80,
  LastNewTimeAt = 84,
  FlagsAt = 88,
  MessageBaseAt = 90,
  PagingAt = 92,
  LanguageAt = 93,
  LangNewDateAt = 94,
  DownloadLimitAt = 98,
  ThemeNumberAt = 120,
  SurnameAt = 121,
  FirstNameAt = 139,
  AddressAt = 152,
  CityAt = 213,
  HomePhoneAt = 244,
  WorkPhoneAt = 257,
  HomeBbsAt = 270,
  LocatorAt = 311,
  PrivateDirectoryAt = 318,
  MessageFilterAt = 331,
  ModemPasswordAt = 338,
  PostcodeAt = 351,
};
static_assert(PostcodeAt + sizeof(UserRecord::Postcode) == UserRecordSize, "the fields fill the record");

}  // namespace

void DecodeUserRecord(const unsigned char* b, UserRecord& r) {
  Bytes(b, CallsignAt, r.Callsign);
  Bytes(b, ViaPathAt, r.ViaPath);
  r.LastListNumber = S32(b + LastListNumberAt);
  r.ConnectionCount = S32(b + ConnectionCountAt);
  r.LastConnection = S32(b + LastConnectionAt);
  r.LastNewTime = S32(b + LastNewTimeAt);
  r.Flags = U16(b + FlagsAt);
  r.MessageBase = U16(b + MessageBaseAt);
  r.Paging = b[PagingAt];
  r.Language = b[LanguageAt];
  r.LangNewDate = S32(b + LangNewDateAt);
  r.DownloadLimit = U16(b + DownloadLimitAt);
  r.ThemeNumber = b[ThemeNumberAt];
  Bytes(b, SurnameAt, r.Surname);
  Bytes(b, FirstNameAt, r.FirstName);
  Bytes(b, AddressAt, r.Address);
  Bytes(b, CityAt, r.City);
  Bytes(b, HomePhoneAt, r.HomePhone);
  Bytes(b, WorkPhoneAt, r.WorkPhone);
  Bytes(b, HomeBbsAt, r.HomeBbs);
  Bytes(b, LocatorAt, r.Locator);
  Bytes(b, PrivateDirectoryAt, r.PrivateDirectory);
  Bytes(b, MessageFilterAt, r.MessageFilter);
  Bytes(b, ModemPasswordAt, r.ModemPassword);
  Bytes(b, PostcodeAt, r.Postcode);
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
