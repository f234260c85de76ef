// SPDX-License-Identifier: MIT
// Small POSIX helpers shared by the platform's own files.
#pragma once

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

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

// Milliseconds of a clock that only moves forward, for the bounds of waits.
inline int64_t MonotonicMilliseconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The path to start the program that the descriptor program holds (one
// that OpenTrustedEntry judged) by, in /proc; the descriptor is readied
// for the exec. 0 or the error number.
int ProgramStartPath(int program, char (&path)[32]);

}  // namespace platform
