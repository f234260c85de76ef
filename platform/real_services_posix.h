// SPDX-License-Identifier: MIT
// The real console, clock and environment on a POSIX system.
#pragma once

#include "platform/services.h"

namespace platform {

class PosixConsole final : public Console {
 public:
  void Write(const char* data, size_t size) override;
  void Flush() override;
  void ReportFatal(std::string_view program, int error) override;

 private:
  size_t Used = 0;  // before the buffer, so that a short answer touches one page
  char Buffer[4096];
};

class PosixClock final : public Clock {
 public:
  LocalDateTime LocalNow() override;
  int64_t UnixNow() override;
  bool SetDate(uint16_t year, uint8_t month, uint8_t day) override;
};

class PosixEnvironment final : public Environment {
 public:
  const char* Get(const char* name) const override;
};

// The dispositions of the signals that RunMain changes, as found at start;
// a child program gets them back.
struct StartSignals {
  bool PipeWasDefault;
  bool FileSizeWasDefault;
};
const StartSignals& SignalsAtStart();

}  // namespace platform
