// SPDX-License-Identifier: MIT
// A whole lister run over any configuration, INIT.SRV and catalogue bytes,
// and any day count, against a small tree of real files.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "noval/lister_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Parts: the user's words, NOVAL24.CFG, INIT.SRV, YAPPLBL.SYS.
  std::vector<std::string> parts = fuzzsupport::SplitInput(data, size, 4);
  testsupport::HostDir& host = fuzzsupport::Host();
  static bool ready = false;
  if (!ready) {
    host.Write("files/yapp/doom.zip", "12345");
    host.Write("files/yapp/games/index.txt", "");
    host.Write("files/other/x.arj", "x");
    host.Write("noval/NOVAL.TXT", "Aiuto\r\n");
    ready = true;
  }
  host.Write("noval/NOVAL24.CFG", parts[1]);
  host.Write("bbs/INIT.SRV", parts[2]);
  host.Write("bbs/YAPPLBL.SYS", parts[3]);
  std::vector<std::string> args = {"N0CALL", "1", "2", "3"};
  for (std::string& word : fuzzsupport::Words(parts[0], 3)) args.push_back(word);
  testsupport::FixedClock clock;
  testsupport::FakeEnvironment env{{"NOVAL", "C:\\NOVAL"}, {"DOSDRIVE_C", host.Path()}};
  testsupport::RunInProcess(lister::Run, host.Path(), args, clock, env, "C:\\NOVAL\\NOVAL.EXE");
  return 0;
}
