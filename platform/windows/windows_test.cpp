// SPDX-License-Identifier: MIT
// What only the Windows platform does: real drive letters in the absolute
// form, names in the OEM code page through the wide API, and Windows errors
// as the numbers of the Linux build.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_fs.h"
#include "platform/windows/windows_io.h"
#include "tests/support.h"

namespace {

using testsupport::FakeEnvironment;
using testsupport::HostDir;

std::string AbsoluteIn(const char* currentDir, std::string_view dosPath) {
  platform::DosFileSystem files(currentDir, FakeEnvironment{{"DOSDRIVE_C", "/srv/never"}});
  char out[platform::MaxHostPath];
  if (!files.MakeAbsolute(dosPath, out, sizeof out)) return "<too long>";
  return out;
}

// The absolute form carries the real drive; DOSDRIVE_X plays no part.
TEST(WindowsPaths, TheAbsoluteFormCarriesItsDrive) {
  EXPECT_EQ(AbsoluteIn("C:\\Telda", "files\\yapp"), "C:\\TELDA\\FILES\\YAPP");
  EXPECT_EQ(AbsoluteIn("C:\\Telda", "\\FILES\\YAPP\\"), "C:\\FILES\\YAPP");
  EXPECT_EQ(AbsoluteIn("C:\\Telda", "d:\\bbs\\..\\inf.sys"), "D:\\INF.SYS");
  EXPECT_EQ(AbsoluteIn("C:\\Telda", "c:noval"), "C:\\TELDA\\NOVAL");
  EXPECT_EQ(AbsoluteIn("D:\\", ".."), "D:\\");
  EXPECT_EQ(AbsoluteIn("\\\\Server\\Share\\Telda", "PG\\LE"), "\\\\SERVER\\SHARE\\TELDA\\PG\\LE");
}

// Paths longer than the old limit of 260 characters reach their files.
TEST(WindowsPaths, PathsPastTwoHundredSixtyCharactersWork) {
  HostDir host;
  std::string deep;
  for (int i = 0; i < 6; ++i) deep += std::string(60, static_cast<char>('A' + i)) + "\\";
  platform::DosFileSystem files(host.Path(), testsupport::NoVariables());
  std::string dir;
  for (size_t slash = deep.find('\\'); slash != std::string::npos; slash = deep.find('\\', slash + 1))
    ASSERT_EQ(files.MakeDirectory(deep.substr(0, slash)), 0) << slash;
  std::string name = deep + "N0CALL.GR";
  ASSERT_GT(host.Path().size() + 1 + name.size(), 260u);
  ASSERT_EQ(files.ReplaceContents(name, "~N0CALL.TMP", "deep", 4), 0);
  platform::File in;
  ASSERT_EQ(files.OpenRead(name, in), 0);
  char buffer[8];
  size_t got = 0;
  EXPECT_EQ(in.Read(buffer, sizeof buffer, got), 0);
  EXPECT_EQ(std::string(buffer, got), "deep");
  platform::DosEntry entry;
  EXPECT_TRUE(files.FindEntry(name, entry));
}

std::vector<std::string> Search(platform::DosFileSystem& files, std::string_view pattern) {
  std::vector<std::string> found;
  auto collect = [&found](const platform::DosEntry& e) {
    found.push_back(e.Name);
    return true;
  };
  EXPECT_EQ(files.SearchDirectory("PG\\LE", pattern, collect), 0);
  std::sort(found.begin(), found.end());
  return found;
}

// Names are the host's OEM bytes; a name that the code page cannot write
// is none that a DOS text could name, and is not listed. The search is the
// project's own: the system's wildcards are not DOS's.
TEST(WindowsNames, NamesAreOemBytesAndSearchesMatchAsDos) {
  HostDir host;
  const std::string oem =
      "\x8E"
      "BC.GR";  // the code page's own letter
  host.Write("PG/LE/" + oem, "x");
  host.Write("PG/LE/B.G", "x");
  host.Write("PG/LE/ABC", "x");
  host.MakeDir("PG/LE/SUB.GR");
  std::ofstream(std::filesystem::path(host / "PG/LE") / std::filesystem::path(L"\u4E2D.GR")) << "x";
  platform::DosFileSystem files(host.Path(), testsupport::NoVariables());

  EXPECT_EQ(Search(files, "*.GR"), std::vector<std::string>{oem});
  EXPECT_EQ(Search(files, "*.G?"), (std::vector<std::string>{"B.G", oem}));
  EXPECT_EQ(Search(files, "*."), std::vector<std::string>{"ABC"});
  platform::File file;
  EXPECT_EQ(files.OpenRead("pg\\le\\" + oem, file), 0);
}

TEST(WindowsErrors, MapToTheNumbersOfTheLinuxBuild) {
  struct Case {
    DWORD windows;
    int linux;
  } cases[] = {
      {ERROR_DISK_FULL, 28},         {ERROR_HANDLE_DISK_FULL, 28}, {ERROR_BROKEN_PIPE, 32},
      {ERROR_NO_DATA, 32},           {ERROR_INVALID_HANDLE, 9},    {ERROR_FILE_NOT_FOUND, 2},
      {ERROR_PATH_NOT_FOUND, 2},     {ERROR_ACCESS_DENIED, 13},    {ERROR_FILENAME_EXCED_RANGE, 36},
      {ERROR_NOT_ENOUGH_MEMORY, 12}, {ERROR_WRITE_PROTECT, 30},    {ERROR_SUCCESS, 0},
      {ERROR_GEN_FAILURE, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::LinuxErrorFromWindows(c.windows), c.linux) << c.windows;
}

TEST(WindowsErrors, AProgramThatCannotStartGetsItsDosCode) {
  struct Case {
    DWORD windows;
    bool directoryMissing;
    int dos;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, false, 2},      {ERROR_FILE_NOT_FOUND, true, 3},     {ERROR_PATH_NOT_FOUND, false, 3},
      {ERROR_ACCESS_DENIED, false, 5},       {ERROR_NOT_ENOUGH_MEMORY, false, 8}, {ERROR_BAD_EXE_FORMAT, false, 11},
      {ERROR_TOO_MANY_OPEN_FILES, false, 4}, {ERROR_GEN_FAILURE, false, 31},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::DosErrorFromSystem(static_cast<int>(c.windows), c.directoryMissing), c.dos) << c.windows;
}

// The save lock is one byte of the lock file per offset: holders of other
// bytes do not wait, a holder of the same byte waits in the system until
// it is let go or the bound is over.
TEST(DirectoryLock, LocksOneByteOfTheLockFile) {
  HostDir host;
  host.MakeDir("pg/le");
  platform::DosFileSystem files(host.Path(), FakeEnvironment());
  auto first = std::make_unique<platform::DirectoryLock>();
  ASSERT_EQ(first->Acquire(files, "PG\\LE", 5, 0), 0);
  platform::DirectoryLock other;
  EXPECT_EQ(other.Acquire(files, "PG\\LE", 6, 0), 0);

  platform::DirectoryLock same;
  EXPECT_EQ(same.Acquire(files, "PG\\LE", 5, 0), 11);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(same.Acquire(files, "pg\\le", 5, 300), 11);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));

  // Let go while the other waits: it has the byte at once, not at the bound.
  std::thread release([&first] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    first.reset();
  });
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(same.Acquire(files, "PG\\LE", 5, 10000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
  release.join();
  EXPECT_EQ(host.List("pg/le"), std::vector<std::string>{"LOCK.LCK"});

  // A lock file that is no regular file is never locked.
  host.MakeDir("pg/other/LOCK.LCK");
  platform::DirectoryLock refused;
  EXPECT_NE(refused.Acquire(files, "PG\\OTHER", 0, 1000), 0);
}

}  // namespace
