// SPDX-License-Identifier: MIT
#include "derarade/user_file.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support.h"

namespace {

using testsupport::HostDir;
using testsupport::Numbered;
using testsupport::UserRecordFields;
using userinfo::UserFile;
using userinfo::UserRecord;

userinfo::UserRecord Decode(const std::string& bytes) {
  userinfo::UserRecord record;
  userinfo::DecodeUserRecord(reinterpret_cast<const unsigned char*>(bytes.data()), record);
  return record;
}

TEST(DecodeUserRecord, TakesEveryFieldFromItsOffset) {
  UserRecordFields f;
  f.Callsign = "OK1ABC-7";  // 8 characters: fills the field, no NUL
  f.ViaPath = "OK0NA-1";
  f.LastListNumber = 0x12345678;
  f.ConnectionCount = -2;
  f.LastConnection = 889121220;
  f.LastNewTime = -123456;
  f.Flags = 0xA001;
  f.MessageBase = 0x1234;
  f.Paging = 23;
  f.Language = 254;
  f.LangNewDate = 0x7F00FF01;
  f.DownloadLimit = 0xBEEF;
  f.ThemeNumber = 201;
  f.Surname = "Surname";
  f.FirstName = "First";
  f.Address = "Address";
  f.City = "City";
  f.HomePhone = "111";
  f.WorkPhone = "222";
  f.HomeBbs = "OK0PAB";
  f.Locator = "JO70FB";
  f.PrivateDirectory = "PRIV";
  f.MessageFilter = "LC";
  f.ModemPassword = "secret";
  f.Postcode = "11000";
  std::string bytes = testsupport::UserRecord(f);
  for (size_t i = 100; i < 120; ++i) bytes[i] = '\xEE';  // the host's own bytes are not read
  UserRecord r = Decode(bytes);
  EXPECT_EQ(userinfo::FieldText(r.Callsign), "OK1ABC-7");
  EXPECT_EQ(userinfo::FieldText(r.ViaPath), "OK0NA-1");
  EXPECT_EQ(r.LastListNumber, 0x12345678);
  EXPECT_EQ(r.ConnectionCount, -2);
  EXPECT_EQ(r.LastConnection, 889121220);
  EXPECT_EQ(r.LastNewTime, -123456);
  EXPECT_EQ(r.Flags, 0xA001);
  EXPECT_EQ(r.MessageBase, 0x1234);
  EXPECT_EQ(r.Paging, 23);
  EXPECT_EQ(r.Language, 254);
  EXPECT_EQ(r.LangNewDate, 0x7F00FF01);
  EXPECT_EQ(r.DownloadLimit, 0xBEEF);
  EXPECT_EQ(r.ThemeNumber, 201);
  EXPECT_EQ(userinfo::FieldText(r.Surname), "Surname");
  EXPECT_EQ(userinfo::FieldText(r.FirstName), "First");
  EXPECT_EQ(userinfo::FieldText(r.Address), "Address");
  EXPECT_EQ(userinfo::FieldText(r.City), "City");
  EXPECT_EQ(userinfo::FieldText(r.HomePhone), "111");
  EXPECT_EQ(userinfo::FieldText(r.WorkPhone), "222");
  EXPECT_EQ(userinfo::FieldText(r.HomeBbs), "OK0PAB");
  EXPECT_EQ(userinfo::FieldText(r.Locator), "JO70FB");
  EXPECT_EQ(userinfo::FieldText(r.PrivateDirectory), "PRIV");
  EXPECT_EQ(userinfo::FieldText(r.MessageFilter), "LC");
  EXPECT_EQ(userinfo::FieldText(r.ModemPassword), "secret");
  EXPECT_EQ(userinfo::FieldText(r.Postcode), "11000");
}

// Each text field filled to its width with its own letter: no field reaches
// into its neighbour, and the last one ends at byte 360.
TEST(DecodeUserRecord, TextFieldsHaveTheirWidths) {
  UserRecordFields f;
  f.Callsign = std::string(8, 'a');
  f.ViaPath = std::string(64, 'b');
  f.Surname = std::string(18, 'c');
  f.FirstName = std::string(13, 'd');
  f.Address = std::string(61, 'e');
  f.City = std::string(31, 'f');
  f.HomePhone = std::string(13, 'g');
  f.WorkPhone = std::string(13, 'h');
  f.HomeBbs = std::string(41, 'i');
  f.Locator = std::string(7, 'j');
  f.PrivateDirectory = std::string(13, 'k');
  f.MessageFilter = std::string(7, 'l');
  f.ModemPassword = std::string(13, 'm');
  f.Postcode = std::string(9, 'n');
  UserRecord r = Decode(testsupport::UserRecord(f));
  EXPECT_EQ(userinfo::FieldText(r.Callsign), f.Callsign);
  EXPECT_EQ(userinfo::FieldText(r.ViaPath), f.ViaPath);
  EXPECT_EQ(userinfo::FieldText(r.Surname), f.Surname);
  EXPECT_EQ(userinfo::FieldText(r.FirstName), f.FirstName);
  EXPECT_EQ(userinfo::FieldText(r.Address), f.Address);
  EXPECT_EQ(userinfo::FieldText(r.City), f.City);
  EXPECT_EQ(userinfo::FieldText(r.HomePhone), f.HomePhone);
  EXPECT_EQ(userinfo::FieldText(r.WorkPhone), f.WorkPhone);
  EXPECT_EQ(userinfo::FieldText(r.HomeBbs), f.HomeBbs);
  EXPECT_EQ(userinfo::FieldText(r.Locator), f.Locator);
  EXPECT_EQ(userinfo::FieldText(r.PrivateDirectory), f.PrivateDirectory);
  EXPECT_EQ(userinfo::FieldText(r.MessageFilter), f.MessageFilter);
  EXPECT_EQ(userinfo::FieldText(r.ModemPassword), f.ModemPassword);
  EXPECT_EQ(userinfo::FieldText(r.Postcode), f.Postcode);
}

TEST(DecodeUserRecord, AllOnesAreUnsignedOrMinusOneByField) {
  UserRecord r = Decode(std::string(360, '\xFF'));
  EXPECT_EQ(r.LastListNumber, -1);
  EXPECT_EQ(r.ConnectionCount, -1);
  EXPECT_EQ(r.LastConnection, -1);
  EXPECT_EQ(r.Flags, 65535);
  EXPECT_EQ(r.MessageBase, 65535);
  EXPECT_EQ(r.DownloadLimit, 65535);
  EXPECT_EQ(r.Paging, 255);
  EXPECT_EQ(r.Language, 255);
  EXPECT_EQ(r.ThemeNumber, 255);
}

TEST(TextUpToNul, EndsAtTheFirstNulOrFillsTheField) {
  struct Case {
    std::string field;
    std::string text;
  } cases[] = {
      {std::string(7, '\0'), ""},           {"JO70FBX", "JO70FBX"},
      {std::string("AB\0CD\0\0", 7), "AB"}, {std::string(" A  \0\0\0", 7), " A  "},
      {std::string("\0XYZXYZ", 7), ""},     {std::string("\xE1\x80%$\t\0\0", 7), "\xE1\x80%$\t"},
  };
  for (const Case& c : cases) {
    // A field is all 7 bytes of its record, the NULs that end it included.
    ASSERT_EQ(c.field.size(), 7u) << c.text;
    EXPECT_EQ(platform::TextUpToNul(c.field.data(), 7), c.text) << c.text;
  }
}

TEST(FlagPattern, ShowsBit15First) {
  struct Case {
    uint16_t flags;
    const char* pattern;
  } cases[] = {{0, "................"},      {0xFFFF, "****************"}, {5, ".............*.*"},
               {0x8000, "*..............."}, {0x0001, "...............*"}, {0xA55A, "*.*..*.*.*.**.*."}};
  for (const Case& c : cases) EXPECT_EQ(userinfo::FlagPattern(c.flags).View(), c.pattern) << c.flags;
}

// ---- reading the file ----

std::string Records(int count, int first = 0) {
  std::string bytes;
  for (int n = first; n < first + count; ++n) {
    UserRecordFields f;
    f.Callsign = Numbered("U", n);
    f.ConnectionCount = n;
    bytes += testsupport::UserRecord(f);
  }
  return bytes;
}

// Reads the open file to its end: the callsigns read, then "FAIL" when a
// read failed before the counted records were all read.
std::vector<std::string> ReadAll(UserFile& file) {
  std::vector<std::string> seen;
  uint64_t count = file.Count();
  UserRecord record;
  for (uint64_t n = 0; n < count; ++n) {
    if (!file.Read(record)) {
      seen.push_back("FAIL");
      break;
    }
    seen.push_back(std::string(userinfo::FieldText(record.Callsign)));
  }
  return seen;
}

std::vector<std::string> Expected(int records, bool fails) {
  std::vector<std::string> seen;
  for (int n = 0; n < records; ++n) seen.push_back(Numbered("U", n));
  if (fails) seen.push_back("FAIL");
  return seen;
}

TEST(UserFile, CountsWholeRecordsOnly) {
  struct Case {
    size_t bytes;
    uint64_t records;
  } cases[] = {{0, 0}, {1, 0}, {359, 0}, {360, 1}, {361, 1}, {719, 1}, {720, 2}, {721, 2}};
  for (const Case& c : cases) {
    HostDir host;
    std::string data = Records(3);
    for (size_t i = 360 * static_cast<size_t>(c.records); i < data.size(); ++i)
      data[i] = 'T';  // trailing bytes never show
    host.Write("INF.SYS", data.substr(0, c.bytes));
    platform::DosFileSystem files(host.Path(), testsupport::NoVariables());
    unsigned char block[360 * 4];
    UserFile file(block, sizeof block);
    ASSERT_TRUE(file.Open(files, "INF.SYS"));
    EXPECT_EQ(ReadAll(file), Expected(static_cast<int>(c.records), false)) << c.bytes;
    file.Close();
  }
}

TEST(UserFile, OpensForReadingOnlyAndRefusesWhatIsNoFile) {
  HostDir host;
  host.Write("DATA/INF.SYS", Records(1));
  host.MakeDir("DIR/INF.SYS");
  platform::DosFileSystem files(host.Path(), testsupport::NoVariables());
  unsigned char block[360];
  UserFile file(block, sizeof block);
  EXPECT_FALSE(file.Open(files, "MISSING\\INF.SYS"));
  EXPECT_FALSE(file.Open(files, "DIR\\INF.SYS"));
  // A file that may only be read is opened all the same (the privilege-dropping
  // test of the program shows it for an unprivileged user).
  host.SetMode("DATA/INF.SYS", 0444);
  ASSERT_TRUE(file.Open(files, "data\\inf.sys"));
  EXPECT_EQ(ReadAll(file), Expected(1, false));
  file.Close();
}

// A file that shrinks after it was counted: whatever the block size, the
// reads succeed for the records it still holds whole, then fail, exactly as
// one read per record (a block of one record) does.
TEST(UserFile, FailsAtTheFirstMissingRecordWhateverTheBlockSize) {
  const int counted = 800;
  const size_t shrinkTo[] = {0,
                             100,
                             359,
                             360,
                             361,
                             719,
                             720,
                             2 * 360 + 5,
                             91 * 360,
                             91 * 360 + 1,
                             92 * 360,
                             182 * 360,
                             199 * 360,
                             199 * 360 + 359,
                             364 * 360 - 1,
                             364 * 360,
                             364 * 360 + 1,
                             365 * 360,
                             728 * 360 + 359,
                             799 * 360 + 359};
  const size_t blockRecords[] = {1, 2, 7, 91, 364};
  for (size_t size : shrinkTo) {
    for (size_t records : blockRecords) {
      HostDir host;
      host.Write("INF.SYS", Records(counted));
      platform::DosFileSystem files(host.Path(), testsupport::NoVariables());
      std::vector<unsigned char> block(records * 360 + 17);  // a remainder that is not a record is unused
      UserFile file(block.data(), block.size());
      ASSERT_TRUE(file.Open(files, "INF.SYS"));
      ASSERT_EQ(file.Count(), static_cast<uint64_t>(counted));
      ASSERT_EQ(truncate((host / "INF.SYS").c_str(), static_cast<off_t>(size)), 0);
      std::vector<std::string> seen;
      UserRecord record;
      for (int n = 0; n < counted; ++n) {
        if (!file.Read(record)) {
          seen.push_back("FAIL");
          break;
        }
        seen.push_back(std::string(userinfo::FieldText(record.Callsign)));
      }
      EXPECT_EQ(seen, Expected(static_cast<int>(size / 360), true)) << size << " bytes, block of " << records;
    }
  }
}

// A shrink behind the records already read: the next read meets the new
// end. A block of 8 records is filled 2, then 4, then 8 records at a time.
TEST(UserFile, FailsWhenTheFileShrinksDuringTheScan) {
  HostDir host;
  host.Write("INF.SYS", Records(300));
  platform::DosFileSystem files(host.Path(), testsupport::NoVariables());
  unsigned char block[8 * 360];
  UserFile file(block, sizeof block);
  ASSERT_TRUE(file.Open(files, "INF.SYS"));
  ASSERT_EQ(file.Count(), 300u);
  UserRecord record;
  for (int n = 0; n < 6; ++n) ASSERT_TRUE(file.Read(record)) << n;
  ASSERT_EQ(truncate((host / "INF.SYS").c_str(), 150 * 360 + 200), 0);
  for (int n = 6; n < 150; ++n) {
    ASSERT_TRUE(file.Read(record)) << n;
    ASSERT_EQ(userinfo::FieldText(record.Callsign), Numbered("U", n));
  }
  EXPECT_FALSE(file.Read(record));
  EXPECT_FALSE(file.Read(record));  // and stays failed
}

// A file that grows after it was counted: the first block asks for the
// counted records only, so a read past them still finds the record that was
// added, as one read per record would.
TEST(UserFile, ReadsBlocksNoFurtherThanCounted) {
  HostDir host;
  host.Write("INF.SYS", Records(3));
  platform::DosFileSystem files(host.Path(), testsupport::NoVariables());
  unsigned char block[91 * 360];
  UserFile file(block, sizeof block);
  ASSERT_TRUE(file.Open(files, "INF.SYS"));
  ASSERT_EQ(file.Count(), 3u);
  UserRecord record;
  ASSERT_TRUE(file.Read(record));
  host.Write("INF.SYS", Records(5));  // rewritten in place, now 5 records
  for (int n = 1; n < 5; ++n) {
    ASSERT_TRUE(file.Read(record)) << n;
    EXPECT_EQ(userinfo::FieldText(record.Callsign), Numbered("U", n));
  }
  EXPECT_FALSE(file.Read(record));
  file.Close();
}

// A read that the system refuses (a kernel attribute that reports a size
// but answers every read with an error) is a failed read.
TEST(UserFile, AFailingReadIsAFailure) {
  SKIP_ON_WINDOWS("a kernel attribute file of /sys, through a link");
  const char* refusing = "/sys/class/net/lo/speed";
  int fd = open(refusing, O_RDONLY);
  char probe[16];
  if (fd < 0 || read(fd, probe, sizeof probe) >= 0) {
    if (fd >= 0) close(fd);
    GTEST_SKIP() << refusing << " is not there or can be read here";
  }
  close(fd);
  HostDir host;
  ASSERT_TRUE(host.MakeLink("INF.SYS", refusing));
  platform::DosFileSystem files(host.Path(), testsupport::NoVariables());
  unsigned char block[91 * 360];
  UserFile file(block, sizeof block);
  ASSERT_TRUE(file.Open(files, "INF.SYS"));
  ASSERT_GT(file.Count(), 0u);
  UserRecord record;
  EXPECT_FALSE(file.Read(record));
}

}  // namespace
