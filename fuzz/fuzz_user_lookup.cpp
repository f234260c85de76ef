// SPDX-License-Identifier: MIT
// The user-record viewer over any INF.SYS bytes and any looked-up callsign.
#include <cstdint>

#include "derarade/user_report.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Part 1: the key words typed by the user; part 2: INF.SYS.
  std::vector<std::string> parts = fuzzsupport::SplitInput(data, size, 2);
  testsupport::HostDir& host = fuzzsupport::Host();
  static bool ready = false;
  if (!ready) {
    host.Write("INIT.SRV", testsupport::InitSrv(host.Path() + "/", "1"));
    ready = true;
  }
  host.Write("INF.SYS", parts[1]);
  std::vector<std::string> args = {"N0CALL", "1", "2", "3"};
  for (std::string& word : fuzzsupport::Words(parts[0], 4)) args.push_back(word);
  testsupport::FixedClock clock;
  testsupport::RunInProcess(userinfo::Run, host.Path(), args, clock);
  return 0;
}
