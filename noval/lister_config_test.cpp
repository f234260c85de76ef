// SPDX-License-Identifier: MIT
#include "noval/lister_config.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dos_fs.h"
#include "tests/noval_support.h"
#include "tests/support.h"

namespace {

using novaltest::Crlf;
using novaltest::Host;
using novaltest::HostArgs;
using novaltest::TitleLine;
using novaltest::WithWords;

// The whole output is compared with this text byte for byte. It names NOVAL.CFG although the file
// that the lister reads is NOVAL24.CFG, so the wording here follows the message and not the file's
// name.
const std::string MissingConfiguration =
    "\r\n"
    " Immetti in AUTOEXEC.BAT la riga:\r\n"
    "SET NOVAL=<percorso>    esempio SET NOVAL=C:\\TELDA\\NOVAL\\\r\n"
    "Poi immetti nella dir NOVAL il file NOVAL.CFG\r\n"
    " e resetta il COMPUTER\r\n"
    "\r\n";

// The number is counted from 1 as the lister counts: comment lines are left out, blank lines are
// included. Like the set-up advice, the text says NOVAL.CFG. A faulty configuration prints this
// and nothing else, not even the title line.
std::string LineFault(int line) { return "\r\n Errore NOVAL.CFG : linea " + std::to_string(line) + "\r\n"; }

// ---- numbered lines ----

struct LineCase {
  // Streamed into every failed check, since one loop runs all the cases and the line of the check
  // alone would not tell them apart.
  const char* what;
  std::string content;
  int16_t n;
  lister::LineStatus status;
  std::string line;  // the line's text
};

TEST(FindNumberedLine, CountsLinesAsTheListerDoes) {
  // 202 characters with CR LF, read as a piece of 149 and one of 53. The change of letter from a
  // to b stands exactly on the border, so a cut one character off shows up in the compared text.
  std::string longLine = std::string(149, 'a') + std::string(51, 'b') + "\r\n";
  // Text keeps its line end, so the expected strings do too. The two statuses for a file that
  // ended differ in what was read last: "two" without a line end is handed back as text, while a
  // file ending in a full piece of 149 counts as ended after a line end although it holds none.
  // The string with the NUL byte needs its length 7 spelled out, because a plain literal would
  // stop at "ab".
  const LineCase cases[] = {
      {"second line", "one\r\ntwo\r\n", 2, lister::LineFound, "two\r\n"},
      {"past the end after a line end", "one\r\n", 2, lister::EndedAfterLineEnd, ""},
      {"empty file", "", 1, lister::EndedAfterLineEnd, ""},
      {"blank line", "one\r\n \t \r\n", 2, lister::LineBlank, " \t \r\n"},
      {"past the end without line end", "one\r\ntwo", 3, lister::EndedWithoutLineEnd, "two"},
      {"last line without line end", "one\r\ntwo", 2, lister::LineFound, "two"},
      {"comments do not count", "# c\r\none\r\n  #c2 x\r\ntwo\r\n", 2, lister::LineFound, "two\r\n"},
      {"blank lines count", "#c\r\n\r\none\r\n", 1, lister::LineBlank, "\r\n"},
      {"line 0 is a comment at the start", "# top\r\none\r\n", 0, lister::LineFound, "# top\r\n"},
      {"line 0 of a file without comment", "one\r\n", 0, lister::EndedAfterLineEnd, ""},
      {"first piece of a long line", longLine, 1, lister::LineFound, std::string(149, 'a')},
      {"second piece counts as a line", longLine, 2, lister::LineFound, std::string(51, 'b') + "\r\n"},
      {"a hash inside a word is no comment", "a#b\r\n", 1, lister::LineFound, "a#b\r\n"},
      {"line feed only", "one\ntwo\n", 2, lister::LineFound, "two\n"},
      {"a piece of exactly 149 at the end", std::string(149, 'a'), 2, lister::EndedAfterLineEnd, ""},
      {"the text ends at a NUL byte", std::string("ab\0cd\r\n", 7), 1, lister::LineFound, "ab"},
  };
  for (const LineCase& c : cases) {
    lister::NumberedLine line = lister::FindNumberedLine(c.content, c.n);
    EXPECT_EQ(line.Status, c.status) << c.what;
    // Text is a view into c.content, which outlives the check. It is copied into a string so that
    // both sides have the same type and compare by their characters.
    EXPECT_EQ(std::string(line.Text), c.line) << c.what;
  }
}

// The start-up reads lines 1 to 14 in one pass: each must be the line that
// is found by asking for it alone, past the file's end too.
TEST(FindNumberedLines, GivesEachLineAsAskingForItAlone) {
  // The contents cover what could make one pass lose count: an empty file, a last line without
  // line end, comments between lines and at the very end, a line cut at 149, two full pieces with
  // no line end (298 is 2 * 149), and a NUL byte inside a line. The last string gives its length
  // 14 because of that NUL.
  const std::string contents[] = {
      "",
      "one\r\n",
      "one\r\ntwo",
      "# c\r\none\r\n  #c2 x\r\n\r\ntwo\r\n# end",
      std::string(149, 'a') + std::string(51, 'b') + "\r\nc\r\n",
      std::string(298, 'a'),
      std::string("a\0b\r\n#\r\n \t\r\nz\n", 14),
  };
  for (const std::string& content : contents) {
    // Sixteen is more than the 14 lines of the configuration and more than any content above
    // holds, so every content is also asked for lines past its end.
    lister::NumberedLine lines[16];
    lister::FindNumberedLines(content, lines, 16);
    for (int16_t n = 1; n <= 16; ++n) {
      lister::NumberedLine alone = lister::FindNumberedLine(content, n);
      // Slot n - 1 holds line n. Both calls look at the same bytes, but the texts are compared by
      // their characters, not by where the views point.
      EXPECT_EQ(lines[n - 1].Status, alone.Status) << "line " << n << " of " << content;
      EXPECT_EQ(lines[n - 1].Text, alone.Text) << "line " << n << " of " << content;
    }
  }
}

// The file is read once, whole to its first MiB, however often its lines
// are asked for; a missing file is told apart from an empty one.
TEST(ReadTextFile, ReadsTheFileToItsFirstMebibyte) {
  testsupport::HostDir dir;
  std::string big(platform::MaxTextFileBytes - 3, 'x');
  // The file becomes 7 bytes longer than the limit: 3 fewer, then 10 more. The cut falls after CR,
  // LF and the "b" of "beyond", so the last byte kept shows whether the limit is met exactly.
  big += "\r\nbeyond\r\n";
  dir.Write("BIG.CFG", big);
  dir.Write("EMPTY.CFG", "");
  testsupport::FakeEnvironment env;
  platform::DosFileSystem files(dir.Path(), env);
  // Exactly the room that ReadTextFile asks of its caller, who owns the buffer. The function gets
  // only a pointer and cannot check the size.
  std::vector<char> bytes(platform::MaxTextFileBytes);
  size_t size = 1;
  // An ASSERT and not an EXPECT, since the next check builds a view from size and has no meaning
  // if the file was not opened.
  ASSERT_TRUE(lister::ReadTextFile(files, "BIG.CFG", bytes.data(), size));
  EXPECT_EQ(std::string_view(bytes.data(), size), std::string_view(big).substr(0, platform::MaxTextFileBytes));
  EXPECT_TRUE(lister::ReadTextFile(files, "EMPTY.CFG", bytes.data(), size));
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(lister::ReadTextFile(files, "NONE.CFG", bytes.data(), size));
  EXPECT_EQ(size, 0u);
}

// The configuration and INIT.SRV each at their full MiB, the second read in
// behind the first: a run answers as it does with short files.
TEST(ListerConfig, ReadsTwoFilesOfAMebibyteEach) {
  Host host;
  host.Dir.Write("NOVAL/NOVAL.TXT", "help\n");
  host.Dir.Write("FILES/YAPP/GAME.ZIP", "zip");
  // HostArgs ends in help mode and the added word "7" in a listing, so both ways through Run are
  // taken with full buffers.
  for (const std::vector<std::string>& args : {HostArgs, WithWords({"7"})}) {
    const std::string initSrv = host.Dir.Read("BBS/INIT.SRV");
    const std::string expected = host.Run(args).Out;
    const std::string padding(platform::MaxTextFileBytes, 'x');  // lines that no step reads
    // The padding alone is a full MiB, so each file is longer than the limit and is cut there.
    // ConfigSize then equals MaxTextFileBytes, INIT.SRV starts in the middle of
    // ConfigSources::Bytes, and the two together fill the array to its last byte.
    host.Dir.Write("NOVAL/NOVAL24.CFG", host.ConfigText() + padding);
    host.Dir.Write("BBS/INIT.SRV", initSrv + padding);
    testsupport::RunResult padded =
        testsupport::RunInProcess(lister::Run, host.Dir.Path(), args, host.Clock, host.HostEnv(), "NOVAL.EXE");
    EXPECT_EQ(padded.Out, expected);
    // Put back for the second round, which reads INIT.SRV again at its top and would otherwise
    // take the padded file as its starting point.
    host.Dir.Write("BBS/INIT.SRV", initSrv);
  }
}

// ---- configuration faults ----

struct FaultCase {
  const char* what;
  std::vector<std::string> config;  // the lines of NOVAL24.CFG
  std::string expected;
};

std::vector<std::string> GoodConfig() { return Host().Config; }

// Takes the lines by value, so the caller's list stays as it was. The index counts from 0 and must
// lie within the list; the line numbers in the messages count from 1, hence the line - 1 at the
// call.
std::vector<std::string> With(std::vector<std::string> lines, size_t index, const std::string& line) {
  lines[index] = line;
  return lines;
}

// Cuts the good configuration after count lines. A count above its length would append empty lines
// instead, and those count as blank lines of the file.
std::vector<std::string> FirstLines(size_t count) {
  std::vector<std::string> lines = GoodConfig();
  lines.resize(count);
  return lines;
}

TEST(ListerConfig, EachMissingOrBlankLineGivesItsMessage) {
  std::vector<FaultCase> cases;
  for (int line : {1, 2, 5, 10, 11, 13, 14})
    cases.push_back({"blank line", With(GoodConfig(), static_cast<size_t>(line - 1), "   \t"), LineFault(line)});
  cases.push_back({"only ten lines", FirstLines(10), LineFault(11)});
  cases.push_back({"only eleven lines", FirstLines(11), LineFault(13)});
  cases.push_back({"line 12 is the last", FirstLines(12), LineFault(13)});
  cases.push_back({"line 13 is the last", FirstLines(13), LineFault(14)});
  cases.push_back({"empty file", {}, LineFault(1)});
  // Comments are not counted, blank lines are: the blank line after the
  // comments is line 1.
  std::vector<std::string> commented = {"# NOVAL configuration", "   # indented comment", ""};
  for (const std::string& line : GoodConfig()) commented.push_back(line);
  cases.push_back({"blank line after comments", commented, LineFault(1)});
  // A line of 200 characters is two lines: the ten entry lines make eleven,
  // so line 11 is the last entry and lines 13 and 14 are missing.
  std::vector<std::string> longLine = FirstLines(10);
  // The blanks keep the first word to a single "*": 1 + 148 characters make the first piece, a
  // starred entry that needs no host path. The 51 stars become the next line, again a starred
  // entry and well within the 89 characters of LocalDir. Neither piece is a fault in itself, so
  // only the shifted count is tested.
  longLine[4] = "*" + std::string(148, ' ') + std::string(51, '*');
  cases.push_back({"a 200-character line counts twice", longLine, LineFault(13)});

  for (const FaultCase& c : cases) {
    // Run loads the configuration before it looks at the number of arguments, so help mode and
    // listing must fail with the same text and both with exit code 0.
    for (const std::vector<std::string>& args : {HostArgs, WithWords({"7"})}) {
      Host host;
      host.Config = c.config;
      testsupport::RunResult result = host.Run(args);
      EXPECT_EQ(result.Out, c.expected) << c.what << " with " << args.size() << " arguments";
      EXPECT_EQ(result.ExitCode, 0) << c.what;
    }
  }
}

TEST(ListerConfig, MissingConfigurationFileGivesTheSetUpAdvice) {
  Host host;
  // The variable points to a directory without a configuration. There is no falling back to the
  // default directory: the set-up advice is the whole output.
  host.Env.Values["NOVAL"] = "C:\\ELSEWHERE";
  testsupport::RunResult result = host.Run(HostArgs);
  EXPECT_EQ(result.Out, MissingConfiguration);
  EXPECT_EQ(result.ExitCode, 0);
}

TEST(ListerConfig, HostFileFaults) {
  const std::string initFault = "\r\n Errore INIT.SRV : linea 5\r\n";
  struct Case {
    const char* what;
    std::string initSrv;  // empty: no INIT.SRV
    bool catalogue;
    std::string expected;
  };
  const Case cases[] = {
      {"INIT.SRV missing", "", true, initFault},
      {"line 5 blank", testsupport::InitSrv("  ", "1"), true, initFault},
      {"only four lines", testsupport::DosText({"1", "2", "3", "4"}), true, initFault},
      {"catalogue missing", testsupport::InitSrv("c:\\bbs\\..\\bbs", "1"), false,
       "\r\n Errore <root>\\BBS\\YAPPLBL.SYS non trovato\r\n"},
  };
  for (const Case& c : cases) {
    Host host;
    std::string expected = c.expected;
    // The root differs from one Host to the next, so the table holds a mark of 6 characters that
    // is replaced once this case's Host exists.
    if (expected.find("<root>") != std::string::npos) expected.replace(expected.find("<root>"), 6, host.Dir.DosRoot());
    if (c.initSrv.empty()) host.Dir.Remove("BBS/INIT.SRV");
    else host.Dir.Write("BBS/INIT.SRV", host.Dir.DriveC(c.initSrv));
    if (!c.catalogue) host.Dir.Remove("BBS/YAPPLBL.SYS");
    // The catalogue's path is shown in its absolute form, whatever the
    // spelling of INIT.SRV line 5.
    testsupport::RunResult result = host.Run(WithWords({"7"}));
    EXPECT_EQ(result.Out, expected) << c.what;
    EXPECT_EQ(result.ExitCode, 0) << c.what;
  }
}

// Texts that do not fit their fields are faults of their lines, never cut.
TEST(ListerConfig, TextsLongerThanTheirFieldsAreFaults) {
  Host probe;
  const std::string root = probe.Dir.DosRoot();
  // The absolute forms below are as long as the fields allow, or one more.
  auto padTo = [](const std::string& base, size_t length) { return base + std::string(length - base.size(), 'D'); };
  struct Case {
    const char* what;
    size_t line;  // 1 to 14, the line changed
    std::string text;
    std::string expected;
  };
  // Help mode is enough to prove that a text fits: the help is shown only after LoadListerConfig
  // has returned true. The directories need not hold anything for that.
  const std::string help = "help\r\n" + TitleLine;
  // LocalDir holds 89 characters with its backslash, HostPath 79.
  std::string local88 = padTo(root + "\\FILES\\", 88);
  std::string host78 = padTo("\\", 78);
  const Case cases[] = {
      {"local directory fits", 1, local88 + " \\YAPP", help},
      {"local directory too long", 1, local88 + "D \\YAPP", LineFault(1)},
      {"starred word fits", 3, "*" + std::string(88, 'X'), help},
      {"starred word too long", 3, "*" + std::string(89, 'X'), LineFault(3)},
      {"host path fits", 2, "C:\\FILES\\DOC " + host78, help},
      {"host path too long", 2, "C:\\FILES\\DOC " + host78 + "D", LineFault(2)},
      {"excluded name fits", 11, "30 " + std::string(79, 'N'), help},
      {"excluded name too long", 11, "30 " + std::string(80, 'N'), LineFault(11)},
      {"an earlier word too long", 11, "30 " + std::string(80, 'N') + " SHORT", LineFault(11)},
      // INIT.SRV's path holds 149 characters: the directory 140 and its
      // backslash, then INIT.SRV (not there: the fault of its line 5).
      {"host directory fits", 14, padTo(root + "\\", 140), "\r\n Errore INIT.SRV : linea 5\r\n"},
      {"host directory too long", 14, padTo(root + "\\", 141), LineFault(14)},
  };
  for (const Case& c : cases) {
    Host host;
    host.Config[c.line - 1] = c.text;
    host.Dir.Write("NOVAL/NOVAL.TXT", "help\n");
    testsupport::RunResult result = host.Run(HostArgs);
    EXPECT_EQ(result.Out, c.expected) << c.what;
  }
}

TEST(ListerConfig, CataloguePathMayUseItsWholeField) {
  // 79 characters with YAPPLBL.SYS: fits; one more is the fault of line 5.
  for (size_t extra : {size_t{0}, size_t{1}}) {
    Host host;
    std::string base = host.Dir.DosRoot() + "\\";
    // 67 characters, a backslash and the 11 of YAPPLBL.SYS make 79, which is CataloguePathSize
    // less its terminator. The root is part of the 67, so only the rest is filled with B.
    std::string dir = base + std::string(67 - base.size() + extra, 'B');
    host.Dir.Write(dir.substr(base.size()) + "/YAPPLBL.SYS", "");
    host.Dir.Write("BBS/INIT.SRV", testsupport::InitSrv(dir, "1"));
    host.Dir.Write("NOVAL/NOVAL.TXT", "help\n");
    testsupport::RunResult result = host.Run(HostArgs);
    EXPECT_EQ(result.Out, extra == 0 ? "help\r\n" + TitleLine : "\r\n Errore INIT.SRV : linea 5\r\n") << extra;
  }
}

// INIT.SRV and the catalogue are opened by their directories as written,
// in any case, or by their absolute forms when the written path does not
// fit a built path (a detour through "..": the same files either way).
TEST(ListerConfig, HostFilesFoundAsWrittenOrByTheirAbsoluteForms) {
  Host probe;
  // Each round of the loop adds 5 characters and leads back to the same directory, ending at 141
  // to 145. With a backslash and INIT.SRV that is at least 150, one more than a built path holds;
  // with CR LF it is at most 147, so the line is still read as one piece of 149.
  std::string detoured = "C:\\BBS";
  while (probe.Dir.DriveC(detoured).size() + 5 < 146) detoured += "\\x\\..";
  struct Case {
    const char* what;
    std::string hostDir;
    std::string catalogueDir;
  };
  const Case cases[] = {
      {"as written", "C:\\BBS", "C:\\BBS\\"},
      {"small letters", "c:\\bbs\\", "c:\\Bbs"},
      {"written longer than a built path", detoured, detoured},
  };
  for (const Case& c : cases) {
    Host host;
    host.Config[13] = c.hostDir;
    host.Dir.Write("BBS/INIT.SRV", testsupport::InitSrv(host.Dir.DriveC(c.catalogueDir), "1"));
    host.Dir.Write("NOVAL/NOVAL.TXT", "help\n");
    // The help appears only if INIT.SRV and the catalogue were both found, since either one
    // missing would end the run with its own message.
    EXPECT_EQ(host.Run(HostArgs).Out, "help\r\n" + TitleLine) << c.what;
  }
}

// ---- the lister's directory ----

TEST(ListerConfig, ListerDirectoryFromTheEnvironment) {
  struct Case {
    const char* what;
    bool set;
    std::string value;
    std::string folder;  // where NOVAL24.CFG and NOVAL.TXT are
  };
  const Case cases[] = {
      {"not set", false, "", "NOVAL"},
      {"empty", true, "", "NOVAL"},
      {"without backslash", true, "C:\\BBS\\LIST", "BBS/LIST"},
      {"with backslash", true, "C:\\BBS\\LIST\\", "BBS/LIST"},
      {"a Linux path through a drive left unset", true, "/LINUX/NOVAL", "LINUX/NOVAL"},
  };
  for (const Case& c : cases) {
    // Without NOVAL the directory is C:\NOVAL\, on Windows the real drive's.
    if (testsupport::OnWindows && c.folder == "NOVAL") continue;
    Host host;
    if (c.set) host.Env.Values["NOVAL"] = c.value;
    else host.Env.Values.erase("NOVAL");
    // The value in the table only marks this case, as the real path is known once the Host exists.
    // The division binds before the plus, so the path is joined first and then gets its prefix:
    // the unset drive Z: in general, nothing on Windows.
    if (c.folder == "LINUX/NOVAL")
      host.Env.Values["NOVAL"] = (testsupport::OnWindows ? "" : "Z:") + host.Dir / "LINUX/NOVAL";
    const std::string text = host.ConfigText();
    host.Dir.Write(c.folder + "/NOVAL24.CFG", text);
    host.Dir.Write(c.folder + "/NOVAL.TXT", "help\n");
    testsupport::RunResult result =
        testsupport::RunInProcess(lister::Run, host.Dir.Path(), HostArgs, host.Clock, host.HostEnv(), "NOVAL.EXE");
    EXPECT_EQ(result.Out, "help\r\n" + TitleLine) << c.what;
  }
}

TEST(ListerConfig, ListerDirectoryTooLongIsAMissingConfiguration) {
  // NOVAL24.CFG's path holds 149 characters; the directory may have 138.
  for (size_t length : {size_t{138}, size_t{139}}) {
    Host host;
    const std::string root = host.Dir.DosRoot();
    // The 2 stands for the backslashes before and after the folder, so dir has exactly length
    // characters. 138 and the 11 of NOVAL24.CFG make 149, the most a built path holds; 139 makes
    // 150.
    std::string folder = std::string(length - root.size() - 2, 'L');
    std::string dir = root + "\\" + folder + "\\";
    host.Env.Values["NOVAL"] = dir;
    const std::string text = host.ConfigText();
    host.Dir.Write(folder + "/NOVAL24.CFG", text);
    testsupport::RunResult result =
        testsupport::RunInProcess(lister::Run, host.Dir.Path(), HostArgs, host.Clock, host.HostEnv(), "NOVAL.EXE");
    // No help text is written here. The message that it was not found, followed by the title line,
    // shows that the configuration was read.
    std::string help = "\r\n" + dir + "NOVAL.TXT non trovato...\r\n" + TitleLine;
    EXPECT_EQ(result.Out, length == 138 ? help : MissingConfiguration) << length;
  }
  Host host;
  // 203 characters do not even fit ListerDir, which holds 159. This is a different limit from the
  // one in the loop, with the same advice as its result.
  host.Env.Values["NOVAL"] = "C:\\" + std::string(200, 'L');
  EXPECT_EQ(host.Run(HostArgs).Out, MissingConfiguration);
}

TEST(HelpMode, HelpPathTooLongIsNotFoundAndShownWhole) {
  Host host;
  // A directory of 134 characters: NOVAL24.CFG fits, the help text not.
  const std::string root = host.Dir.DosRoot();
  // 132 and two backslashes give the 134. NOVAL24.CFG brings the path to 145, within the 149 of a
  // built path, while the 24 characters of the help text's name bring it to 158.
  const std::string folder(132 - root.size(), 'L');
  const std::string dir = root + "\\" + folder + "\\";
  host.Env.Values["NOVAL"] = dir;
  host.Dir.Write(folder + "/NOVAL24.CFG", host.ConfigText());
  // The help text exists, so the message below comes from the path's length and not from a missing
  // file.
  host.Dir.Write(folder + "/AVERYLONGPROGRAMNAME.TXT", "help\n");
  testsupport::RunResult result = testsupport::RunInProcess(lister::Run, host.Dir.Path(), HostArgs, host.Clock,
                                                            host.HostEnv(), "/bin/averylongprogramname");
  EXPECT_EQ(result.Out, "\r\n" + dir + "AVERYLONGPROGRAMNAME.TXT non trovato...\r\n" + TitleLine);
}

// ---- help mode ----

TEST(HelpMode, CopiesTheHelpTextThroughTheTextStream) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  };
  // Every line feed gets a carriage return, also where one is there already, so CR LF goes out as
  // CR CR LF. The byte 0x1A does not end the text. The byte string gives its length 5 because it
  // begins with NUL.
  const Case cases[] = {
      {"line feeds", "Uso: NOVAL <giorni>\nfine\n", "Uso: NOVAL <giorni>\r\nfine\r\n"},
      {"CR LF lines", "riga 1\r\nriga 2\r\n", "riga 1\r\r\nriga 2\r\r\n"},
      {"no line end at the end", "a\nb", "a\r\nb"},
      {"every other byte unchanged", std::string("\x00\x1A\xB3\xFF\r", 5), std::string("\x00\x1A\xB3\xFF\r", 5)},
      {"empty", "", ""},
      {"larger than a block", std::string(10000, 'h') + "\n", std::string(10000, 'h') + "\r\n"},
  };
  for (const Case& c : cases) {
    Host host;
    host.Dir.Write("NOVAL/NOVAL.TXT", c.text);
    testsupport::RunResult result = host.Run(HostArgs);
    EXPECT_EQ(result.Out, c.expected + TitleLine) << c.what;
    EXPECT_EQ(result.ExitCode, 0);
  }
}

TEST(HelpMode, HelpTextNamedAfterArgumentZero) {
  struct Case {
    std::string argument0;
    std::string file;         // the help text present
    std::string missingPath;  // empty: found
  };
  // Only the stem of argument 0 counts: its directory is dropped and the file is looked for in the
  // lister's directory, in any case of letters. A stem of LISTER does not fall back to the
  // NOVAL.TXT that is present.
  const Case cases[] = {
      {"NOVAL.EXE", "NOVAL/NOVAL.TXT", ""},
      {"C:\\TELDA\\noval.exe", "NOVAL/noval.txt", ""},
      {"/usr/local/bin/noval", "NOVAL/NOVAL.TXT", ""},
      {"LISTER.EXE", "NOVAL/NOVAL.TXT", "C:\\NOVAL\\LISTER.TXT"},
  };
  for (const Case& c : cases) {
    Host host;
    host.Dir.Write(c.file, "help\n");
    testsupport::RunResult result = host.Run(HostArgs, c.argument0);
    std::string expected = c.missingPath.empty()
                               ? "help\r\n" + TitleLine
                               : "\r\n" + host.Dir.DriveC(c.missingPath) + " non trovato...\r\n" + TitleLine;
    EXPECT_EQ(result.Out, expected) << c.argument0;
  }
}

TEST(HelpMode, ArgumentCountChoosesTheMode) {
  Host host;
  host.Dir.Write("NOVAL/NOVAL.TXT", "help\n");
  // Fewer words than the host passes still mean help mode, because Run compares the count with
  // FirstUserWord by "at most" and not by equality.
  EXPECT_EQ(host.Run({"N0CALL", "1", "2"}).Out, "help\r\n" + TitleLine);
  EXPECT_EQ(host.Run(HostArgs).Out, "help\r\n" + TitleLine);
  EXPECT_EQ(host.Run(WithWords({"7"})).Out, novaltest::Listing(7, "", 0, "0", 0, 0));
}

// ---- the day count ----

TEST(ChooseDayCount, LimitsTheDayCount) {
  struct Case {
    std::string line11;
    std::string word;  // argument 5
    long days;
  };
  const Case cases[] = {
      {"30", "7", 7},         {"30", "99", 30},        {"30", "-3", 30},
      {"30", "giorni", 30},  // no number: the default of line 11
      {"30", "0", 0},         {"30", "+5", 5},         {"30", "12abc", 12},
      {"9000", "8000", 5000}, {"9000", "x", 5000},     {"10 INDEX.TXT", "x", 10},
      {"abc", "x", 0},        {"abc", "3", 0},         {"70000", "x", 4464},  // the default is 16 bits without sign
      {"-1", "x", -1},                                                        // default 65535, above MaxDays -1
      {"-5", "-3", -5},       {"4294967326", "x", 30},                        // 32 bits
      {"  +20", "x", 20},
  };
  for (const Case& c : cases) {
    Host host;
    host.Config[10] = c.line11;
    // The day count is seen through the listing's heading, and the comparison covers the whole
    // output of a listing without any rows.
    EXPECT_EQ(host.List(c.word).Out, novaltest::Listing(c.days, "", 0, "0", 0, 0)) << c.line11 << " " << c.word;
  }
}

}  // namespace
