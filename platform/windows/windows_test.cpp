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
#include "platform/real_services.h"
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

// Every OEM code page converts, UTF-8 (65001) included, which takes
// neither the no-best-fit flag nor the used-default flag: a character that
// a code page cannot write becomes its replacement, never a look-alike (no
// quote or backslash that was not there), and the text is known inexact.
TEST(WindowsNames, ConversionsHoldForEveryOemCodePage) {
  struct Case {
    unsigned codePage;
    std::wstring wide;
    std::string bytes;
    bool exact;
  } cases[] = {
      {437, L"Ji\u0159\u00ed", "Ji?\xA1", false},
      {437, L"\uFF02x\uFF3C", "?x?", false},
      {437, L"\u00c4BC.GR",
       "\x8E"
       "BC.GR",
       true},
      {852, L"Ji\u0159\u00ed", "Ji\xFD\xA1", true},
      {65001, L"Ji\u0159\u00ed", "Ji\xC5\x99\xC3\xAD", true},
      {65001, L"\U0001F4E1", "\xF0\x9F\x93\xA1", true},
      {65001, std::wstring(L"a") + wchar_t(0xD800) + L"b",
       "a\xEF\xBF\xBD"
       "b",
       false},
  };
  for (const Case& c : cases) {
    char out[64];
    size_t length;
    bool exact;
    ASSERT_TRUE(platform::WideToCodePage(c.codePage, c.wide.c_str(), -1, out, sizeof out, length, exact)) << c.bytes;
    EXPECT_EQ(std::string(out, length), c.bytes) << c.codePage;
    EXPECT_EQ(exact, c.exact) << c.bytes;
    wchar_t back[64];
    if (c.exact) {
      ASSERT_TRUE(platform::CodePageToWide(c.codePage, c.bytes, back, 64)) << c.bytes;
      EXPECT_EQ(std::wstring(back), c.wide) << c.bytes;
    }
  }
  wchar_t back[8];
  EXPECT_FALSE(platform::CodePageToWide(65001, "\xFF", back, 8));  // no UTF-8
  // A text that does not fit is no text.
  char small[4];
  size_t length;
  bool exact;
  EXPECT_FALSE(platform::WideToCodePage(65001, L"\u0159\u0159\u0159", -1, small, sizeof small, length, exact));
}

// Only a symbolic link or a mount point (a junction) is a link; a cloud
// placeholder, a deduplicated or a compressed file is the file itself.
// Wine 8 makes no reparse point, so only real Windows shows the entries.
TEST(WindowsNames, AReparsePointIsALinkByItsTag) {
  struct Case {
    DWORD attributes;
    DWORD tag;
    bool link;
  } cases[] = {
      {FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK, true},
      {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_MOUNT_POINT, true},
      {FILE_ATTRIBUTE_REPARSE_POINT, 0x80000013 /* deduplicated */, false},
      {FILE_ATTRIBUTE_REPARSE_POINT, 0x80000017 /* compressed (WOF) */, false},
      {FILE_ATTRIBUTE_REPARSE_POINT, 0x9000001A /* cloud placeholder */, false},
      {FILE_ATTRIBUTE_NORMAL, IO_REPARSE_TAG_SYMLINK, false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::IsLinkEntry(c.attributes, c.tag), c.link) << std::hex << c.tag;
}

std::wstring WideOf(const std::string& oem) {
  wchar_t wide[platform::MaxWidePath];
  EXPECT_TRUE(platform::OemToWide(oem, wide, platform::MaxWidePath));
  return wide;
}

// A host folder whose name the OEM code page cannot write (code page 437
// has no "ř"): the programs show the code page's replacement where they
// show the folder, and reach its files through its wide name, as the
// current directory and as a variable's value.
TEST(WindowsNames, AHostFolderWithLettersOutsideTheCodePageWorks) {
  if (GetOEMCP() != 437) GTEST_SKIP() << "the letters are chosen for code page 437";
  HostDir base;
  std::filesystem::path folder = std::filesystem::path(WideOf(base.Path())) / L"Ji\u0159\u00ed";
  std::filesystem::create_directories(folder / L"PG" / L"LE");
  std::ofstream(folder / L"PG" / L"LE" / L"N0CALL.GR") << "topics";
  std::string shown = base.Path() + "\\Ji?\xA1";

  wchar_t kept[platform::MaxWidePath];
  GetCurrentDirectoryW(platform::MaxWidePath, kept);
  ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
  {
    platform::DosFileSystem files(testsupport::NoVariables());
    char absolute[platform::MaxHostPath];
    ASSERT_TRUE(files.MakeAbsolute("pg\\le", absolute, sizeof absolute));
    std::string upper = shown;
    for (char& c : upper) c = platform::UpperAscii(c);
    EXPECT_EQ(std::string(absolute), upper + "\\PG\\LE");
    platform::File file;
    EXPECT_EQ(files.OpenRead("PG\\LE\\N0CALL.GR", file), 0);
    EXPECT_EQ(files.ReplaceContents("PG\\LE\\OK1ABC.GR", "~OK1ABC.TMP", "saved", 5), 0);
    std::vector<std::string> found;
    EXPECT_EQ(files.SearchDirectory("PG\\LE", "*.GR",
                                    [&found](const platform::DosEntry& e) {
                                      found.push_back(e.Name);
                                      return true;
                                    }),
              0);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"N0CALL.GR", "OK1ABC.GR"}));
    platform::DosEntry entry;
    EXPECT_TRUE(files.FindEntry("..\\Ji?\xA1\\PG\\LE\\OK1ABC.GR", entry));
    EXPECT_TRUE(files.CanEnterDirectory(".."));
  }
  SetCurrentDirectoryW(kept);
  EXPECT_TRUE(std::filesystem::exists(folder / L"PG" / L"LE" / L"OK1ABC.GR"));

  // A variable's value, from another current directory.
  ASSERT_TRUE(SetEnvironmentVariableW(L"TELDA_TEST_FOLDER", (folder / L"PG").c_str()));
  platform::RealEnvironment env;
  const char* value = env.Get("TELDA_TEST_FOLDER");
  SetEnvironmentVariableW(L"TELDA_TEST_FOLDER", nullptr);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(value), shown + "\\PG");
  platform::DosFileSystem files(base.Path(), testsupport::NoVariables());
  platform::File file;
  EXPECT_EQ(files.OpenRead(std::string(value) + "\\LE\\N0CALL.GR", file), 0);
}

// A program started in such a folder answers as in any other.
TEST(WindowsNames, AProgramRunsInAHostFolderWithLettersOutsideTheCodePage) {
  HostDir plain;
  std::filesystem::path folder = std::filesystem::path(WideOf(plain.Path())) / L"Ji\u0159\u00ed";
  for (const std::filesystem::path& host : {std::filesystem::path(WideOf(plain.Path())), folder}) {
    std::filesystem::create_directories(host / L"PG");
    std::ofstream(host / L"INIT.SRV", std::ios::binary) << testsupport::InitSrv("C:\\BBS\\", "0");
  }
  testsupport::ProcessOptions options;
  options.Args = {"N0CALL", "1", "2", "3", "?"};
  options.Cwd = plain.Path();
  testsupport::RunResult expected = testsupport::RunProcess(testsupport::ProgramPath("temax"), options);
  options.WideCwd = folder.wstring();
  testsupport::RunResult result = testsupport::RunProcess(testsupport::ProgramPath("temax"), options);
  EXPECT_EQ(result.Out, expected.Out);
  EXPECT_EQ(result.Err, "");
  EXPECT_EQ(result.ExitCode, 0);
  options.Args = {"N0CALL", "1", "2", "3", "/OK", "A"};
  result = testsupport::RunProcess(testsupport::ProgramPath("temax"), options);
  EXPECT_EQ(result.Out.rfind("/OK: A (", 0), 0u) << result.Out;
  EXPECT_TRUE(std::filesystem::exists(folder / L"PG" / L"LE" / L"N0CALL.GR"));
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
