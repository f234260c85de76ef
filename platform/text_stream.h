// SPDX-License-Identifier: MIT
// A text stream over the console that writes every line feed as CR LF, as
// a DOS text-mode file does.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string_view>

#include "platform/services.h"

namespace platform {

class TextStream {
 public:
  explicit TextStream(Console& out) : Out(out) {}
  void Write(const char* data, size_t size);
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  // printf-style; a result longer than the working buffer is written whole.
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  Console& Out;
};

}  // namespace platform
