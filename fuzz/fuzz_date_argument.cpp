// SPDX-License-Identifier: MIT
// The date setter over any argument, with an injected clock.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "kalendo/date_setter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = {"N0CALL", "1", "2", "3"};
  if (size > 0) args.emplace_back(reinterpret_cast<const char*>(data), size);
  testsupport::FixedClock clock({1994, 12, 24, 10, 0, 0}, 788263200);
  // The word may hold characters that the command line would split at;
  // the program must cope with any text in argument 5.
  testsupport::RunInProcess(datesetter::Run, fuzzsupport::Host().Path(), args, clock);
  return 0;
}
