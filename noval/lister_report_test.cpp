// SPDX-License-Identifier: MIT
#include "noval/lister_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_fs.h"
#include "tests/noval_support.h"
#include "tests/support.h"

namespace {

using novaltest::Day;
using novaltest::Heading;
using novaltest::Host;
using novaltest::Hour;
using novaltest::Listing;
using novaltest::Row;
using testsupport::CatalogueRecord;

using novaltest::Padded;

// Directories of two entries and a subdirectory, rows sorted and grouped,
// names in lower case, every kind of age cell, and the totals.
TEST(PrintListing, RowsSortedAndGroupedUnderTheHostsNames) {
  // Selection goes by the time in the catalogue record, not by the file's own date. With a limit
  // of 7 days, ARC.ZIP is listed although its file is 40 days old, since its record is 60 seconds
  // short of 7 days; OLD.ZIP is left out although its file is one day old, since its record is 8
  // days old. Records are written in neither directory nor name order, so the expected order can
  // come only from sorting.
  Host host;
  const int64_t now = host.Now();
  host.File("FILES/YAPP/GAMES/CHESS.ZIP", 20480, now - 10 * Hour);
  // The extra 1800 seconds show how ages are rounded: 29.5 hours ahead must give "-1 -5", cut
  // toward zero. Rounding down would give -6 hours.
  host.File("FILES/DOC/readme.txt", 5, now + Day + 5 * Hour + 1800);  // dated in the future
  host.File("FILES/YAPP/GAME.ZIP", 1234, now - 2 * Day - 5 * Hour - 1800);
  host.File("FILES/YAPP/ARC.ZIP", 99, now - 40 * Day);  // older than MaxDays 30
  host.File("FILES/YAPP/OLD.ZIP", 7, now - Day);
  // Exactly 40 characters, the width of the description cell, so the expected row uses it without
  // Padded. The shorter labels are filled with blanks to 40.
  const std::string label40 = "Manuale completo, quaranta caratteri!!!!";
  host.Catalogue({
      CatalogueRecord("C:\\FILES\\YAPP\\GAMES\\CHESS.ZIP", "Scacchi", static_cast<uint32_t>(now - 1200)),
      CatalogueRecord("C:\\FILES\\DOC\\README.TXT", label40, static_cast<uint32_t>(now - 2 * Hour)),
      CatalogueRecord("C:\\FILES\\YAPP\\GAME.ZIP", "Gioco di prova", static_cast<uint32_t>(now - Day - 3 * Hour - 600)),
      CatalogueRecord("C:\\FILES\\YAPP\\OLD.ZIP", "Registrato 8 giorni fa", static_cast<uint32_t>(now - 8 * Day)),
      CatalogueRecord("C:\\FILES\\YAPP\\ARC.ZIP", "Archivio con  blank", static_cast<uint32_t>(now - 7 * Day + 60)),
  });
  testsupport::RunResult result = host.List("7");
  // In each row the first pair of numbers is the file's age in days and hours, the second the
  // record's age. For arc.zip the file's age is blanked with underscores because it exceeds
  // MaxDays, while the record's age, 7 days less a minute, is cut to 6 days 23 hours. A record
  // 1200 seconds old, as for chess.zip, gives 0 and 0.
  const std::string body = Heading("\\DOC\\") + "\r\nreadme.txt  \xB3  -1 -5\xB3   0  2\xB3      5\xB3" + label40 +
                           Heading("\\YAPP\\") + "\r\narc.zip     \xB3____ __\xB3   6 23\xB3     99\xB3" +
                           Padded("Archivio con  blank", 40) + "\r\ngame.zip    \xB3   2  5\xB3   1  3\xB3   1234\xB3" +
                           Padded("Gioco di prova", 40) + Heading("\\YAPP\\GAMES\\") +
                           "\r\nchess.zip   \xB3   0 10\xB3   0  0\xB3  20480\xB3" + Padded("Scacchi", 40);
  // The totals cover only the four rows shown: 20480 + 5 + 1234 + 99 = 21818 bytes, which is 0
  // megabytes and 21 whole kilobytes. The 7 bytes of OLD.ZIP must not be in the sum.
  EXPECT_EQ(result.Out, Listing(7, body, 4, "21818", 0, 21));
  EXPECT_EQ(result.ExitCode, 0);
}

// The megabyte here is 1000 kilobytes of 1024 bytes, and the kilobyte figure is what remains after
// the whole megabytes, cut down. For 2500000 bytes: 2 megabytes take 2048000, and the other 452000
// / 1024 gives 441. The pair 1023999 and 1024000 checks both sides of the step from 0 to 1
// megabyte.
TEST(PrintListing, TotalsInMegabytesOf1024000Bytes) {
  struct Case {
    uint64_t size;
    int mb, kb;
  };
  // Sizes of 4 GiB and more (possible on Linux) neither wrap nor turn
  // negative, in the size cell and in the totals.
  const Case cases[] = {{1536000, 1, 500}, {2500000, 2, 441},       {1023999, 0, 999},
                        {1024000, 1, 0},   {4294967296, 4194, 304}, {5368709128, 5242, 880}};
  for (const Case& c : cases) {
    Host host;
    host.Dir.Write("FILES/YAPP/BIG.ZIP", "");
    // Growing an empty file sets its length without writing gigabytes of data through the test.
    std::filesystem::resize_file(host.Dir / "FILES/YAPP/BIG.ZIP", c.size);
    // The date is set after the resize, because changing a file's length also updates its
    // modification time and would undo an earlier setting.
    host.Dir.SetModified("FILES/YAPP/BIG.ZIP", host.Now() - Hour);
    host.Catalogue({CatalogueRecord("C:\\FILES\\YAPP\\BIG.ZIP", "grande", static_cast<uint32_t>(host.Now() - Hour))});
    std::string size = std::to_string(c.size);
    EXPECT_EQ(host.List("7").Out,
              Listing(7, Heading("\\YAPP\\") + Row("big.zip", "0", "1", "0", "1", size, "grande"), 1, size, c.mb, c.kb))
        << c.size;
  }
}

// A size of 8 digits or a name longer than the columns moves the cells
// after it, and the description still comes out whole.
TEST(PrintListing, LongSizesAndNamesKeepTheDescriptionWhole) {
  // Both labels are exactly 40 characters and end in XYZ, so a description cut short by the
  // shifted cells would show at once. The size cell is normally 7 wide and the name cell 12.
  Host host;
  const int64_t now = host.Now();
  const std::string longName = "a_rather_long_name_for_dos.tar.gz";
  host.Dir.Write("FILES/YAPP/HUGE.ZIP", "");
  std::filesystem::resize_file(host.Dir / "FILES/YAPP/HUGE.ZIP", 12345678);
  host.Dir.SetModified("FILES/YAPP/HUGE.ZIP", now - 3 * Hour);
  host.File("FILES/YAPP/" + longName, 10, now - 3 * Hour);
  const std::string label = "Quaranta caratteri, fino all'ultimo: XYZ";
  host.Catalogue({
      CatalogueRecord("C:\\FILES\\YAPP\\HUGE.ZIP", label, static_cast<uint32_t>(now - Hour)),
      CatalogueRecord("C:\\FILES\\YAPP\\" + longName, label, static_cast<uint32_t>(now - Hour)),
  });
  // The literal is split after the last \xB3 on purpose: a hex escape takes every hex digit that
  // follows, so "\xB312345678" in one piece would be a single escape and not the separator
  // followed by the size.
  const std::string body = Heading("\\YAPP\\") +
                           "\r\na_rather_long_name_for_dos.tar.gz\xB3   0  3\xB3   0  1\xB3     10\xB3" + label +
                           "\r\nhuge.zip    \xB3   0  3\xB3   0  1\xB3"
                           "12345678\xB3" +
                           label;
  // The total is 12345678 + 10 = 12345688 bytes: 12 megabytes take 12288000, and the remaining
  // 57688 bytes are 56 whole kilobytes.
  EXPECT_EQ(host.List("7").Out, Listing(7, body, 2, "12345688", 12, 56));
}

TEST(PrintListing, ExactlyOneHundredRowsAndNoMore) {
  Host host;
  const int64_t now = host.Now();
  std::vector<std::string> records;
  // 105 records in descending order of name: the last five would sort
  // first, but the scan ends after the hundredth.
  for (int i = 104; i >= 0; --i) {
    char name[16];
    snprintf(name, sizeof name, "F%03d.ZIP", i);
    host.File(std::string("FILES/YAPP/") + name, 1, now - Hour);
    records.push_back(CatalogueRecord(std::string("C:\\FILES\\YAPP\\") + name, "n", static_cast<uint32_t>(now - Hour)));
  }
  host.Catalogue(records);
  std::string body = Heading("\\YAPP\\");
  // The scan takes F104 down to F005, and these hundred rows are then sorted upwards. Were the
  // limit applied after sorting, the rows would be f000 to f099 instead.
  for (int i = 5; i <= 104; ++i) {
    char name[16];
    snprintf(name, sizeof name, "f%03d.zip", i);
    body += Row(name, "0", "1", "0", "1", "1", "n");
  }
  EXPECT_EQ(host.List("7").Out, Listing(7, body, 100, "100", 0, 0));
}

// Records are not merged by path. The record registered one day ago comes out above the one of two
// days ago, although it stands second in the catalogue, and the file's 600 bytes count once per
// row, which gives 1200.
TEST(PrintListing, TheSameFileTwiceGivesTwoRows) {
  Host host;
  const int64_t now = host.Now();
  host.File("FILES/YAPP/TWICE.ZIP", 600, now - Hour);
  host.Catalogue({
      CatalogueRecord("C:\\FILES\\YAPP\\TWICE.ZIP", "seconda", static_cast<uint32_t>(now - 2 * Day)),
      CatalogueRecord("C:\\FILES\\YAPP\\TWICE.ZIP", "prima", static_cast<uint32_t>(now - Day)),
  });
  const std::string body = Heading("\\YAPP\\") + Row("twice.zip", "0", "1", "1", "0", "600", "prima") +
                           Row("twice.zip", "0", "1", "2", "0", "600", "seconda");
  EXPECT_EQ(host.List("7").Out, Listing(7, body, 2, "1200", 0, 1));
}

// Bytes above 127 sort after the letters: the comparison is without sign.
TEST(PrintListing, RowsSortAsBytesWithoutSign) {
  Host host;
  const int64_t now = host.Now();
  // Taken as a signed char, \xE9 would be negative and sort before the z. The name also shows that
  // lower-casing touches ASCII letters only: T becomes t, while \xC9 comes out unchanged.
  host.File("FILES/YAPP/\xE9T\xC9.ZIP", 1, now - Hour);
  host.File("FILES/YAPP/Z.ZIP", 1, now - Hour);
  host.Catalogue({CatalogueRecord("C:\\FILES\\YAPP\\\xE9T\xC9.ZIP", "alto", static_cast<uint32_t>(now - Hour)),
                  CatalogueRecord("C:\\FILES\\YAPP\\Z.ZIP", "basso", static_cast<uint32_t>(now - Hour))});
  const std::string body = Heading("\\YAPP\\") + Row("z.zip", "0", "1", "0", "1", "1", "basso") +
                           Row("\xE9t\xC9.zip", "0", "1", "0", "1", "1", "alto");
  EXPECT_EQ(host.List("7").Out, Listing(7, body, 2, "2", 0, 0));
}

// The first entry whose directory contains the file names it; entries are
// tried in order.
TEST(PrintListing, TheFirstMatchingEntryNamesTheDirectory) {
  struct Case {
    const char* what;
    std::string entry1, entry2;
    std::string body;
  };
  const Case cases[] = {
      {"subdirectory first", "C:\\FILES\\YAPP\\GAMES \\GIOCHI", "C:\\FILES\\YAPP \\YAPP",
       Heading("\\YAPP\\") + Row("a.zip", "0", "1", "0", "1", "1", "a") + Heading("\\GIOCHI\\") +
           Row("b.zip", "0", "1", "0", "1", "1", "b")},
      {"parent first", "C:\\FILES\\YAPP \\YAPP", "C:\\FILES\\YAPP\\GAMES \\GIOCHI",
       Heading("\\YAPP\\") + Row("a.zip", "0", "1", "0", "1", "1", "a") + Heading("\\YAPP\\GAMES\\") +
           Row("b.zip", "0", "1", "0", "1", "1", "b")},
  };
  for (const Case& c : cases) {
    Host host;
    const int64_t now = host.Now();
    host.Config[0] = c.entry1;
    host.Config[1] = c.entry2;
    host.File("FILES/YAPP/A.ZIP", 1, now - Hour);
    host.File("FILES/YAPP/GAMES/B.ZIP", 1, now - Hour);
    // The file of the subdirectory is catalogued first, so that catalogue order alone would give
    // the groups the wrong way round.
    host.Catalogue({CatalogueRecord("C:\\FILES\\YAPP\\GAMES\\B.ZIP", "b", static_cast<uint32_t>(now - Hour)),
                    CatalogueRecord("C:\\FILES\\YAPP\\A.ZIP", "a", static_cast<uint32_t>(now - Hour))});
    EXPECT_EQ(host.List("7").Out, Listing(7, c.body, 2, "2", 0, 0)) << c.what;
  }
}

// Through drive C, named or current, from its root or from the current
// directory, in any case: the same directories select the same files.
TEST(PrintListing, EverySpellingThroughOneDriveSelectsTheSameFiles) {
  struct Spelling {
    const char* local;
    const char* hostDir;
    const char* x;
    const char* y;
  } spellings[] = {
      {"C:\\FILES\\YAPP\\", "C:\\BBS", "c:\\files\\yapp\\x.zip", "C:\\FILES\\YAPP\\SUB\\Y.ZIP"},
      {"c:files/yapp", "c:bbs", "C:FILES\\YAPP\\X.ZIP", "c:files/yapp/sub/y.zip"},
      {"files\\YAPP", "bbs", "FILES\\YAPP\\X.ZIP", "files/yapp/../yapp/sub/y.zip"},
      // Without a drive, from the current drive's root (on Windows the
      // real drive's, where the folder is not).
      {"\\files\\yapp\\", "\\BBS", "\\FILES\\YAPP\\X.ZIP", "/files/yapp/sub/y.zip"},
  };
  for (const Spelling& config : spellings) {
    for (const Spelling& catalogue : spellings) {
      if (testsupport::OnWindows && (config.local[0] == '\\' || catalogue.local[0] == '\\')) continue;
      Host host;
      const int64_t now = host.Now();
      host.Config[0] = std::string(config.local) + " \\yapp";
      host.Config[13] = config.hostDir;
      host.File("FILES/YAPP/x.zip", 3, now - Hour);
      host.File("FILES/YAPP/Sub/Y.Zip", 4, now - Hour);
      host.Catalogue({CatalogueRecord(catalogue.x, "x", static_cast<uint32_t>(now - Hour)),
                      CatalogueRecord(catalogue.y, "y", static_cast<uint32_t>(now - Hour))});
      const std::string body = Heading("\\YAPP\\") + Row("x.zip", "0", "1", "0", "1", "3", "x") +
                               Heading("\\YAPP\\SUB\\") + Row("y.zip", "0", "1", "0", "1", "4", "y");
      EXPECT_EQ(host.List("7").Out, Listing(7, body, 2, "7", 0, 0)) << config.local << " " << catalogue.x;
    }
  }
}

// ---- paths as DOS has them ----

// A host that runs inside drive C, its files written as a DOS host writes
// them: without a drive, relative, with the drive. Every path is on drive
// C; the answers show "C:" and the path on it, never the drive's Linux
// folder, and its length counts in no limit (a folder of 130 characters
// gives the same answers as the test's own).
TEST(DosPaths, InsideADrivePathsWithoutOneAreOnIt) {
  SKIP_ON_WINDOWS("the folder of drive C is the test's own on Linux; on Windows the drives and their roots are real");
  for (const std::string& prefix : {std::string(), std::string(130, 'h')}) {
    Host host;
    const int64_t now = host.Now();
    const std::string at = prefix.empty() ? "" : prefix + "/";
    const std::string drive = prefix.empty() ? host.Dir.Path() : host.Dir / prefix;
    std::vector<std::string> config = host.Config;
    config[0] = "\\FILES\\YAPP \\YAPP";
    config[13] = "\\TELDA";
    std::string text;
    for (const std::string& line : config) text += line + "\r\n";
    host.Dir.Write(at + "NOVAL/NOVAL24.CFG", text);
    host.Dir.Write(at + "TELDA/INIT.SRV", testsupport::InitSrv("\\TELDA\\", "1"));
    host.Dir.Write(at + "FILES/YAPP/X.ZIP", "xx");
    host.Dir.Write(at + "FILES/YAPP/GAMES/Z.ZIP", "zzz");
    host.Dir.Write(at + "FILES/DOC/Y.TXT", "y");
    for (const char* file : {"FILES/YAPP/X.ZIP", "FILES/YAPP/GAMES/Z.ZIP", "FILES/DOC/Y.TXT"})
      host.Dir.SetModified(at + file, now - Hour);
    const uint32_t registered = static_cast<uint32_t>(now - Hour);
    host.Dir.Write(at + "TELDA/YAPPLBL.SYS", CatalogueRecord("\\FILES\\YAPP\\X.ZIP", "x", registered) +
                                                 CatalogueRecord("..\\files\\doc\\y.txt", "y", registered) +
                                                 CatalogueRecord("C:\\FILES\\YAPP\\GAMES\\Z.ZIP", "z", registered));
    testsupport::FakeEnvironment env{{"NOVAL", "\\NOVAL"}, {"DOSDRIVE_C", drive}};
    auto list = [&] {
      return testsupport::RunInProcess(lister::Run, drive + "/TELDA", novaltest::WithWords({"7"}), host.Clock, env).Out;
    };
    const std::string body = Heading("\\DOC\\") + Row("y.txt", "0", "1", "0", "1", "1", "y") + Heading("\\YAPP\\") +
                             Row("x.zip", "0", "1", "0", "1", "2", "x") + Heading("\\YAPP\\GAMES\\") +
                             Row("z.zip", "0", "1", "0", "1", "3", "z");
    EXPECT_EQ(list(), Listing(7, body, 3, "6", 0, 0)) << prefix.size();
    host.Dir.Remove(at + "TELDA/YAPPLBL.SYS");
    EXPECT_EQ(list(), "\r\n Errore C:\\TELDA\\YAPPLBL.SYS non trovato\r\n") << prefix.size();
  }
}

// Outside every drive folder there is no current drive: a path without a
// drive is a Linux path, shown in capitals; one with a drive keeps it.
TEST(DosPaths, OutsideEveryDrivePathsWithoutOneAreLinuxPaths) {
  SKIP_ON_WINDOWS("every directory is on a drive on Windows");
  Host host;
  const int64_t now = host.Now();
  const std::string root = host.Dir.Path();
  std::vector<std::string> config = host.Config;
  config[0] = root + "/files/yapp \\YAPP";
  config[1] = "C:\\ \\ON-C";
  config[13] = root + "/telda";
  std::string text;
  for (const std::string& line : config) text += line + "\r\n";
  host.Dir.Write("noval/NOVAL24.CFG", text);
  host.Dir.Write("telda/INIT.SRV", testsupport::InitSrv(root + "/telda", "1"));
  host.Dir.Write("files/yapp/x.zip", "xx");
  host.Dir.Write("drive-c/Y.ZIP", "y");
  host.Dir.SetModified("files/yapp/x.zip", now - Hour);
  host.Dir.SetModified("drive-c/Y.ZIP", now - Hour);
  const uint32_t registered = static_cast<uint32_t>(now - Hour);
  host.Dir.Write("telda/YAPPLBL.SYS", CatalogueRecord("..\\files\\yapp\\x.zip", "x", registered) +
                                          CatalogueRecord("c:y.zip", "y", registered));
  testsupport::FakeEnvironment env{{"NOVAL", root + "/noval"}, {"DOSDRIVE_C", host.Dir / "drive-c"}};
  auto list = [&] {
    return testsupport::RunInProcess(lister::Run, host.Dir / "telda", novaltest::WithWords({"7"}), host.Clock, env).Out;
  };
  // "C:\" sorts before "\": the drive's rows first.
  const std::string body = Heading("\\ON-C\\") + Row("y.zip", "0", "1", "0", "1", "1", "y") + Heading("\\YAPP\\") +
                           Row("x.zip", "0", "1", "0", "1", "2", "x");
  EXPECT_EQ(list(), Listing(7, body, 2, "3", 0, 0));
  host.Dir.Remove("telda/YAPPLBL.SYS");
  EXPECT_EQ(list(), "\r\n Errore " + novaltest::DosForm(root) + "\\TELDA\\YAPPLBL.SYS non trovato\r\n");
}

// Rows are sorted and grouped by their absolute forms, drive first, as on
// DOS and Windows: C's rows before D's, wherever the drives' folders lie.
TEST(DosPaths, RowsAreInTheOrderOfTheirDrives) {
  SKIP_ON_WINDOWS("drive D is real on Windows");
  Host host;
  const int64_t now = host.Now();
  host.Config[0] = "D:\\AREA \\ON-D";
  host.Config[1] = "C:\\FILES \\ON-C";
  host.Env.Values["DOSDRIVE_D"] = host.Dir / "A-FOLDER-BEFORE-THE-HOST/D";
  host.File("A-FOLDER-BEFORE-THE-HOST/D/AREA/D.ZIP", 1, now - Hour);
  host.File("FILES/C.ZIP", 2, now - Hour);
  host.Catalogue({CatalogueRecord("D:\\AREA\\D.ZIP", "d", static_cast<uint32_t>(now - Hour)),
                  CatalogueRecord("C:\\FILES\\C.ZIP", "c", static_cast<uint32_t>(now - Hour))});
  const std::string body = Heading("\\ON-C\\") + Row("c.zip", "0", "1", "0", "1", "2", "c") + Heading("\\ON-D\\") +
                           Row("d.zip", "0", "1", "0", "1", "1", "d");
  EXPECT_EQ(host.List("7").Out, Listing(7, body, 2, "3", 0, 0));
}

// A path longer than DOS allowed, deep in a mapped directory, is selected,
// and its directory is shown whole: a catalogue's 80 bytes reach it from
// a current directory deep below the mapped one.
TEST(PrintListing, DeepDirectoriesAreShownWhole) {
  Host host;
  const int64_t now = host.Now();
  const std::string deep = "LEVEL-ONE-OF-A-DEEP-TREE/LEVEL-TWO-OF-A-DEEP-TREE/LEVEL-THREE-OF-A-DEEP-TREE/FOUR";
  const std::string name = "a-name-of-sixty-characters-which-dos-never-allowed-it-0.zip";
  host.File("FILES/YAPP/" + deep + "/" + name, 8, now - Hour);
  host.File("FILES/YAPP/TOP.ZIP", 2, now - Hour);
  ASSERT_GT(2 + 12 + deep.size() + 1 + name.size(), 150u);  // longer than any path that DOS built
  host.Catalogue({CatalogueRecord(name, "profondo", static_cast<uint32_t>(now - Hour)),
                  CatalogueRecord("C:\\FILES\\YAPP\\TOP.ZIP", "in cima", static_cast<uint32_t>(now - Hour))});
  host.WriteConfig();
  testsupport::RunResult result = testsupport::RunInProcess(lister::Run, host.Dir / ("FILES/YAPP/" + deep),
                                                            novaltest::WithWords({"7"}), host.Clock, host.HostEnv());
  std::string shown = "\\YAPP\\" + novaltest::DosForm(deep) + "\\";
  const std::string body = Heading("\\YAPP\\") + Row("top.zip", "0", "1", "0", "1", "2", "in cima") + Heading(shown) +
                           Row(name, "0", "1", "0", "1", "8", "profondo");
  EXPECT_EQ(result.Out, Listing(7, body, 2, "10", 0, 0));
}

TEST(MapToHostPath, ReplacesTheLocalDirectory) {
  lister::ListerConfig config;
  const std::string longHostPath = "\\" + std::string(77, 'H') + "\\";
  const std::pair<std::string, std::string> entries[] = {
      {"*", "\\STAR\\"},
      {"\\SRV\\FILES\\YAPP\\GAMES\\", "\\GIOCHI\\"},
      {"\\SRV\\FILES\\YAPP\\", "\\YAPP\\"},
      {"\\SRV\\LONG\\", longHostPath},
      {"\\SUB\\", "\\S\\"},
  };
  // The order of the entries matters, since the first match wins: GAMES stands before its parent
  // YAPP, or CHESS would come out as \YAPP\GAMES\CHESS\. The "*" in front must match nothing, not
  // even a directory that contains a star.
  for (size_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(config.DirMap[i].LocalDir.Assign(entries[i].first));
    ASSERT_TRUE(config.DirMap[i].HostPath.Assign(entries[i].second));
  }
  const std::pair<std::string, std::string> cases[] = {
      {"\\SRV\\FILES\\YAPP\\GAMES\\CHESS\\", "\\GIOCHI\\CHESS\\"},
      {"\\SRV\\FILES\\YAPP\\", "\\YAPP\\"},
      {"\\SRV\\FILES\\YAPP\\X\\", "\\YAPP\\X\\"},
      {"\\SRV\\LONG\\", longHostPath},  // longer than the directory: whole
      {"\\SRV\\LONG\\A\\", longHostPath + "A\\"},
      {"\\SRV\\OTHER\\SUB\\", "\\SRV\\OTHER\\SUB\\"},  // \\SUB\\ inside, not at the start
      {"\\SRV\\*\\", "\\SRV\\*\\"},
      {"\\SRV\\FILES\\", "\\SRV\\FILES\\"},
  };
  // One buffer serves every call, so each result is turned into a std::string before the next call
  // can overwrite it.
  static char out[lister::ShownDirectorySize];
  for (const auto& [directory, shown] : cases)
    EXPECT_EQ(std::string(lister::MapToHostPath(config, directory, out)), shown) << directory;
}

}  // namespace
