// SPDX-License-Identifier: MIT
// The real console, clock and environment of the system the program runs on.
#pragma once

#include "platform/services.h"

namespace platform {

// Writes all bytes to the process's standard output or standard error; 0
// or the error number. The one part of the console that each system has
// its own way of doing.
enum class StandardStream { Output, Error };
int WriteStandard(StandardStream stream, const void* data, size_t size);

class RealConsole final : public Console {
 public:
  void Write(const char* data, size_t size) override;
  void Flush() override;
  void ReportFatal(std::string_view program, int error) override;

 private:
  size_t Used = 0;  // before the buffer, so that a short answer touches one page
  char Buffer[4096];
};

class RealClock final : public Clock {
 public:
  LocalDateTime LocalNow() override;
  int64_t UnixNow() override;
  bool SetDate(uint16_t year, uint8_t month, uint8_t day) override;
};

class RealEnvironment final : public Environment {
 public:
  const char* Get(const char* name) const override;
};

}  // namespace platform
