// SPDX-License-Identifier: MIT
// The part of the DOS view of the file system that is the same on every
// system.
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

}  // namespace platform
