// SPDX-License-Identifier: MIT
// The part of the DOS view of the file system that is the same on every
// system.
#include "platform/dos_fs.h"

#include "platform/real_services.h"

namespace platform {

void DosFileSystem::KeepOwnCurrentDirectory() {
  // Straight into its place, with no path buffer on the caller's stack
  // (statrun's resident size while its child runs: a row of bench/run).
  CurrentIsTheProcesses = true;
  CurrentDirError = ReadCurrentDirectory(ChosenFolders.FirstSpace(), MaxHostPath);
  if (CurrentDirError != 0) ChosenFolders.FirstSpace()[0] = '\0';
  ChosenFolders.KeepFirst();
  ChosenFolders.SecondSpace()[0] = '\0';
}

const char* DosFileSystem::CurrentDirectory() const {
  if (CurrentDirError != 0) throw FatalIoError{CurrentDirError};
  return ChosenFolders.First();
}

CurrentDrive DosFileSystem::CurrentDriveOf(std::string_view currentDir) const {
  if (currentDir.data() != ChosenFolders.First()) return FindCurrentDrive(currentDir, *this);
  if (!CurrentDriveFound) {
    CurrentDriveKept = FindCurrentDrive(currentDir, *this);
    CurrentDriveFound = true;
  }
  return CurrentDriveKept;
}

int DosFileSystem::OpenText(std::string_view dosPath, File& file) {
  int error = OpenRead(dosPath, file);
  if (error == 0) file.Unread = MaxTextFileBytes;
  return error;
}

}  // namespace platform
