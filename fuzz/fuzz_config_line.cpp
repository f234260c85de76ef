// SPDX-License-Identifier: MIT
// The lister's configuration line finder over any file bytes: every status
// gives a piece that fits its length and agrees with the status.
#include <cstdint>
#include <string_view>

#include "noval/lister_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int16_t n = static_cast<int16_t>(size > 0 ? data[0] % 20 : 0);
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  lister::NumberedLine line = lister::FindNumberedLine(bytes, n);
  if (line.Text.size() > lister::MaxLinePiece) __builtin_trap();
  if (line.Status == lister::EndedAfterLineEnd && !line.Text.empty()) __builtin_trap();
  if (!line.Text.empty() &&
      (line.Text.data() < bytes.data() || line.Text.data() + line.Text.size() > bytes.data() + size))
    __builtin_trap();
  return 0;
}
