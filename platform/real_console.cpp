// SPDX-License-Identifier: MIT
// The console of a real run: the answer is kept in one buffer and written
// whole, so that a short answer costs one write.
#include <cstdio>
#include <cstring>

#include "platform/real_services.h"

namespace platform {

void RealConsole::Write(const char* data, size_t size) {
  if (Used + size > BufferSize) {
    Flush();
    if (size > BufferSize) {
      if (int error = WriteStandard(StandardStream::Output, data, size)) throw FatalIoError{error};
      return;
    }
  }
  memcpy(Buffer + Used, data, size);
  Used += size;
}

void RealConsole::Flush() {
  size_t used = Used;
  Used = 0;  // a failed flush is not tried again
  if (used == 0) return;
  if (int error = WriteStandard(StandardStream::Output, Buffer, used)) throw FatalIoError{error};
}

void RealConsole::ReportFatal(std::string_view program, int error) {
  char line[160];
  int length = snprintf(line, sizeof line, "%.*s: fatal input/output error %d\n",
                        static_cast<int>(program.size() > 32 ? 32 : program.size()), program.data(), error);
  if (length > 0) WriteStandard(StandardStream::Error, line, static_cast<size_t>(length));
}

}  // namespace platform
