// SPDX-License-Identifier: MIT
#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

using platform::DriveMap;

class TableDrives final : public DriveMap {
 public:
  std::map<char, std::string> Roots;
  std::map<std::string, std::string> LinkTargets;  // a folder and its target, all links followed
  std::string_view DriveRoot(char letter) const override {
    auto it = Roots.find(letter);
    return it == Roots.end() ? std::string_view("/") : std::string_view(it->second);
  }
  bool FollowLinks(const char* folder, char* out, size_t outSize) const override {
    auto it = LinkTargets.find(folder);
    if (it == LinkTargets.end() || it->second.size() >= outSize) return false;
    std::memcpy(out, it->second.c_str(), it->second.size() + 1);
    return true;
  }
};

std::string Absolute(std::string_view path, std::string_view cwd = "/home/bbs", const DriveMap* drives = nullptr) {
  TableDrives defaults;
  defaults.Roots = {{'C', "/srv/dos/c"}, {'D', "/srv/d"}};
  const DriveMap& used = drives ? *drives : defaults;
  char out[platform::MaxHostPath];
  if (!platform::MakeAbsoluteText(path, cwd, used, out, sizeof out)) return "<too long>";
  // Every form of every table here is within the bound that a caller may
  // check instead of making the form.
  EXPECT_LE(std::string_view(out).size(), platform::AbsoluteLengthBound(path, cwd, used)) << path << " in " << cwd;
  return out;
}

TEST(SplitDosPath, TakesDriveDirectoryNameAndExtension) {
  struct Case {
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"C:\\NOVAL\\NOVAL.EXE", "C:", "\\NOVAL\\", "NOVAL", ".EXE"},
      {"/usr/local/bin/noval", "", "/usr/local/bin/", "noval", ""},
      {"noval", "", "", "noval", ""},
      {"d:file.tar.gz", "d:", "", "file.tar", ".gz"},
      {"A\\B/C.D\\E", "", "A\\B/C.D\\", "E", ""},
      {"", "", "", "", ""},
      {"..", "", "", "..", ""},
  };
  for (const Case& c : cases) {
    platform::DosPathParts parts = platform::SplitDosPath(c.path);
    EXPECT_EQ(parts.Drive, c.drive) << c.path;
    EXPECT_EQ(parts.Directory, c.dir) << c.path;
    EXPECT_EQ(parts.Name, c.name) << c.path;
    EXPECT_EQ(parts.Extension, c.ext) << c.path;
  }
}

// Outside every drive folder: no current drive.
TEST(MakeAbsoluteText, ResolvesDrivesSeparatorsAndDots) {
  struct Case {
    const char* path;
    const char* absolute;
  } cases[] = {
      {"C:\\FILES\\YAPP", "C:\\FILES\\YAPP"},
      {"c:/files/yapp/", "C:\\FILES\\YAPP"},
      {"C:files\\yapp", "C:\\FILES\\YAPP"},  // the current directory is not on C
      {"C:\\", "C:\\"},
      {"C:\\..\\..\\X", "C:\\X"},  // ".." stops at the drive's root
      {"E:\\X", "E:\\X"},          // unmapped drive: "/"
      {"\\TMP\\.\\A\\..\\B", "\\TMP\\B"},
      {"//tmp///b//", "\\TMP\\B"},
      {"files", "\\HOME\\BBS\\FILES"},
      {"..\\..\\..\\x", "\\X"},  // ".." stops at the root
      {"\\", "\\"},
      {".", "\\HOME\\BBS"},
      {"C:..\\..\\..\\..", "C:\\"},
      {"/tmp/\xe4x", "\\TMP\\\xe4X"},  // only a to z change case
  };
  for (const Case& c : cases) EXPECT_EQ(Absolute(c.path), c.absolute) << c.path;
}

// Inside drive C's folder: C is the current drive, of paths without a
// drive too.
TEST(MakeAbsoluteText, PathsWithoutADriveAreOnTheCurrentDrive) {
  struct Case {
    const char* path;
    const char* absolute;
  } cases[] = {
      {"\\TELDA\\INF.SYS", "C:\\TELDA\\INF.SYS"},
      {"/files/yapp/", "C:\\FILES\\YAPP"},
      {"\\", "C:\\"},
      {"\\..\\x", "C:\\X"},
      {"pg\\le", "C:\\TELDA\\PG\\LE"},
      {"", "C:\\TELDA"},
      {"..\\..\\..", "C:\\"},
      {"/srv/dos/c/telda", "C:\\SRV\\DOS\\C\\TELDA"},    // no Linux path: on drive C
      {"E:/srv/dos/c/telda", "E:\\SRV\\DOS\\C\\TELDA"},  // but through a drive left unset
      {"D:\\X", "D:\\X"},
  };
  for (const Case& c : cases) EXPECT_EQ(Absolute(c.path, "/srv/dos/c/TELDA"), c.absolute) << c.path;
}

// "X:REST" starts from drive X's current directory: the current directory
// itself for the current drive (the one whose folder holds it, the deepest
// one, the first letter of equals), the root for every other drive;
// "X:\REST" always from the root.
TEST(MakeAbsoluteText, TakesDriveRelativePathsFromThatDrivesCurrentDirectory) {
  TableDrives nested;
  nested.Roots = {{'C', "/srv//dos/c/"}, {'D', "/srv/d"},     {'N', "/srv/dos/c/net"},
                  {'R', "dos/r"},        {'S', "/srv/dos/c"}, {'L', "/srv/link"}};
  nested.LinkTargets = {{"/srv/link", "/data/l"}};
  struct Case {
    const char* cwd;
    const char* path;
    const char* absolute;
  } cases[] = {
      // Inside drive C's folder.
      {"/srv/dos/c/TELDA", "C:DATA", "C:\\TELDA\\DATA"},
      {"/srv/dos/c/TELDA", "c:", "C:\\TELDA"},
      {"/srv/dos/c/TELDA", "C:..\\NOVAL", "C:\\NOVAL"},
      {"/srv/dos/c/TELDA", "C:\\DATA", "C:\\DATA"},
      {"/srv/dos/c", "C:DATA", "C:\\DATA"},
      {"/srv/dos/c/TELDA", "D:DATA", "D:\\DATA"},
      {"/srv/dos/c/TELDA", "E:DATA", "E:\\DATA"},  // unmapped: "/", not the deepest folder
      {"/srv/dos/c/TELDA", "N:DATA", "N:\\DATA"},
      {"/srv/dos/c/TELDA", "S:DATA", "S:\\DATA"},  // the same folder, but not the current drive
      {"/srv/dos/c/TELDA", "s:", "S:\\"},
      // Outside every mapped folder: only the unmapped drives ("/") hold it.
      {"/home/bbs", "C:DATA", "C:\\DATA"},
      {"/home/bbs", "E:DATA", "E:\\HOME\\BBS\\DATA"},
      {"/srv/dos/cc", "C:DATA", "C:\\DATA"},  // a longer name is not inside
      {"/srv/dos/cc", "\\DATA", "\\DATA"},    // nor on drive C
      // In the nested drive N's folder: N is the deepest and current, C
      // starts at its root.
      {"/srv/dos/c/net/TELDA", "N:DATA", "N:\\TELDA\\DATA"},
      {"/srv/dos/c/net/TELDA", "C:DATA", "C:\\DATA"},
      {"/srv/dos/c/net/TELDA", "\\DATA", "N:\\DATA"},
      {"/srv/dos/c/net/TELDA", "DATA", "N:\\TELDA\\DATA"},
      {"/srv/dos/c/net", "n:.", "N:\\"},
      // The system gives the current directory with its links followed: a
      // drive folder reached through a link holds what its target holds.
      {"/data/l/TELDA", "L:DATA", "L:\\TELDA\\DATA"},
      {"/data/l/TELDA", "\\DATA", "L:\\DATA"},
      {"/data/l/TELDA", "..\\..", "L:\\"},
      {"/data/l/TELDA", "C:DATA", "C:\\DATA"},
      {"/data/lx", "\\DATA", "\\DATA"},
      // A drive folder written relative is taken against the current directory.
      {"/home/bbs", "R:X", "R:\\X"},
      {"/home/bbs", "R:\\X\\..\\Y", "R:\\Y"},
  };
  for (const Case& c : cases) EXPECT_EQ(Absolute(c.path, c.cwd, &nested), c.absolute) << c.path << " in " << c.cwd;
}

// The Linux paths that the same texts name: a drive's folder, then the
// path on the drive, whose ".." stop at the drive's root.
TEST(NormalizeToLinux, PlacesPathsOnTheirDrives) {
  TableDrives nested;
  nested.Roots = {{'C', "/srv//dos/c/"}, {'N', "/srv/dos/c/net"}, {'L', "/srv/link"}};
  nested.LinkTargets = {{"/srv/link", "/data/l"}};
  struct Case {
    const char* cwd;
    const char* path;
    const char* linux;
  } cases[] = {
      {"/srv/dos/c/TELDA", "\\INF.SYS", "/srv/dos/c/INF.SYS"},
      {"/srv/dos/c/TELDA", "\\", "/srv/dos/c"},
      {"/srv/dos/c/TELDA", "..\\..\\x", "/srv/dos/c/x"},
      {"/srv/dos/c/TELDA", "C:\\..", "/srv/dos/c"},
      {"/srv/dos/c/TELDA", "pg/le", "/srv/dos/c/TELDA/pg/le"},
      {"/srv/dos/c/TELDA", "E:\\home\\bbs", "/home/bbs"},
      {"/srv/dos/c/net/TELDA", "\\X", "/srv/dos/c/net/X"},
      {"/srv/dos/c/net/TELDA", "C:X", "/srv/dos/c/X"},
      {"/home/bbs", "\\tmp\\x", "/tmp/x"},
      {"/home/bbs", "..\\..\\..", "/"},
      {"/home/bbs", "C:", "/srv/dos/c"},
      {"/data/l/TELDA", "\\X", "/srv/link/X"},  // through the drive's folder as DOSDRIVE_L names it
      {"/data/l/TELDA", "x", "/srv/link/TELDA/x"},
  };
  for (const Case& c : cases) {
    char out[platform::MaxHostPath];
    ASSERT_TRUE(platform::NormalizeToLinux(c.path, c.cwd, nested, out, sizeof out)) << c.path;
    EXPECT_STREQ(out, c.linux) << c.path << " in " << c.cwd;
  }
}

// Through one drive, every spelling of a place has one form; through
// another drive the same place has another.
TEST(MakeAbsoluteText, SamePlaceInAnySpellingHasOneForm) {
  const char* spellings[] = {"C:\\FILES\\YAPP\\", "c:files/yapp",         "\\FILES\\.\\YAPP",
                             "..\\files\\yapp",   "C:x\\..\\files\\Yapp", "/files//yapp/"};
  for (const char* spelling : spellings)
    EXPECT_EQ(Absolute(spelling, "/srv/dos/c/telda/.."), "C:\\FILES\\YAPP") << spelling;
  EXPECT_EQ(Absolute("E:\\srv\\dos\\c\\files\\yapp", "/srv/dos/c"), "E:\\SRV\\DOS\\C\\FILES\\YAPP");
}

TEST(MakeAbsoluteText, RefusesWhatDoesNotFit) {
  char out[8];
  TableDrives drives;
  EXPECT_FALSE(platform::MakeAbsoluteText("\\ABCDEFGH", "/", drives, out, sizeof out));
  EXPECT_FALSE(platform::MakeAbsoluteText("E:\\ABCDEF", "/", drives, out, sizeof out));
  EXPECT_TRUE(platform::MakeAbsoluteText("E:\\ABCD", "/", drives, out, sizeof out));
  EXPECT_STREQ(out, "E:\\ABCD");
  EXPECT_TRUE(platform::MakeAbsoluteText("\\ABCDEF", "/", drives, out, sizeof out));
  EXPECT_STREQ(out, "\\ABCDEF");
  // What stays is what must fit, not the components that ".." takes back.
  EXPECT_TRUE(platform::MakeAbsoluteText("\\ABCDEFGHIJ\\..\\XY\\LONGERNAME\\..", "/", drives, out, sizeof out));
  EXPECT_STREQ(out, "\\XY");
  EXPECT_TRUE(platform::MakeAbsoluteText("LONGERNAME\\..", "/AB", drives, out, sizeof out));
  EXPECT_STREQ(out, "\\AB");
}

// The Windows form: the drive or share of the current directory kept, or
// the one the path names; the case as written.
TEST(NormalizeToWindows, KeepsTheDriveAndResolvesDots) {
  struct Case {
    const char* path;
    const char* cwd;
    const char* host;
  } cases[] = {
      {"FILES\\YAPP", "C:\\TELDA", "C:\\TELDA\\FILES\\YAPP"},
      {"c:/files//yapp/./x/..", "C:\\TELDA", "C:\\files\\yapp"},
      {"\\FILES", "D:\\TELDA", "D:\\FILES"},
      {"C:FILES", "C:\\TELDA", "C:\\TELDA\\FILES"},
      {"E:FILES", "C:\\TELDA", "E:\\FILES"},  // another drive's current directory is its root
      {"c:", "C:\\TELDA", "C:\\TELDA"},
      {"C:..\\NOVAL", "C:\\TELDA", "C:\\NOVAL"},
      {"E:", "C:\\TELDA", "E:\\"},
      {"C:DATA", "\\\\SERVER\\SHARE\\TELDA", "C:\\DATA"},  // a share is no drive
      {"..\\..\\..", "C:\\TELDA", "C:\\"},
      {"", "C:\\", "C:\\"},
      {"PG\\LE", "\\\\SERVER\\SHARE\\TELDA", "\\\\SERVER\\SHARE\\TELDA\\PG\\LE"},
      {"\\X", "\\\\SERVER\\SHARE\\TELDA", "\\\\SERVER\\SHARE\\X"},
  };
  for (const Case& c : cases) {
    char out[platform::MaxHostPath];
    ASSERT_TRUE(platform::NormalizeToWindows(c.path, c.cwd, out, sizeof out)) << c.path;
    EXPECT_STREQ(out, c.host) << c.path << " in " << c.cwd;
  }
  char small[8];
  EXPECT_FALSE(platform::NormalizeToWindows("LONGNAME", "C:\\", small, sizeof small));
  EXPECT_TRUE(platform::NormalizeToWindows("LONGNAME\\..\\AB", "C:\\", small, sizeof small));
  EXPECT_STREQ(small, "C:\\AB");
}

TEST(MatchDosWildcard, MatchesAsDosWithoutCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.GR", "N0CALL.GR", true},
      {"*.GR", "n0call.gr", true},
      {"*.GR", "N0CALL.GRX", false},
      {"*.GR", "N0CALL", false},
      {"*.GR", "A.B.GR", true},
      {"*.GR", "~N0CALL.TMP", false},
      {"*.*", "ANY", true},
      {"*", "ANY", true},
      {"*", "ANY.TXT", false},
      {"A?C.*", "ABC.X", true},
      {"A?C.*", "AC.X", false},
      {"AB?.*", "AB.X", true},
      {"?????.TXT", "NOVAL.TXT", true},
      {"NOVAL.TXT", "noval.txt", true},
      // Where the Windows search's own wildcards differ from DOS's.
      {"*.", "ABC", true},
      {"*.", "ABC.TXT", false},
      {"*.G?", "B.G", true},
      {"*.GR", "LOCK.LCK", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::MatchDosWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
