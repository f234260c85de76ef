// SPDX-License-Identifier: MIT
// The part of the DOS view of the file system that is the same on every
// system.
#include <cstring>

#include "platform/dos_fs.h"

namespace platform {

const char* DosFileSystem::CurrentDirectory() const {
  if (CurrentDirError != 0) throw FatalIoError{CurrentDirError};
  return ChosenFolders.First();
}

int DosFileSystem::OpenText(std::string_view dosPath, File& file) {
  int error = OpenRead(dosPath, file);
  if (error == 0) file.Unread = MaxTextFileBytes;
  return error;
}

bool DosFileSystem::ReadKeptFile(std::string_view dosPath, const char*& data, size_t& size) {
  KeptFile* kept = nullptr;
  for (KeptFile& slot : Kept)
    if (slot.Valid && dosPath == std::string_view(slot.Path, slot.PathLength)) kept = &slot;
  if (kept == nullptr) {
    File file;
    if (dosPath.size() > sizeof kept->Path || OpenRead(dosPath, file) != 0) return false;
    kept = &Kept[KeptNext];
    kept->Valid = false;
    size_t got = 0;
    // One byte more than is kept tells a file that is too large.
    if (file.Read(kept->Bytes, sizeof kept->Bytes, got) != 0 || got > MaxKeptFile) return false;
    std::memcpy(kept->Path, dosPath.data(), dosPath.size());
    kept->PathLength = static_cast<uint16_t>(dosPath.size());
    kept->Size = got;
    kept->Valid = true;
    KeptNext = (KeptNext + 1) % 2;
  }
  data = kept->Bytes;
  size = kept->Size;
  return true;
}

void DosFileSystem::ForgetKeptFiles() {
  for (KeptFile& kept : Kept) kept.Valid = false;
}

}  // namespace platform
