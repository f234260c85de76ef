// SPDX-License-Identifier: MIT
// The lister's configuration line reader over any file bytes: every status
// leaves a line that fits its buffer and agrees with the status.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "lister/lister_config.h"
#include "platform/dos_fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testsupport::HostDir& host = fuzzsupport::Host();
  int16_t n = static_cast<int16_t>(size > 0 ? data[0] % 20 : 0);
  host.Write("NOVAL24.CFG", std::string(reinterpret_cast<const char*>(data), size));
  testsupport::FakeEnvironment env;
  platform::DosFileSystem files(host.Path(), env);
  lister::LineStatus status = lister::ReadNumberedLine(files, "NOVAL24.CFG", n);
  std::string_view line = lister::LineText();
  if (line.size() >= lister::LineBufferSize) __builtin_trap();
  if (status == lister::EndedAfterLineEnd && !line.empty()) __builtin_trap();
  if (status == lister::FileNotOpened) __builtin_trap();  // the file is there
  return 0;
}
