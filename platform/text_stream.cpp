// SPDX-License-Identifier: MIT
#include "platform/text_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/services.h"

namespace platform {

void TextStream::Write(const char* data, size_t size) {
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != '\n') continue;
    Out.Write(data + start, i - start);
    Out.Write("\r\n", 2);
    start = i + 1;
  }
  Out.Write(data + start, size - start);
}

void TextStream::Print(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // Output that cannot be made is output that cannot be written: the run
  // ends through the fatal-error exit rather than answer with a gap.
  if (length < 0) throw FatalIoError{EINVAL};
  if (static_cast<size_t>(length) < sizeof buffer) {
    Write(buffer, static_cast<size_t>(length));
    return;
  }
  char* large = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
  if (large == nullptr) throw FatalIoError{ENOMEM};
  va_start(args, format);
  vsnprintf(large, static_cast<size_t>(length) + 1, format, args);
  va_end(args);
  Write(large, static_cast<size_t>(length));
  free(large);
}

}  // namespace platform
