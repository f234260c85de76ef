// SPDX-License-Identifier: MIT
// Small POSIX helpers shared by the platform's own files.
#pragma once

#include <errno.h>
#include <unistd.h>

#include <cstddef>

namespace platform {

// Writes all bytes, again after an interrupted call; 0 or the error number.
inline int WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

// The dispositions of the signals that RunMain changes, as found at start;
// a child program gets them back.
struct StartSignals {
  bool PipeWasDefault;
  bool FileSizeWasDefault;
};
const StartSignals& SignalsAtStart();

}  // namespace platform
