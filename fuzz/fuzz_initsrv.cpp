// SPDX-License-Identifier: MIT
// INIT.SRV as the BBS programs read it: numbered lines and the time offset.
#include <cstdint>

#include "bbsutil/bbsutil.h"
#include "fuzz/fuzz_support.h"

namespace {
int16_t WantedLine;
int Read(platform::Services& services) {
  bbsutil::InitSrvLine(services, WantedLine);
  bbsutil::ReadTimeOffset(services);
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WantedLine = static_cast<int16_t>(size > 0 ? data[0] % 40 + 1 : 1);
  fuzzsupport::Host().Write("INIT.SRV", std::string(reinterpret_cast<const char*>(data), size));
  int32_t value;
  bbsutil::ParseWholeNumber(std::string_view(reinterpret_cast<const char*>(data), size), value);
  testsupport::FixedClock clock;
  testsupport::RunInProcess(Read, fuzzsupport::Host().Path(), {}, clock);
  return 0;
}
