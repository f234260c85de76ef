// SPDX-License-Identifier: MIT
// The real console, clock and environment of the system the program runs
// on, and what each system supplies to the one start-up (entry.cpp).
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
  static constexpr size_t BufferSize = 4096;
  // buffer: BufferSize bytes, kept apart from the console itself so that a
  // run that writes nothing touches none of its pages.
  explicit RealConsole(char* buffer) : Buffer(buffer) {}
  void Write(const char* data, size_t size) override;
  void Flush() override;
  void ReportFatal(std::string_view program, int error) override;

 private:
  char* Buffer;
  size_t Used = 0;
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
#if !defined(_WIN32)
  void GetLettered(std::string_view prefix, const char* (&values)[26]) const override;
#endif

#if defined(_WIN32)
 private:
  // Windows keeps the variables as wide texts: here "NAME=VALUE" one after
  // another as the host's bytes, made at the first Get. Linux reads its
  // environment as it is.
  mutable char* Converted = nullptr;
  mutable bool ConvertedMade = false;
#endif
};

// ---- what each system supplies to the start-up ----

// Readies the process before the program runs: a failed write becomes an
// error to report, never a silent end or a dialog.
void PrepareProcess();
// The current directory in the system's own form; 0 or the error number.
int ReadCurrentDirectory(char* out, size_t outSize);
// The command line from main's arguments, or from the system's own one
// text (Windows), whose bytes are then converted into text for the words
// to point into.
constexpr size_t MaxCommandLineText = 65536;
CommandLine ReadCommandLine(int argc, char** argv, char (&text)[MaxCommandLineText]);
// The error number of a call that this build leaves out (ENOSYS, as the
// Linux build numbers it).
int UnsupportedCallError();

}  // namespace platform
