// SPDX-License-Identifier: MIT
// The real noval binary on a temporary host tree, its files dated relative
// to the moment of the run.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/noval_support.h"
#include "tests/support.h"

namespace {

using novaltest::Day;
using novaltest::Heading;
using novaltest::Hour;
using novaltest::Listing;
using novaltest::Row;
using testsupport::CatalogueRecord;
using testsupport::HostDir;
using testsupport::ProcessOptions;
using testsupport::RunProcess;

// NOVAL24.CFG with the given first entries; the rest empty, line 11 "30";
// drive C the host's folder.
std::string Configuration(const HostDir& host, const std::vector<std::string>& entries, const std::string& hostDir) {
  std::string text = "# noval\r\n";
  for (size_t i = 0; i < 10; ++i) text += (i < entries.size() ? entries[i] : "*") + "\r\n";
  return host.DriveC(text + "30 INDEX.TXT\r\nriservata\r\nBBS di prova\r\n" + hostDir + "\r\n");
}

ProcessOptions Options(const HostDir& host, const std::vector<std::string>& words) {
  ProcessOptions options;
  options.Cwd = host.Path();
  options.Args = novaltest::WithWords(words);
  options.Env = {{"NOVAL", host.DriveC("C:\\noval")}, {"DOSDRIVE_C", host.Path()}};
  return options;
}

TEST(NovalProcess, ListsFilesDatedRelativeToTheRun) {
  HostDir host;
  host.Write("noval/NOVAL24.CFG", Configuration(host, {"C:\\FILES\\YAPP \\YAPP", "files\\doc \\DOC"}, "C:\\BBS"));
  host.Write("BBS/INIT.SRV", testsupport::InitSrv(host.DriveC("C:\\BBS\\"), "1"));
  // Ages away from hour boundaries, so that the seconds of the run move no
  // cell.
  const int64_t before = time(nullptr);
  host.Write("files/yapp/game.zip", std::string(3000, 'g'));
  host.SetModified("files/yapp/game.zip", before - 2 * Day - 5 * Hour - 1800);
  host.Write("files/yapp/games/chess.zip", std::string(1500, 'c'));
  host.SetModified("files/yapp/games/chess.zip", before - 40 * Day);
  host.Write("files/doc/manual.txt", std::string(10, 'm'));
  host.SetModified("files/doc/manual.txt", before + Day + 5 * Hour + 1800);
  host.Write("files/doc/index.txt", "excluded");
  host.SetModified("files/doc/index.txt", before - Hour);
  std::string catalogue =
      CatalogueRecord(host.DriveC("C:\\FILES\\YAPP\\GAME.ZIP"), "Gioco",
                      static_cast<uint32_t>(before - 3 * Day - 1800)) +
      CatalogueRecord("files/doc/manual.txt", "Manuale", static_cast<uint32_t>(before - 1800)) +
      CatalogueRecord(host.DriveC("C:\\FILES\\DOC\\INDEX.TXT"), "Indice", static_cast<uint32_t>(before - 1800)) +
      CatalogueRecord(host.DriveC("C:\\FILES\\YAPP\\GAMES\\CHESS.ZIP"), "Scacchi",
                      static_cast<uint32_t>(before - 5 * Hour - 1800)) +
      CatalogueRecord(host.DriveC("C:\\FILES\\YAPP\\GONE.ZIP"), "Cancellato", static_cast<uint32_t>(before - 1800)) +
      CatalogueRecord(host.DriveC("C:\\FILES\\YAPP\\GAME.ZIP"), "Vecchio", static_cast<uint32_t>(before - 9 * Day));
  host.Write("BBS/YAPPLBL.SYS", catalogue);

  testsupport::RunResult result = RunProcess(testsupport::ProgramPath("noval"), Options(host, {"7"}));
  const int64_t after = time(nullptr);

  const std::string body = Heading("\\DOC\\") + Row("manual.txt", "-1", "-5", "0", "0", "10", "Manuale") +
                           Heading("\\YAPP\\") + Row("game.zip", "2", "5", "3", "0", "3000", "Gioco") +
                           Heading("\\YAPP\\GAMES\\") + Row("chess.zip", "____", "__", "0", "5", "1500", "Scacchi");
  bool matched = false;
  for (int64_t seconds = 0; seconds <= after - before; ++seconds)
    matched = matched || result.Out == Listing(7, body, 3, "4510", 0, 4, static_cast<long>(seconds));
  EXPECT_TRUE(matched) << result.Out;
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Err, "");
}

TEST(NovalProcess, HelpTextNamedAfterTheProgramFile) {
  HostDir host;
  host.Write("noval/NOVAL24.CFG", Configuration(host, {"C:\\FILES \\FILES"}, "bbs"));
  host.Write("bbs/init.srv", testsupport::InitSrv("bbs", "1"));
  host.Write("bbs/yapplbl.sys", "");
  host.Write("noval/noval.txt", "Uso: NOVAL <giorni>\r\n");
  testsupport::RunResult result = RunProcess(testsupport::ProgramPath("noval"), Options(host, {}));
  EXPECT_EQ(result.Out, "Uso: NOVAL <giorni>\r\r\n" + novaltest::TitleLine);
  EXPECT_EQ(result.ExitCode, 0);
}

// Tens of thousands of records that all need a lookup in directories of
// tens of thousands of files: each directory is read once, so the run stays
// short.
TEST(NovalProcess, LargeCatalogueOverLargeDirectories) {
  SKIP_ON_WINDOWS(
      "the bound is the Linux build's, which reads each directory once; Wine reads a whole directory for every name "
      "that is not there, which takes minutes here");
  HostDir host;
  host.Write("noval/NOVAL24.CFG", Configuration(host, {"C:\\FILES\\ONE \\ONE", "C:\\FILES\\TWO \\TWO"}, "C:\\BBS"));
  host.Write("BBS/INIT.SRV", testsupport::InitSrv(host.DriveC("C:\\BBS\\"), "1"));
  const int kFiles = 10000;
  const int64_t now = time(nullptr);
  for (const char* dir : {"files/one", "files/two"}) {
    host.MakeDir(dir);
    for (int i = 0; i < kFiles; ++i) {
      char name[64];
      snprintf(name, sizeof name, "%s/file%05d.zip", dir, i);
      FILE* file = fopen((host / name).c_str(), "wb");
      ASSERT_NE(file, nullptr);
      fclose(file);
    }
  }
  // Every record is recent and mapped, alternating between the two
  // directories, and names a file that is not there; the last one is.
  std::string catalogue;
  catalogue.reserve(2 * kFiles * 128);
  for (int i = 0; i < 2 * kFiles; ++i) {
    char path[64];
    snprintf(path, sizeof path, "C:\\FILES\\%s\\MISSING%05d.ZIP", i % 2 == 0 ? "ONE" : "TWO", i / 2);
    catalogue += CatalogueRecord(host.DriveC(path), "assente", static_cast<uint32_t>(now - 1800));
  }
  catalogue +=
      CatalogueRecord(host.DriveC("C:\\FILES\\TWO\\FILE01234.ZIP"), "presente", static_cast<uint32_t>(now - 1800));
  host.Write("BBS/YAPPLBL.SYS", catalogue);
  host.SetModified("files/two/file01234.zip", now - 1800);

  auto start = std::chrono::steady_clock::now();
  testsupport::RunResult result = RunProcess(testsupport::ProgramPath("noval"), Options(host, {"7"}));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string body = Heading("\\TWO\\") + Row("file01234.zip", "0", "0", "0", "0", "0", "presente");
  // The elapsed time of the listing is its own reading: whole seconds, at
  // most those of the run as seen from here.
  bool matches = false;
  for (long elapsed = 0; elapsed <= static_cast<long>(seconds) + 1 && !matches; ++elapsed) {
    matches = result.Out == Listing(7, body, 1, "0", 0, 0, elapsed);
  }
  EXPECT_TRUE(matches) << result.Out;
  // Reading a directory per lookup would take minutes here; the bound
  // leaves room for a slow machine and the sanitizer build.
  EXPECT_LT(seconds, 10.0);
}

}  // namespace
