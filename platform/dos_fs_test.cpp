// SPDX-License-Identifier: MIT
#include "platform/dos_fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>

#include <string>
#include <thread>
#include <vector>

#include "tests/support.h"

namespace {

using testsupport::FakeEnvironment;
using testsupport::HostDir;

std::string Host(platform::DosFileSystem& files, std::string_view dos) {
  char out[platform::MaxHostPath];
  if (!files.ToHostPath(dos, out, sizeof out)) return "<too long>";
  return out;
}

// The absolute forms of both systems, one table with the same answers. The
// current directory is written as DOS names it: on Windows, whose drives
// are real, it is that directory; on Linux drive C is DOSDRIVE_C, short
// or long or a link to the folder that holds the current directory (which
// the system gives with its links followed), N a drive folder inside it,
// D another, E unset. A current directory outside every drive folder is
// Linux's alone.
TEST(DosFileSystem, MakesTheAbsoluteFormsOfDos) {
  const std::string longFolder = "/srv/" + std::string(120, 'h') + "/telda";
  struct Case {
    const char* cwd;  // "X:\\..." on a drive; a Linux path outside them
    std::string path;
    size_t room;  // the form's buffer, terminator included
    std::string form;
  };
  const std::string name73 = std::string(73, 'N');                                 // "C:\\" and ".GR": 79 in all
  const std::string name70 = std::string(70, 'L'), name69 = std::string(69, 'M');  // 149 with "C:\\TELDA\\"
  const Case cases[] = {
      // A drive named, with or without its root.
      {"C:\\TELDA", "C:\\FILES\\YAPP\\", 200, "C:\\FILES\\YAPP"},
      {"C:\\TELDA", "d:\\bbs\\..\\inf.sys", 200, "D:\\INF.SYS"},
      {"C:\\TELDA", "e:\\x", 200, "E:\\X"},
      {"C:\\TELDA", "C:\\..\\..\\X", 200, "C:\\X"},  // ".." stops at the drive's root
      {"C:\\TELDA", "C:\\", 200, "C:\\"},
      // No drive: the current drive's root, or its current directory.
      {"C:\\TELDA", "\\FILES\\.\\YAPP\\", 200, "C:\\FILES\\YAPP"},
      {"C:\\TELDA", "/files//yapp", 200, "C:\\FILES\\YAPP"},
      {"C:\\TELDA", "\\", 200, "C:\\"},
      {"C:\\TELDA", "pg\\le", 200, "C:\\TELDA\\PG\\LE"},
      {"C:\\TELDA", "..\\..\\..\\INF.SYS", 200, "C:\\INF.SYS"},
      {"C:\\", "", 200, "C:\\"},
      // "X:REST": the drive's current directory, the root of any other.
      {"C:\\TELDA", "c:noval", 200, "C:\\TELDA\\NOVAL"},
      {"C:\\TELDA", "C:", 200, "C:\\TELDA"},
      {"C:\\TELDA", "C:..\\NOVAL", 200, "C:\\NOVAL"},
      {"C:\\TELDA", "D:DATA", 200, "D:\\DATA"},
      {"C:\\TELDA", "E:DATA", 200, "E:\\DATA"},
      // In drive N, whose folder lies in drive C's: N is current.
      {"N:\\TELDA", "\\X", 200, "N:\\X"},
      {"N:\\TELDA", "x", 200, "N:\\TELDA\\X"},
      {"N:\\TELDA", "N:X", 200, "N:\\TELDA\\X"},
      {"N:\\TELDA", "C:X", 200, "C:\\X"},
      // Outside every drive folder: no current drive, Linux paths.
      {"/home/bbs", "\\TMP\\.\\A\\..\\B", 200, "\\TMP\\B"},
      {"/home/bbs", "files", 200, "\\HOME\\BBS\\FILES"},
      {"/home/bbs", "C:files", 200, "C:\\FILES"},
      {"/home/bbs", "E:files", 200, "E:\\HOME\\BBS\\FILES"},  // "/" holds every directory
      // The limits count the form, whatever DOSDRIVE_C is.
      {"C:\\TELDA", "\\" + name73 + ".GR", 80, "C:\\" + name73 + ".GR"},
      {"C:\\TELDA", "\\" + name73 + "N.GR", 80, "<too long>"},
      {"C:\\TELDA", name70 + "\\" + name69, 150, "C:\\TELDA\\" + name70 + "\\" + name69},
      {"C:\\TELDA", name70 + "\\" + name69 + "M", 150, "<too long>"},
  };
  // DOSDRIVE_C, and the folder that the current directory is in.
  HostDir host;
  host.MakeDir("real/NET");
  std::vector<std::pair<std::string, std::string>> driveFolders = {{"/srv/telda", "/srv/telda"},
                                                                   {longFolder, longFolder}};
  if (!testsupport::OnWindows && host.MakeLink("link", host / "real"))
    driveFolders.emplace_back(host / "link", std::filesystem::canonical(host / "real").string());
  for (const auto& [driveC, realC] : driveFolders) {
    FakeEnvironment env{{"DOSDRIVE_C", driveC}, {"DOSDRIVE_D", "/srv/d"}, {"DOSDRIVE_N", driveC + "/NET"}};
    for (const Case& c : cases) {
      std::string cwd = c.cwd;
      if (cwd[0] == '/' && testsupport::OnWindows) continue;
      if (!testsupport::OnWindows && cwd[1] == ':') {
        std::string folder = cwd[0] == 'N' ? realC + "/NET" : realC;
        // Appended, not concatenated: GCC 12's optimiser misjudges "/" +
        // substr as an overlapping copy in Release builds.
        if (cwd.size() > 3) folder.append("/").append(cwd, 3);
        cwd = folder;
      }
      platform::DosFileSystem files(cwd, env);
      std::vector<char> out(c.room);
      std::string form = files.MakeAbsolute(c.path, out.data(), out.size()) ? out.data() : "<too long>";
      EXPECT_EQ(form, c.form) << c.path << " in " << c.cwd << " with DOSDRIVE_C " << driveC.size() << " long";
      if (form != "<too long>") {
        EXPECT_LE(form.size(), files.AbsoluteLengthBound(c.path)) << c.path;
      }
    }
  }
}

TEST(DosFileSystem, ResolvesEveryComponentWithoutCase) {
  SKIP_ON_WINDOWS("the lookup without regard to case on a file system that heeds case; Windows' own ignores it");
  HostDir host;
  host.Write("Files/Yapp/games/Doom.zip", "x");
  FakeEnvironment env{{"DOSDRIVE_C", host.Path()}};
  platform::DosFileSystem files("/", env);
  EXPECT_EQ(Host(files, "C:\\FILES\\YAPP\\GAMES\\DOOM.ZIP"), host / "Files/Yapp/games/Doom.zip");
  EXPECT_EQ(Host(files, "c:/files/yapp/games/doom.zip"), host / "Files/Yapp/games/Doom.zip");
  // A missing component and everything after it stay as written.
  EXPECT_EQ(Host(files, "C:\\FILES\\NEW\\X.GR"), host / "Files/NEW/X.GR");
  EXPECT_EQ(Host(files, "C:\\FILES\\YAPP\\NEW.TXT"), host / "Files/Yapp/NEW.TXT");
}

TEST(DosFileSystem, PrefersTheExactNameThenTheFirstInByteOrder) {
  SKIP_ON_WINDOWS("the lookup without regard to case on a file system that heeds case; Windows' own ignores it");
  HostDir host;
  host.Write("dir/readme", "lower");
  host.Write("dir/README", "upper");
  host.Write("dir/ReadMe", "mixed");
  host.Write("dir/Other", "");
  platform::DosFileSystem files(host.Path(), testsupport::NoVariables());
  EXPECT_EQ(Host(files, "DIR\\ReadMe"), host / "dir/ReadMe");
  EXPECT_EQ(Host(files, "DIR\\readme"), host / "dir/readme");
  EXPECT_EQ(Host(files, "DIR\\rEADME"), host / "dir/README");  // "README" < "ReadMe" < "readme"
  EXPECT_EQ(Host(files, "dir/OTHER"), host / "dir/Other");
}

TEST(DosFileSystem, ReadsADirectoryOnlyOnce) {
  SKIP_ON_WINDOWS("the lookup without regard to case on a file system that heeds case; Windows' own ignores it");
  HostDir host;
  host.Write("d/Alpha", "");
  platform::DosFileSystem files(host.Path(), testsupport::NoVariables());
  // The first name is found by asking for its spellings; the second reads
  // the directory.
  EXPECT_EQ(Host(files, "D\\ALPHA"), host / "d/Alpha");
  EXPECT_EQ(Host(files, "D\\OMEGA"), host / "d/OMEGA");
  // Added behind the program's back: the listing read before is used...
  host.Write("d/Beta", "");
  EXPECT_EQ(Host(files, "D\\BETA"), host / "d/BETA");
  // ...while a name in small letters is tried as such.
  host.Write("d/gamma", "");
  EXPECT_EQ(Host(files, "D\\GAMMA"), host / "d/gamma");
  // The program's own changes are seen.
  ASSERT_EQ(files.ReplaceContents("D\\Delta", "~DELTA.TMP", "", 0), 0);
  EXPECT_EQ(Host(files, "D\\DELTA"), host / "d/Delta");
  EXPECT_EQ(Host(files, "D\\BETA"), host / "d/Beta");
}

// A directory with more names in capitals than a run keeps is read again
// for each name: the answers are those of a directory that is kept.
TEST(DosFileSystem, LooksUpInADirectoryTooLargeToKeep) {
  SKIP_ON_WINDOWS("the lookup without regard to case on a file system that heeds case; Windows' own ignores it");
  HostDir host;
  for (int i = 0; i < 3000; ++i) {
    char name[32];
    snprintf(name, sizeof name, "big/Filler%04d.Dat", i);
    host.Write(name, "");
  }
  host.Write("big/readme", "");
  host.Write("big/README", "");
  host.Write("big/ReadMe", "");
  host.Write("big/only", "");
  platform::DosFileSystem files(host.Path(), testsupport::NoVariables());
  for (int round = 0; round < 2; ++round) {  // the second time, the last name is remembered
    EXPECT_EQ(Host(files, "BIG\\FILLER2999.DAT"), host / "big/Filler2999.Dat");
    EXPECT_EQ(Host(files, "BIG\\FILLER2999.DAT"), host / "big/Filler2999.Dat");
    EXPECT_EQ(Host(files, "BIG\\rEADME"), host / "big/README");
    EXPECT_EQ(Host(files, "BIG\\ONLY"), host / "big/only");
    EXPECT_EQ(Host(files, "BIG\\NEW.GR"), host / "big/NEW.GR");
    EXPECT_EQ(Host(files, "BIG\\NEW.GR"), host / "big/NEW.GR");
  }
  // The program's own change is seen although the name was remembered.
  ASSERT_EQ(files.ReplaceContents("BIG\\New.Gr", "~NEW.TMP", "", 0), 0);
  EXPECT_EQ(Host(files, "BIG\\NEW.GR"), host / "big/New.Gr");
  // A small directory read afterwards is still kept and found.
  host.Write("small/Alpha", "");
  EXPECT_EQ(Host(files, "SMALL\\ALPHA"), host / "small/Alpha");
}

// Whichever way a lookup learns a directory (asking for the spellings of
// the first name, reading it for a second, its filter for a directory too
// large to keep, a name of too many spellings for asking), the answer is
// the first spelling in byte order.
TEST(DosFileSystem, EveryWayOfLookingFindsTheFirstSpelling) {
  SKIP_ON_WINDOWS("the lookup without regard to case on a file system that heeds case; Windows' own ignores it");
  HostDir host;
  for (int i = 0; i < 3000; ++i) {
    char name[32];
    snprintf(name, sizeof name, "big/Filler%04d.Dat", i);
    host.Write(name, "");
  }
  const char* const spellings[] = {"aBc.x", "AbC.x", "abc.x", "longername.Txt", "LongerName.txt", "only.txt"};
  for (const char* dir : {"small/", "big/"})
    for (const char* spelling : spellings) host.Write(std::string(dir) + spelling, "");
  platform::DosFileSystem files(host.Path(), testsupport::NoVariables());
  for (std::string dir : {"SMALL", "BIG"}) {
    std::string low = dir == "SMALL" ? "small/" : "big/";
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(Host(files, dir + "\\ABC.X"), host / (low + "AbC.x"));
      EXPECT_EQ(Host(files, dir + "\\LONGERNAME.TXT"), host / (low + "LongerName.txt"));
      EXPECT_EQ(Host(files, dir + "\\ONLY.TXT"), host / (low + "only.txt"));
      EXPECT_EQ(Host(files, dir + "\\MISSING.TXT"), host / (low + "MISSING.TXT"));
      EXPECT_EQ(Host(files, dir + "\\MISSINGLONGER.TXT"), host / (low + "MISSINGLONGER.TXT"));
    }
  }
}

TEST(DosFileSystem, TakesACapitalSpellingBeforeTheSmallOne) {
  SKIP_ON_WINDOWS("the lookup without regard to case on a file system that heeds case; Windows' own ignores it");
  HostDir host;
  host.Write("x/readme", "");
  host.Write("x/ReadMe", "");
  host.Write("x/only", "");
  platform::DosFileSystem files(host.Path(), testsupport::NoVariables());
  EXPECT_EQ(Host(files, "X\\README"), host / "x/ReadMe");
  EXPECT_EQ(Host(files, "X\\readme"), host / "x/readme");
  EXPECT_EQ(Host(files, "X\\ONLY"), host / "x/only");
}

TEST(DosFileSystem, FindsFilesButNotDirectories) {
  HostDir host;
  host.Write("pg/le/n0call.gr", std::string(8520, 'x'));
  host.MakeDir("pg/le/sub.gr");
  host.SetModified("pg/le/n0call.gr", 900000000);
  bool linked = host.MakeLink("pg/le/link.gr", "n0call.gr");
  platform::DosFileSystem files(host.Path(), testsupport::NoVariables());
  platform::DosEntry entry;
  ASSERT_TRUE(files.FindEntry("PG\\LE\\N0CALL.GR", entry));
  EXPECT_STREQ(entry.Name, "N0CALL.GR");
  EXPECT_EQ(entry.Size, 8520u);
  EXPECT_EQ(entry.WriteTime, 900000000);
  EXPECT_EQ(files.FindEntry("pg\\le\\LINK.GR", entry), linked);
  EXPECT_FALSE(files.FindEntry("PG\\LE\\SUB.GR", entry));
  EXPECT_FALSE(files.FindEntry("PG\\LE\\NONE.GR", entry));
  EXPECT_FALSE(files.FindEntry("PG\\LE\\N0CALL.GR\\", entry));
  EXPECT_FALSE(files.FindEntry("PG\\LE\\N0CALL.GR/", entry));
  EXPECT_FALSE(files.FindEntry("", entry));

  // A search follows links as a lookup does: a link to a directory and one
  // that leads nowhere are no files. For names only, no size or date.
  host.MakeLink("pg/le/dirlink.gr", "sub.gr");
  host.MakeLink("pg/le/dangling.gr", "gone");
  host.Write("pg/le/notes.txt", "");
  using Detail = platform::DosFileSystem::SearchDetail;
  for (Detail detail : {Detail::SizeAndDate, Detail::NamesOnly}) {
    std::vector<std::string> found;
    auto collect = [&found](const platform::DosEntry& e) {
      char row[300];
      snprintf(row, sizeof row, "%s %llu %lld", e.Name, static_cast<unsigned long long>(e.Size),
               static_cast<long long>(e.WriteTime));
      found.push_back(row);
      return true;
    };
    EXPECT_EQ(files.SearchDirectory("PG\\LE", "*.GR", collect, detail), 0);
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected = {detail == Detail::NamesOnly ? "N0CALL.GR 0 0" : "N0CALL.GR 8520 900000000"};
    if (linked)
      expected.insert(expected.begin(), detail == Detail::NamesOnly ? "LINK.GR 0 0" : "LINK.GR 8520 900000000");
    EXPECT_EQ(found, expected);
    EXPECT_NE(files.SearchDirectory("PG\\NONE", "*.GR", collect, detail), 0);
  }
}

TEST(DosFileSystem, EntersAndCreatesDirectories) {
  HostDir host;
  platform::DosFileSystem files(host.Path(), testsupport::NoVariables());
  EXPECT_FALSE(files.CanEnterDirectory("PG\\LE"));
  EXPECT_NE(files.MakeDirectory("PG\\LE"), 0);  // one level only
  EXPECT_EQ(files.MakeDirectory("PG"), 0);
  EXPECT_EQ(files.MakeDirectory("pg\\LE"), 0);
  EXPECT_TRUE(host.Exists("PG/LE"));
  EXPECT_TRUE(files.CanEnterDirectory("pg\\le"));
  host.Write("plain", "");
  EXPECT_FALSE(files.CanEnterDirectory("PLAIN"));
}

TEST(DosFileSystem, ReadsAndDeletesFiles) {
  HostDir host;
  host.Write("Data.Bin", "hello");
  platform::DosFileSystem files(host.Path(), testsupport::NoVariables());
  platform::File in;
  ASSERT_EQ(files.OpenRead("DATA.BIN", in), 0);
  uint64_t size = 0;
  ASSERT_EQ(in.Size(size), 0);
  EXPECT_EQ(size, 5u);
  char buffer[16];
  size_t got = 0;
  ASSERT_EQ(in.Read(buffer, sizeof buffer, got), 0);
  EXPECT_EQ(std::string(buffer, got), "hello");
  EXPECT_EQ(files.DeleteOpenedFile("data.bin", in), 0);
  EXPECT_FALSE(in.IsOpen());
  EXPECT_FALSE(host.Exists("Data.Bin"));
  EXPECT_NE(files.OpenRead("DATA.BIN", in), 0);
  host.MakeDir("folder");
  EXPECT_NE(files.OpenRead("FOLDER", in), 0);
}

// A walked folder's paths are kept in its slot's short pair, or in its long
// one when the two need more than a quarter of a KiB. More folders than
// there are slots, short and long in turn, in both orders: each still
// opens its own file, found without regard to case (small letters on
// disk).
TEST(DosFileSystem, KeepsWalkedFoldersOfEveryLength) {
  SKIP_ON_WINDOWS("the folder slots of the trusted walk; Windows opens a path whole");
  HostDir host;
  const std::string longName(150, 'X');
  std::vector<std::string> folders;
  for (char digit = '0'; digit < '6'; ++digit) {
    folders.push_back(std::string{'S', digit});
    folders.push_back(std::string{'L', digit} + longName);
  }
  folders.push_back("L0" + longName + "\\IN" + longName);  // long below long
  for (const std::string& folder : folders) {
    std::string onDisk = folder;
    std::replace(onDisk.begin(), onDisk.end(), '\\', '/');
    std::transform(onDisk.begin(), onDisk.end(), onDisk.begin(), [](char c) { return static_cast<char>(tolower(c)); });
    host.Write(onDisk + "/file.txt", folder);
  }
  platform::DosFileSystem files(host.Path(), testsupport::NoVariables());
  auto contents = [&](const std::string& folder) {
    platform::File in;
    if (files.OpenRead(folder + "\\FILE.TXT", in) != 0) return std::string("<not opened>");
    char buffer[512];
    size_t got = 0;
    in.Read(buffer, sizeof buffer, got);
    return std::string(buffer, got);
  };
  for (const std::string& folder : folders) EXPECT_EQ(contents(folder), folder);
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) EXPECT_EQ(contents(*folder), *folder);
}

TEST(DosFileSystem, DeletesAnOpenedFileOnlyWhileItsNameStillNamesIt) {
  HostDir host;
  platform::DosFileSystem files(host.Path(), testsupport::NoVariables());
  host.Write("A.GR", "old");
  platform::File in;
  // A whole new file renamed into place after the open stays. (Windows
  // renames nothing over a file that is open: there the open file goes.)
  ASSERT_EQ(files.OpenRead("A.GR", in), 0);
  host.Write("NEW", "new");
  if (!testsupport::OnWindows) host.Rename("NEW", "A.GR");
  EXPECT_EQ(files.DeleteOpenedFile("A.GR", in), 0);
  if (testsupport::OnWindows) {
    EXPECT_FALSE(host.Exists("A.GR"));
    host.Rename("NEW", "A.GR");
  }
  EXPECT_EQ(host.Read("A.GR"), "new");
  // One that another run deleted first is no failure.
  ASSERT_EQ(files.OpenRead("A.GR", in), 0);
  host.Remove("A.GR");
  EXPECT_EQ(files.DeleteOpenedFile("A.GR", in), 0);
}

TEST(DosFileSystem, ReplacesAFileWholeOrNotAtAll) {
  HostDir host;
  host.Write("pg/le/N0CALL.GR", "old");
  host.SetMode("pg/le/N0CALL.GR", 0640);
  platform::DosFileSystem files(host.Path(), testsupport::NoVariables());
  ASSERT_EQ(files.ReplaceContents("PG\\LE\\N0CALL.GR", "~N0CALL.T1", "new", 3), 0);
  EXPECT_EQ(host.Read("pg/le/N0CALL.GR"), "new");
  if (!testsupport::OnWindows) {  // Windows files have no permission bits
    struct stat st;
    stat((host / "pg/le/N0CALL.GR").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
  EXPECT_EQ(host.List("pg/le"), std::vector<std::string>{"N0CALL.GR"});

  // A file left under the temporary name is removed; a directory there
  // stays in the way, and the old file stays as it was.
  host.Write("pg/le/~N0CALL.T1", "stale");
  ASSERT_EQ(files.ReplaceContents("PG\\LE\\N0CALL.GR", "~N0CALL.T1", "newer", 5), 0);
  EXPECT_EQ(host.Read("pg/le/N0CALL.GR"), "newer");
  host.MakeDir("pg/le/~N0CALL.T1");
  EXPECT_NE(files.ReplaceContents("PG\\LE\\N0CALL.GR", "~N0CALL.T1", "newest", 6), 0);
  EXPECT_EQ(host.Read("pg/le/N0CALL.GR"), "newer");
}

TEST(DosFileSystem, LocksOneByteOfADirectorysLockFile) {
  HostDir host;
  host.MakeDir("pg/le");
  platform::DosFileSystem files(host.Path(), testsupport::NoVariables());
  auto lock = std::make_unique<platform::DirectoryLock>();
  EXPECT_EQ(lock->Acquire(files, "PG\\LE", 7, 0), 0);
  platform::DirectoryLock missing;
  EXPECT_NE(missing.Acquire(files, "PG\\NONE", 7, 0), 0);

  // A second holder of the same byte waits for the bound, then gets
  // Linux's EWOULDBLOCK on either system; once the first lets go it gets
  // the lock. Another byte is free all along. A bound of 0 is one try: a
  // wait would end only when the first lets go, which it does after a
  // second here.
  platform::DirectoryLock second;
  std::atomic<bool> tried{false};
  std::thread letGo([&] {
    for (int i = 0; i < 100 && !tried; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!tried) lock.reset();
  });
  EXPECT_EQ(second.Acquire(files, "pg\\le", 7, 0), 11);
  tried = true;
  letGo.join();
  ASSERT_NE(lock, nullptr) << "the try waited";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(second.Acquire(files, "pg\\le", 7, 200), 11);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
  platform::DirectoryLock other;
  EXPECT_EQ(other.Acquire(files, "pg\\le", 8, 0), 0);
  lock.reset();
  EXPECT_EQ(second.Acquire(files, "pg\\le", 7, 0), 0);

  // The lock file is one that neither a search for the host's files nor a
  // save's new file ever names.
  std::string lockFile = platform::DirectoryLock::LockFileName;
  EXPECT_FALSE(platform::MatchDosWildcard("*.GR", lockFile));
  EXPECT_NE(lockFile[0], '~');
  EXPECT_EQ(host.List("pg/le"), testsupport::WithLockFile({}));
}

}  // namespace
