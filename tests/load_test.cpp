// SPDX-License-Identifier: MIT
// Load: 50 runs of temax at one moment against one caller's file, mixing
// adds, removes and listings. Adds and removes of different members give
// the same set in every serial order, so the end is known exactly.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support.h"

namespace {

using testsupport::Numbered;

// The members of the slot named name in a topic group file.
std::set<std::string> MembersOf(const std::string& file, const std::string& name) {
  std::set<std::string> members;
  if (file.size() != 8520) return {{"<file of " + std::to_string(file.size()) + " bytes>"}};
  for (size_t k = 0; k < 30; ++k) {
    size_t base = 284 * k;
    size_t length = static_cast<unsigned char>(file[base]);
    if (file.compare(base + 1, length, name) != 0 || length != name.size()) continue;
    for (size_t i = 0; i < 30; ++i) {
      size_t at = base + 10 + 9 * i;
      size_t memberLength = static_cast<unsigned char>(file[at]);
      if (memberLength > 0) members.insert(file.substr(at + 1, memberLength));
    }
  }
  return members;
}

TEST(Load, FiftyConcurrentTemaxRunsEndAsTheSerialSequence) {
  testsupport::HostDir host;
  host.Write("INIT.SRV", testsupport::InitSrv("C:\\BBS\\", "0"));
  // BASE keeps /LOAD from ever running empty; at most 30 members at once.
  std::vector<std::string> initial = {"BASE"};
  for (int i = 1; i <= 10; ++i) initial.push_back(Numbered("R", i));
  host.Write("PG/LE/N0CALL.GR", testsupport::TopicFile({{"/LOAD", initial, 0}, {"/KEEP", {"KEPT"}, 0}}));

  // 19 adds, 10 removes, 21 listings, interleaved.
  std::vector<std::vector<std::string>> requests = {{"?"}};
  std::set<std::string> expected = {"BASE"};
  for (int i = 1; i <= 20; ++i) {
    if (i <= 19) {
      requests.push_back({"/LOAD", Numbered("+A", i)});
      expected.insert(Numbered("A", i));
    }
    if (i <= 10) requests.push_back({"/LOAD", Numbered("-R", i)});
    requests.push_back({"?"});
  }
  ASSERT_EQ(requests.size(), 50u);

  std::vector<testsupport::RunResult> results(requests.size());
  std::vector<std::thread> runs;
  for (size_t r = 0; r < requests.size(); ++r) {
    runs.emplace_back([&, r] {
      testsupport::ProcessOptions options;
      options.Cwd = host.Path();
      options.Args = {"n0call", "1", "2", "3"};
      options.Args.insert(options.Args.end(), requests[r].begin(), requests[r].end());
      results[r] = testsupport::RunProcess(testsupport::ProgramPath("temax"), options);
    });
  }
  for (std::thread& run : runs) run.join();

  for (size_t r = 0; r < requests.size(); ++r) {
    EXPECT_EQ(results[r].ExitCode, 0) << r;
    EXPECT_EQ(results[r].Err, "") << r;
    if (requests[r][0] == "?") {
      // A listing sees a whole file: both topics, each on one line.
      EXPECT_EQ(results[r].Out.rfind("Globalni rubriky N0CALL:\r\n/LOAD:", 0), 0u) << results[r].Out;
      EXPECT_NE(results[r].Out.find("\r\n/KEEP: KEPT (1.1.1970 00:00)\r\n"), std::string::npos) << results[r].Out;
    } else {
      EXPECT_EQ(results[r].Out.rfind("/LOAD:", 0), 0u) << results[r].Out;
    }
  }
  std::string file = host.Read("PG/LE/N0CALL.GR");
  EXPECT_EQ(MembersOf(file, "/LOAD"), expected);
  EXPECT_EQ(MembersOf(file, "/KEEP"), std::set<std::string>{"KEPT"});
  EXPECT_EQ(host.List("PG/LE"), testsupport::WithLockFile({"N0CALL.GR"}));  // no temporary file left
}

}  // namespace
