// SPDX-License-Identifier: MIT
#include "temax/topic_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_fs.h"
#include "tests/support.h"

namespace {

using testsupport::CapturedConsole;
using testsupport::FakeEnvironment;
using testsupport::HostDir;
using testsupport::TopicFile;
using testsupport::TopicSlot;
using namespace topics;

// The host's spelling of the name that the constructor's SetTopicFileName builds as
// "PG\LE\N0CALL.GR". Tests use it to reach the same file past DosFileSystem.
const char kFile[] = "PG/LE/N0CALL.GR";

// Ends each line with CR LF, as the console output does where WriteAnswer is told to finish a
// line.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A host folder with PG/LE, its file system, a console and a store named
// for N0CALL.
class TopicFileTest : public ::testing::Test {
 protected:
  TopicFileTest() : files(host.Path(), env) {
    host.MakeDir("PG/LE");
    SetTopicFileName(store, "N0CALL");
  }

  // Goes through a real file, so bytes of another size than 8520 would be deleted by LoadTopicSet
  // and leave the store empty.
  void Load(const std::string& bytes) {
    host.Write(kFile, bytes);
    LoadTopicSet(store, files);
  }
  // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which a function
  // returning a string cannot do.
  std::string Saved() {
    EXPECT_EQ(SaveTopicSet(store, files), 0);
    return host.Read(kFile);
  }
  // What ShowTopicOrClearEmpty writes for slot k, with no offset.
  std::string Shown(int k) {
    // The console collects output across calls, so what earlier calls wrote has to go first. A
    // topic without members is cleared by being shown, so a second call for it would no longer
    // give its name.
    out.Out.clear();
    ShowTopicOrClearEmpty(store, out, k, 0);
    return out.Out;
  }

  // The order of these members matters: files is constructed from host.Path() and env, so both
  // must be declared, and thus constructed, before it.
  HostDir host;
  FakeEnvironment env;
  platform::DosFileSystem files;
  CapturedConsole out;
  TopicStore store;
};

TEST_F(TopicFileTest, FileNameIsBuiltBelowTheTopicDirectoryAndCutAt79) {
  EXPECT_EQ(store.FileNameView(), "PG\\LE\\N0CALL.GR");
  // "PG\LE\" takes 6 of the 79 characters, which leaves 73 for the callsign. The cut falls inside
  // the callsign here, so ".GR" is lost as well.
  SetTopicFileName(store, std::string(80, 'A'));
  EXPECT_EQ(store.FileNameView(), "PG\\LE\\" + std::string(73, 'A'));
}

TEST_F(TopicFileTest, SavesEveryFieldAtItsOffsetLittleEndian) {
  SelectOrCreateTopic(store, "/OK");
  ASSERT_EQ(store.CurrentTopic, 1);
  AddMember(store, "O?INFO");
  AddMember(store, "HOLE");
  AddMember(store, "FORUM");
  // Removing only zeroes the length at position 2. FORUM stays at position 3, and the expected
  // record below has an empty text between the two.
  RemoveMember(store, "HOLE");
  store.Slot(1).LastViewed = 889121220;
  // The last slot and its last member check the far end of the layout: record 30 starts at 284 *
  // 29 = 8236, member 30 at 10 + 9 * 29 = 271 within it, and the time fills the last four bytes,
  // 8516 to 8519.
  store.Slot(30).Name.Set("/LAST");
  store.Slot(30).Members[29].Set("12345678");
  // A negative time checks the passage through uint32_t: -2 is stored as FE FF FF FF and must come
  // back with its sign.
  store.Slot(30).LastViewed = -2;

  std::vector<TopicSlot> slots(30);
  slots[0] = {"/OK", {"O?INFO", "", "FORUM"}, 889121220};
  slots[29] = {"/LAST", std::vector<std::string>(29, ""), -2};
  slots[29].Members.push_back("12345678");
  // The removed member's characters are not written: NUL behind each length.
  EXPECT_EQ(Saved(), TopicFile(slots));
  // The save goes through "~N0CALL.TMP", which must be gone once it has been renamed into place.
  EXPECT_EQ(host.List("PG/LE"), std::vector<std::string>{"N0CALL.GR"});
}

TEST_F(TopicFileTest, WritesBackWhatItLoadedWithNulBehindEachLength) {
  std::string bytes(8520, '\0');
  // The pattern repeats every 251 bytes and a record has 284, so neighbouring records differ and a
  // field written at a wrong offset shows up.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 251);
  std::string expected = bytes;
  for (size_t k = 0; k < 30; ++k) {  // every length byte within its field
    size_t base = 284 * k;
    // Lengths run through 0 to 9 for names and, below, 0 to 8 for members, so both empty and full
    // fields occur. The bytes behind each length are expected as NUL; the four time bytes keep the
    // pattern.
    bytes[base] = expected[base] = static_cast<char>(k % 10);
    for (size_t c = k % 10; c < 9; ++c) expected[base + 1 + c] = '\0';
    for (size_t i = 0; i < 30; ++i) {
      size_t field = base + 10 + 9 * i, length = (k + i) % 9;
      bytes[field] = expected[field] = static_cast<char>(length);
      for (size_t c = length; c < 8; ++c) expected[field + 1 + c] = '\0';
    }
  }
  Load(bytes);
  EXPECT_EQ(Saved(), expected);
}

TEST_F(TopicFileTest, ReadsAFileWrittenElsewhereByItsLengthsOnly) {
  std::string bytes = TopicFile({{"/OK", {"A", "", "B"}, 0}, {"", {}, 0}, {"/X", {"C"}, 889121220}});
  // Bytes behind each text's length carry no meaning.
  bytes.replace(1 + 3, 6, "QQQQQQ");
  // Member 1 has its length byte at 10 and its "A" at 11, so the junk fills 12 to 18 and stops
  // before the length byte of member 2 at 19.
  bytes.replace(11 + 1, 7, "ZZZZZZZ");
  bytes.replace(20, 8, "JUNKJUNK");  // position 2 empty, characters behind
  Load(bytes);
  out.Out.clear();
  // The offset is in seconds and is added to the stored time: 0 is shown as 01:00. Slot 2 has no
  // name and gives no line.
  ListTopics(store, out, "N0CALL", 3600);
  EXPECT_EQ(out.Out, Lines({"/OK: A B (1.1.1970 01:00)", "/X: C (5.3.1998 19:07)"}));
}

TEST_F(TopicFileTest, TakesALengthAboveItsFieldAsTheFieldsSize) {
  std::string bytes = TopicFile({{"/ABCDEFGH", {"12345678", "B"}, 0}});
  // 200 is above the 9 characters of a name and is read as 9, which here is exactly the whole
  // name.
  bytes[0] = static_cast<char>(200);
  bytes[19] = static_cast<char>(9);  // member 2: "B" and seven NUL bytes
  Load(bytes);
  EXPECT_EQ(Shown(1), "/ABCDEFGH: 12345678 B" + std::string(7, '\0') + " (1.1.1970 00:00)\r\n");
  // The save writes the lengths as they were reduced at load, so the file is in order from then
  // on.
  std::string fixed = Saved();
  EXPECT_EQ(fixed[0], 9);
  EXPECT_EQ(fixed[19], 8);
}

// A read-only one is left as it is, and read as no topics either.
TEST_F(TopicFileTest, DeletesAFileOfAnyOtherSizeAtLoadUnlessItIsReadOnly) {
  std::string whole = TopicFile({{"/OK", {"A"}, 0}});
  struct Case {
    size_t size;
    // The sizes lie just beside 8520 on both sides, at nothing and one byte, and at twice the
    // size: a file that begins with a whole valid set is still refused.
    bool readOnly;
  } cases[] = {{0, false}, {1, false}, {8519, false}, {8521, false}, {17040, false}, {0, true}, {8519, true}};
  for (const Case& c : cases) {
    std::string where = std::to_string(c.size) + (c.readOnly ? " read-only" : "");
    std::string bytes = whole;
    // Either cuts the valid set short or extends it with "x", so the size alone decides.
    bytes.resize(c.size, 'x');
    host.Write(kFile, bytes);
    if (c.readOnly) host.SetMode(kFile, 0444);
    LoadTopicSet(store, files);
    EXPECT_EQ(host.Exists(kFile), c.readOnly) << where;
    if (c.readOnly) {
      EXPECT_EQ(host.Read(kFile), bytes) << where;
    }
    // An empty listing shows that no topic was taken from the file, whether it was deleted or
    // kept.
    out.Out.clear();
    ListTopics(store, out, "N0CALL", 0);
    EXPECT_EQ(out.Out, Lines({"N0CALL nema definovanou zadnou globalni rubriku."})) << where;
    // Makes the file writable again before a following case writes its own content over it.
    if (c.readOnly) host.SetMode(kFile, 0644);
  }
}

TEST_F(TopicFileTest, AMissingFileOrADirectoryIsAUserWithoutTopics) {
  // Fills the store first, as otherwise the loads below could not show that they empty it.
  Load(TopicFile({{"/OK", {"A"}, 0}}));
  SetTopicFileName(store, "OK1ABC");
  LoadTopicSet(store, files);  // the first content is discarded entirely
  for (int k = 1; k <= 30; ++k) EXPECT_EQ(store.Slot(k).Name.Length, 0) << k;
  EXPECT_FALSE(host.Exists("PG/LE/OK1ABC.GR"));

  // A directory under the file's name fails to open as a file, so the load returns before the size
  // check that could delete it.
  host.MakeDir("PG/LE/OK1ABC.GR");
  LoadTopicSet(store, files);
  EXPECT_EQ(store.Slot(1).Name.Length, 0);
  EXPECT_TRUE(host.Exists("PG/LE/OK1ABC.GR"));
}

TEST_F(TopicFileTest, FindsTheFileWithoutRegardToCaseAndReplacesItInPlace) {
  HostDir other;
  other.Write("pg/le/n0call.gr", TopicFile({{"/OK", {"A"}, 0}}));
  other.SetMode("pg/le/n0call.gr", 0640);
  platform::DosFileSystem otherFiles(other.Path(), env);
  LoadTopicSet(store, otherFiles);
  ASSERT_EQ(store.Slot(1).Name.View(), "/OK");
  // LoadTopicSet does not set the current slot, and AddMember needs one from 1 to 30, so it is
  // chosen by hand.
  store.CurrentTopic = 1;
  AddMember(store, "B");
  ASSERT_EQ(SaveTopicSet(store, otherFiles), 0);
  // The save keeps the lower-case name that it found and makes no second file in upper case beside
  // it.
  EXPECT_EQ(other.List("pg/le"), std::vector<std::string>{"n0call.gr"});
  EXPECT_EQ(other.Read("pg/le/n0call.gr"), TopicFile({{"/OK", {"A", "B"}, 0}}));
  if (!testsupport::OnWindows) {  // Windows files have no permission bits
    struct stat st;
    ASSERT_EQ(stat((other / "pg/le/n0call.gr").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);  // the old file's permissions
  }
}

TEST_F(TopicFileTest, ASaveThatCannotWriteLeavesNothingBehind) {
  HostDir bare;  // no PG\LE
  platform::DosFileSystem bareFiles(bare.Path(), env);
  EXPECT_NE(SaveTopicSet(store, bareFiles), 0);
  EXPECT_EQ(bare.List(), std::vector<std::string>{});
}

TEST_F(TopicFileTest, EnsureTopicDirectoryCreatesOneLevelOnly) {
  HostDir bare;
  platform::DosFileSystem bareFiles(bare.Path(), env);
  // MakeDirectory is asked for PG\LE in one step, which fails while PG itself is missing, and that
  // failure is ignored.
  EnsureTopicDirectory(bareFiles);  // PG missing: nothing is created
  EXPECT_EQ(bare.List(), std::vector<std::string>{});
  bare.MakeDir("pg");
  platform::DosFileSystem laterFiles(bare.Path(), env);  // a later run
  EnsureTopicDirectory(laterFiles);
  EXPECT_EQ(bare.List("pg"), std::vector<std::string>{"LE"});
  // The directory can be entered now, so this call makes nothing.
  EnsureTopicDirectory(laterFiles);
  EXPECT_EQ(bare.List("pg"), std::vector<std::string>{"LE"});
}

TEST_F(TopicFileTest, ASaveRemovesOnlyItsOwnStaleTemporary) {
  SKIP_ON_WINDOWS("links");
  for (const char* name : {"~OK1ABC.TMP", "~ok1abc.tmp", "A.GR", "B.TMP"})
    host.Write(std::string("PG/LE/") + name, "x");
  host.Write("OUTSIDE.TXT", "kept");
  // Whatever stands under the save's own new file's name goes, a link
  // without being followed; another user's is left for that user's save.
  ASSERT_TRUE(host.MakeLink("PG/LE/~N0CALL.TMP", host / "OUTSIDE.TXT"));
  EXPECT_EQ(SaveTopicSet(store, files), 0);
  // The store was never loaded or changed: every length and time in it is zero, which gives a file
  // of NUL bytes only.
  EXPECT_EQ(host.Read(kFile), std::string(8520, '\0'));
  EXPECT_EQ(host.Read("OUTSIDE.TXT"), "kept");
  EXPECT_EQ(host.List("PG/LE"), (std::vector<std::string>{"A.GR", "B.TMP", "N0CALL.GR", "~OK1ABC.TMP", "~ok1abc.tmp"}));
}

// Member changes on a fresh topic /OK, one row per sequence: "+X" adds,
// "-X" removes; the listing of the topic afterwards.
struct MemberCase {
  // The first character picks the operation and the rest is the pattern, so a lone "+" or "-"
  // passes an empty pattern.
  std::vector<std::string> ops;
  std::string shown;
};

TEST_F(TopicFileTest, AddsAndRemovesMembersByPosition) {
  std::vector<std::string> thirty;
  for (int i = 1; i <= 30; ++i) thirty.push_back("+M" + std::to_string(i));
  std::vector<std::string> thirtyOne = thirty;
  thirtyOne.push_back("+EXTRA");
  std::string allThirty = "/OK:";
  for (int i = 1; i <= 30; ++i) allThirty += " M" + std::to_string(i);

  const std::string never = " (1.1.1970 00:00)";
  // D takes the position that B left, hence "A D C". DXNEWSLETTER and DXNEWSLEX are both cut to
  // DXNEWSLE, so the second is a duplicate, and the removal cuts its pattern too. An empty pattern
  // equals the first free position, so adding or removing it changes nothing. Case counts, so
  // "-Forum" removes neither spelling. A 31st member finds no free position and is dropped.
  const MemberCase cases[] = {
      {{"+A", "+A"}, "/OK: A" + never},
      {{"+A", "+B", "+C", "-B", "+D"}, "/OK: A D C" + never},
      {{"+A", "+B", "-A", "-B", "+C", "+D"}, "/OK: C D" + never},
      {{"+DXNEWSLETTER", "+DXNEWSLEX"}, "/OK: DXNEWSLE" + never},
      {{"+DXNEWSLETTER", "-DXNEWSLEYY"}, "Globalni rubrika /OK nic neobsahuje a bude zrusena."},
      {{"+", "+A", "+"}, "/OK: A" + never},
      {{"+A", "-B", "-"}, "/OK: A" + never},
      {{"+forum", "+FORUM", "-Forum"}, "/OK: forum FORUM" + never},
      {thirty, allThirty + never},
      {thirtyOne, allThirty + never},
  };
  for (const MemberCase& c : cases) {
    // Starts each row with all positions free, so /OK lands in slot 1, the one shown below.
    store = TopicStore();
    SelectOrCreateTopic(store, "/OK");
    for (const std::string& op : c.ops)
      (op[0] == '+' ? AddMember : RemoveMember)(store, std::string_view(op).substr(1));
    EXPECT_EQ(Shown(1), c.shown + "\r\n") << c.ops.size() << " ops, first " << c.ops[0];
  }
}

TEST_F(TopicFileTest, RemovesOnlyTheFirstOfTwoEqualMembers) {
  // AddMember refuses duplicates, so two equal members can come only from a file.
  Load(TopicFile({{"/OK", {"X", "Y", "X"}, 0}}));
  SelectOrCreateTopic(store, "/OK");
  RemoveMember(store, "X");
  EXPECT_EQ(Shown(1), "/OK: Y X (1.1.1970 00:00)\r\n");
  AddMember(store, "Z");
  EXPECT_EQ(Shown(1), "/OK: Z Y X (1.1.1970 00:00)\r\n");
}

TEST_F(TopicFileTest, SelectsTheNamedSlotOrTheFirstFreeOne) {
  Load(TopicFile({{"/A", {"1"}, 0}, {"", {"LEFT"}, 77}, {"/B", {"2"}, 0}}));
  SelectOrCreateTopic(store, "/B");
  EXPECT_EQ(store.CurrentTopic, 3);
  // No slot has this exact name, so the second pass takes the first free one, slot 2, although /B
  // exists.
  SelectOrCreateTopic(store, "/b");  // names compare exactly
  EXPECT_EQ(store.CurrentTopic, 2);
  // A free slot of a file written elsewhere keeps what it held.
  EXPECT_EQ(Shown(2), "/b: LEFT (1.1.1970 00:01)\r\n");
  // Slots 1 to 3 are named by now. The name has 10 characters and is cut to 9 when stored.
  SelectOrCreateTopic(store, "/NEWNAME12");
  EXPECT_EQ(store.CurrentTopic, 4);
  EXPECT_EQ(store.Slot(4).Name.View(), "/NEWNAME1");
}

TEST_F(TopicFileTest, FindsNoSlotWhenAllThirtyAreNamed) {
  std::vector<TopicSlot> slots;
  for (int k = 1; k <= 30; ++k) slots.push_back({"/T" + std::to_string(k), {"M"}, k});
  Load(TopicFile(slots));
  // A name that exists is found even in a full set, since the search for it comes before the
  // search for a free slot.
  SelectOrCreateTopic(store, "/T30");
  EXPECT_EQ(store.CurrentTopic, 30);
  SelectOrCreateTopic(store, "/NEW");
  // 0 tells the caller that no topic could be selected. No existing slot was overwritten, as the
  // save below shows.
  EXPECT_EQ(store.CurrentTopic, 0);
  EXPECT_EQ(Saved(), TopicFile(slots));
}

TEST_F(TopicFileTest, ShowsTheTopicLineWithTheOffsetAndDoubledCharacters) {
  Load(TopicFile(
      {{"/OK", {"O?INFO", "", "FORUM", "BAZAR"}, 889117620}, {"/$%", {"A$", "%"}, 2147483647}, {"/EMPTY", {}, 5}}));
  out.Out.clear();
  ShowTopicOrClearEmpty(store, out, 1, 3600);
  EXPECT_EQ(out.Out, "/OK: O?INFO FORUM BAZAR (5.3.1998 18:07)\r\n");
  out.Out.clear();
  // 2147483647 is the largest int32_t, so adding 3600 overflows it; the result is shown as the
  // start of 1970.
  ShowTopicOrClearEmpty(store, out, 2, 3600);  // the sum wraps below zero
  EXPECT_EQ(out.Out, "/$$%%: A$$ %% (1.1.1970 00:00)\r\n");
  out.Out.clear();
  ShowTopicOrClearEmpty(store, out, 3, 0);
  EXPECT_EQ(out.Out, "Globalni rubrika /EMPTY nic neobsahuje a bude zrusena.\r\n");
  EXPECT_EQ(store.Slot(3).Name.Length, 0);
  EXPECT_EQ(store.Slot(3).LastViewed, 0);
}

TEST_F(TopicFileTest, WritesALineLongerThanOneAnswerTextWhole) {
  std::vector<std::string> members;
  std::string expected = "/";
  // The name is "/" and eight "$", and each "$" comes out doubled, hence 16.
  expected.append(16, '$').append(":");
  for (int i = 0; i < 30; ++i) {
    // Seven letters and a "$" fill all 8 characters. The letters start again after Z, so members
    // 27 to 30 repeat earlier ones, which a load accepts.
    members.push_back(std::string(7, static_cast<char>('A' + i % 26)) + "$");
    expected += " " + members.back() + "$";
  }
  expected += " (1.1.1970 00:00)\r\n";
  Load(TopicFile({{"/$$$$$$$$", members, 0}}));
  EXPECT_EQ(Shown(1), expected);
  // The line comes to 337 characters. The check keeps the test meaningful should its data be
  // shortened.
  EXPECT_GT(expected.size(), 300u);
}

TEST_F(TopicFileTest, ListsNamedSlotsInOrderOrSaysThereIsNone) {
  out.Out.clear();
  ListTopics(store, out, "OK1ABC", 0);
  EXPECT_EQ(out.Out, Lines({"OK1ABC nema definovanou zadnou globalni rubriku."}));

  std::vector<TopicSlot> slots(8);
  slots[2] = {"/C", {"", "C1"}, 60};
  slots[4] = {"/EMPTY", {}, 0};
  // Has a member but no name, so the listing passes over it as a free slot.
  slots[5] = {"", {"UNNAMED"}, 0};
  slots[7] = {"/A", {"A1", "A2"}, 86400};
  Load(TopicFile(slots));
  const std::string listing = Lines({
      "/C: C1 (1.1.1970 00:01)",
      "Globalni rubrika /EMPTY nic neobsahuje a bude zrusena.",
      "/A: A1 A2 (2.1.1970 00:00)",
  });
  out.Out.clear();
  ListTopics(store, out, "N0CALL", 0);
  EXPECT_EQ(out.Out, listing);
  // A listing does not save: the empty topic is reported again next time.
  LoadTopicSet(store, files);
  out.Out.clear();
  ListTopics(store, out, "N0CALL", 0);
  EXPECT_EQ(out.Out, listing);
}

// The names of PG/LE in the order in which the directory gives them.
std::vector<std::string> DirectoryOrder(const HostDir& host) {
  std::vector<std::string> names;
  // Listings are compared in the order in which the directory yields its names, since
  // ListTopicFiles does not sort them.
  if (DIR* dir = opendir((host / "PG/LE").c_str())) {
    while (struct dirent* entry = readdir(dir)) names.push_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

TEST_F(TopicFileTest, ListsTheCallsignsOfAllTopicFilesEightToALine) {
  // The counts lie around the multiples of eight, where a row is closed.
  for (int count : {0, 1, 7, 8, 10, 16, 17}) {
    HostDir other;
    other.MakeDir("PG/LE");
    // Numbers from 1000 keep each callsign at 6 characters, so three spaces fill it to the 9
    // columns of a listing entry.
    for (int i = 0; i < count; ++i) other.Write("PG/LE/OK" + std::to_string(1000 + i) + ".GR", "");
    platform::DosFileSystem otherFiles(other.Path(), env);
    std::string expected;
    int n = 0;
    for (const std::string& name : DirectoryOrder(other)) {
      if (name[0] == '.') continue;
      expected += name.substr(0, 6) + "   ";
      if (++n % 8 == 0) expected += "\r\n";
    }
    // The line end before the count is written in every case: it closes a partial row, and after a
    // full row or no names it gives an empty line.
    expected += "\r\nPocet uzivatelu: " + std::to_string(count) + "\r\n";
    out.Out.clear();
    ListTopicFiles(otherFiles, out);
    EXPECT_EQ(out.Out, expected) << count;
  }
}

// What the folder holds reaches the user's terminal: only the names that a
// save makes are listed, letters and digits before ".GR", at most as many
// as a file name leaves for them (70).
TEST_F(TopicFileTest, ListsOnlyTheNamesThatASaveMakes) {
  // 79 characters less "PG\LE\" (6) and ".GR" (3) leave 70. One letter more, as in the unlisted
  // names, is too long.
  const std::string longest(70, 'L');
  std::vector<std::string> listed = {"ab.gr", "LONGCALLSIGN.GR", longest + ".GR"};
  std::vector<std::string> unlisted = {"A.B.GR", longest + "L.GR", ".GR",    "A-1.GR", "A B.GR",
                                       "X.TXT",  "Y.GRX",          "~Z.TMP", "GR",     "W.G"};
  if (!testsupport::OnWindows)
    for (std::string odd : {"\x1b[2J.GR", "A\rB.GR", "A\nB.GR", "\xc4\xc4.GR", "A\x7f.GR"}) unlisted.push_back(odd);
  for (const std::string& name : listed) host.Write("PG/LE/" + name, "");
  for (const std::string& name : unlisted) host.Write("PG/LE/" + name, "");
  // A directory with a fitting name must be neither listed nor counted.
  host.MakeDir("PG/LE/DIR.GR");
  std::string expected;
  int count = 0;
  for (const std::string& name : DirectoryOrder(host)) {
    if (std::find(listed.begin(), listed.end(), name) == listed.end()) continue;
    std::string shown = name.substr(0, name.size() - 3);
    // The file system hands names over in upper case, so "ab.gr" is listed as AB. Names of 9 or
    // more characters get no padding and run into the next one.
    for (char& c : shown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    while (shown.size() < 9) shown += ' ';
    expected += shown;
    if (++count % 8 == 0) expected += "\r\n";
  }
  expected += "\r\nPocet uzivatelu: 3\r\n";
  ListTopicFiles(files, out);
  EXPECT_EQ(out.Out, expected);
}

TEST_F(TopicFileTest, ListsNoFilesWhenTheDirectoryIsMissing) {
  HostDir bare;
  platform::DosFileSystem bareFiles(bare.Path(), env);
  // A search that finds no directory calls back for no entry, so the count stays 0 and the closing
  // lines are still written.
  ListTopicFiles(bareFiles, out);
  EXPECT_EQ(out.Out, "\r\nPocet uzivatelu: 0\r\n");
}

}  // namespace
