// SPDX-License-Identifier: MIT
#include "noval/catalogue_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "noval/lister_report.h"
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

// The four bytes of 0x01020304 all differ, so a time put together in another byte order would not
// compare equal.
TEST(CatalogueRecord, FieldsAtTheirOffsets) {
  std::string bytes = CatalogueRecord("  C:\\FILES\\A.ZIP second", "label", 0x01020304);
  testsupport::PutU32(bytes, 124, 0xFFFFFFFF);  // not read
  lister::CatalogueRecord record = lister::DecodeCatalogueRecord(reinterpret_cast<const unsigned char*>(bytes.data()));
  EXPECT_EQ(record.FilePath, "C:\\FILES\\A.ZIP");
  EXPECT_EQ(record.Description, "label");
  EXPECT_EQ(record.RegisteredAt, 0x01020304u);

  // Full fields have no NUL: the path ends at its field, the description
  // takes all 40 bytes.
  std::string full = CatalogueRecord(std::string(80, 'P'), std::string(40, 'D'), 0x80000000u);
  record = lister::DecodeCatalogueRecord(reinterpret_cast<const unsigned char*>(full.data()));
  EXPECT_EQ(record.FilePath, std::string(80, 'P'));
  EXPECT_EQ(record.Description, std::string(40, 'D'));
  EXPECT_EQ(record.RegisteredAt, 0x80000000u);

  // The length 5 is needed: built from the literal alone, the string would stop at its NUL and
  // "cd" would not reach the record.
  std::string blank = CatalogueRecord(" \t ", std::string("ab\0cd", 5), 0);
  record = lister::DecodeCatalogueRecord(reinterpret_cast<const unsigned char*>(blank.data()));
  EXPECT_EQ(record.FilePath, "");
  EXPECT_EQ(record.Description, "ab");
}

// One catalogue record at a time: selected (with its registration cells) or
// dropped.
TEST(ScanCatalogue, SelectsRecentExistingMappedFiles) {
  struct Case {
    const char* what;
    std::string path;
    // Negative for a time after now: with -60, now - RegisteredAt wraps to 4294967236 seconds,
    // which is 49710 days and so beyond a day count of 30.
    int64_t registeredAgo;          // seconds before now
    std::string days;               // argument 5
    std::string regDays, regHours;  // empty: dropped
  };
  // The age test divides to whole days before it compares: 7 days 23 hours is 687600 s, 687600 /
  // 86400 = 7, not above 7, and the record stays; 8 days gives 8 and is dropped.
  const Case cases[] = {
      {"7 days 23 hours ago", "C:\\FILES\\YAPP\\X.ZIP", 7 * Day + 23 * Hour, "7", "7", "23"},
      {"8 days ago", "C:\\FILES\\YAPP\\X.ZIP", 8 * Day, "7", "", ""},
      {"day count 0, 23 hours 59 minutes ago", "C:\\FILES\\YAPP\\X.ZIP", 24 * Hour - 60, "0", "0", "23"},
      {"day count 0, 24 hours ago", "C:\\FILES\\YAPP\\X.ZIP", 24 * Hour, "0", "", ""},
      {"registered after now", "C:\\FILES\\YAPP\\X.ZIP", -60, "30", "", ""},
      {"blank path", "   ", Hour, "7", "", ""},
      {"file deleted", "C:\\FILES\\YAPP\\GONE.ZIP", Hour, "7", "", ""},
      {"excluded name", "C:\\FILES\\DOC\\INDEX.TXT", Hour, "7", "", ""},
      {"excluded name in another directory", "C:\\FILES\\YAPP\\INDEX.TXT", Hour, "7", "", ""},
      {"outside the mapped directories", "C:\\FILES\\OTHER\\O.ZIP", Hour, "7", "", ""},
      {"a directory is no file", "C:\\FILES\\YAPP\\SUBDIR", Hour, "7", "", ""},
      {"a mapped directory's name further in the path", "C:\\FILES\\SUB\\S.ZIP", Hour, "7", "", ""},
      {"lower case", "c:\\files\\yapp\\x.zip", Hour, "7", "0", "1"},
      {"leading blanks, a second word", "  C:\\FILES\\YAPP\\X.ZIP  ignored", Hour, "7", "0", "1"},
      {"relative to the current directory", "FILES/YAPP/X.ZIP", Hour, "7", "0", "1"},
      {"dot-dot", "C:\\FILES\\DOC\\..\\YAPP\\X.ZIP", Hour, "7", "0", "1"},
  };
  for (const Case& c : cases) {
    Host host;
    const int64_t now = host.Now();
    host.Config[2] = "\\SUB \\SUB";  // absolute, without drive
    host.Config[10] = "30 INDEX.TXT";
    host.File("FILES/YAPP/X.ZIP", 10, now - Hour);
    // In small letters on the host while ExcludedName is in capitals: ScanCatalogue compares the
    // two byte for byte, so the record is dropped only if FindEntry gives the name in capitals.
    host.File("FILES/DOC/index.txt", 10, now - Hour);
    host.File("FILES/YAPP/INDEX.TXT", 10, now - Hour);
    host.File("FILES/OTHER/O.ZIP", 10, now - Hour);
    host.File("FILES/SUB/S.ZIP", 10, now - Hour);
    host.Dir.MakeDir("FILES/YAPP/SUBDIR");
    host.Catalogue({CatalogueRecord(c.path, "d", static_cast<uint32_t>(now - c.registeredAgo))});
    long days = std::stol(c.days);
    std::string expected =
        c.regDays.empty()
            ? Listing(days, "", 0, "0", 0, 0)
            : Listing(days, Heading("\\YAPP\\") + Row("x.zip", "0", "1", c.regDays, c.regHours, "10", "d"), 1, "10", 0,
                      0);
    EXPECT_EQ(host.List(c.days).Out, expected) << c.what;
  }
}

// RecordReader::Next returns false for the short second record, yet the scan still decodes it,
// filled up with zeros, and stops after that. Of 90 bytes kept, 80 are the path and 10 the
// description, and the time reads as 0.
TEST(ScanCatalogue, FinalPartialRecordIsPaddedWithZeros) {
  struct Case {
    const char* what;
    std::string line11;
    size_t keep;  // bytes of the second record in the file
    std::string body;
    int files;
  };
  // MaxDays -1 acts in two ways. RegistrationAge compares without sign, against 4294967295, so the
  // age is shown; with the time read as 0 it is the clock itself, 20809 days and 12 hours. FileAge
  // compares with sign, 0 > -1, and gives underscores.
  const Case cases[] = {
      // Only the unread bytes 124 to 127 are missing: the record is whole.
      {"cut after the time", "30", 124,
       Heading("\\YAPP\\") + Row("a.zip", "0", "1", "0", "1", "1", "a") +
           Row("b.zip", "0", "1", "0", "2", "1", "0123456789abcdefghij"),
       2},
      // The time is zero: registered far too long ago.
      {"cut in the description", "30", 90, Heading("\\YAPP\\") + Row("a.zip", "0", "1", "0", "1", "1", "a"), 1},
      // A negative MaxDays lets every record pass the age test, and shows
      // the ten description bytes that were read; file ages are blank.
      {"cut in the description, every age", "-1", 90,
       Heading("\\YAPP\\") + Row("a.zip", "____", "__", "0", "1", "1", "a") +
           Row("b.zip", "____", "__", "20809", "12", "1", "0123456789"),
       2},
  };
  for (const Case& c : cases) {
    Host host;
    const int64_t now = host.Now();
    host.Config[10] = c.line11;
    host.File("FILES/YAPP/A.ZIP", 1, now - Hour);
    host.File("FILES/YAPP/B.ZIP", 1, now - Hour);
    std::string second =
        CatalogueRecord("C:\\FILES\\YAPP\\B.ZIP", "0123456789abcdefghij", static_cast<uint32_t>(now - 2 * Hour));
    testsupport::PutU32(second, 124, 0x41414141);
    host.Catalogue(
        {CatalogueRecord("C:\\FILES\\YAPP\\A.ZIP", "a", static_cast<uint32_t>(now - Hour)), second.substr(0, c.keep)});
    long days = c.line11 == "-1" ? -1 : 30;
    EXPECT_EQ(host.List("x").Out, Listing(days, c.body, c.files, std::to_string(c.files), 0, 0)) << c.what;
  }
}

// A run of the program's parts with the services built here, so that a
// test can look at the rows and choose its own clock.
struct DirectRun {
  DirectRun(const std::string& dir, platform::Clock& clock, const testsupport::FakeEnvironment& env)
      : Env(env), Files(dir, Env), Args(1, Argv), Services{Console, clock, Env, Files, Args} {}
  static constexpr const char* Argv[1] = {"NOVAL.EXE"};
  // Members are built in the order they are declared here, not in that of the constructor's list:
  // Env must stand before Files, which is given it, and Services last, as it takes the others.
  testsupport::FakeEnvironment Env;
  testsupport::CapturedConsole Console;
  platform::DosFileSystem Files;
  platform::CommandLine Args;
  platform::Services Services;
};

TEST(ScanCatalogue, RowsHaveTheirFieldsAtFixedPositions) {
  Host host;
  const int64_t now = host.Now();
  host.File("FILES/YAPP/GAMES/CHESS.ZIP", 20480, now - 2 * Day - 3 * Hour);
  host.Catalogue({CatalogueRecord("C:\\FILES\\YAPP\\GAMES\\CHESS.ZIP", "Scacchi", static_cast<uint32_t>(now - 90))});
  host.WriteConfig();
  DirectRun run(host.Dir.Path(), host.Clock, host.HostEnv());
  platform::TextStream out(run.Console);
  std::unique_ptr<lister::ListerRun> lister(new lister::ListerRun);
  lister::ListerConfig& config = lister->Config;
  ASSERT_TRUE(lister::LoadListerConfig(run.Services, out, config, lister->Sources));
  // The load may leave a folder as the configuration writes it, with AsWritten set, while
  // FindDirMapEntry compares absolute texts; so this call comes before the scan. ChooseDayCount
  // must follow the load too, as it limits the number to MaxDays.
  lister::MakeDirMapAbsolute(run.Services.Files, config);
  lister::ChooseDayCount(config, "7");
  lister::RowTable& table = lister->Table;
  uint64_t total = 0;
  ASSERT_TRUE(lister::ScanCatalogue(run.Services, config, table, total));
  ASSERT_EQ(table.Count, 1);
  std::string text(table.RowText(table.Rows[0]));
  const std::string directory = host.Dir.DosRoot() + "\\FILES\\YAPP\\GAMES\\";
  EXPECT_EQ(text, Padded(directory, 80) + " CHESS.ZIP     2    3  0    0  20480   " + Padded("Scacchi", 40));
  // The fields take 80 + 13 + 4 + 2 + 4 + 2 + 7 + 40 = 152 and the blanks between them 7; the
  // description begins at 159 - 40 = 119. A directory of more than 80 characters would be written
  // whole and move the rest.
  EXPECT_EQ(text.size(), 159u);
  EXPECT_EQ(text.substr(119), Padded("Scacchi", 40));
  EXPECT_EQ(total, 20480u);
  EXPECT_EQ(run.Console.Out, "");  // the scan prints nothing
}

// A clock whose first reading removes the catalogue: the catalogue was there
// at start-up and is gone when the listing opens it.
class RemovingClock final : public platform::Clock {
 public:
  RemovingClock(std::string path, int64_t now) : Path(std::move(path)), Now(now) {}
  platform::LocalDateTime LocalNow() override { return {2026, 12, 22, 12, 0, 0}; }
  // ScanCatalogue opens the catalogue before it reads the clock itself, so the removal has to come
  // from an earlier reading, after LoadListerConfig has found the file. Later readings find
  // nothing to remove, and the result of unlink is ignored.
  int64_t UnixNow() override {
    ::unlink(Path.c_str());
    return Now;
  }
  bool SetDate(uint16_t, uint8_t, uint8_t) override { return false; }

 private:
  std::string Path;
  int64_t Now;
};

TEST(ScanCatalogue, CatalogueGoneAtTheScanEndsWithItsMessage) {
  Host host;
  host.WriteConfig();
  RemovingClock clock(host.Dir / "BBS/YAPPLBL.SYS", host.Now());
  const char* argv[] = {"NOVAL.EXE", "N0CALL", "1", "2", "3", "7"};
  testsupport::CapturedConsole console;
  testsupport::FakeEnvironment env = host.HostEnv();
  platform::DosFileSystem files(host.Dir.Path(), env);
  platform::CommandLine args(6, argv);
  platform::Services services{console, clock, env, files, args};
  EXPECT_EQ(platform::InvokeProgram(services, "noval", lister::Run), 0);
  std::string cataloguePath = host.Dir.DosRoot() + "\\BBS\\YAPPLBL.SYS";
  // The search line and the column header tell this failure from a catalogue missing at the load,
  // where LoadListerConfig writes its message without them.
  EXPECT_EQ(console.Out,
            novaltest::SearchLine(7) + novaltest::ColumnHeader + "\r\n Errore " + cataloguePath + " non trovato\r\n");
}

}  // namespace
