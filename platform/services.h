// SPDX-License-Identifier: MIT
// The services a program gets from its platform, and the two ways a run
// ends early. A program's Run takes a Services and returns its exit code;
// main.cpp wires the real platform, tests wire fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/function_ref.h"

namespace platform {

// Thrown to end the program after its message has been written
// ("ends the program with exit code 0").
struct ProgramEnd {
  int ExitCode;
};

// Thrown when an input/output failure that no program handles occurs
// (a failed write to standard output, a failed size query or close).
// The entry point turns it into the fatal-error exit.
struct FatalIoError {
  int Error;  // system error number
};

// The program's standard output, a byte sink. Writes are buffered; a
// failure surfaces as FatalIoError from Write or Flush.
class Console {
 public:
  virtual void Write(const char* data, size_t size) = 0;
  virtual void Flush() = 0;
  // The one line on standard error of the fatal-error exit.
  virtual void ReportFatal(std::string_view program, int error) = 0;
  void Write(std::string_view text) { Write(text.data(), text.size()); }

 protected:
  ~Console() = default;
};

struct LocalDateTime {
  uint16_t Year;
  uint8_t Month;
  uint8_t Day;
  uint8_t Hour;
  uint8_t Minute;
  uint8_t Second;
};

class Clock {
 public:
  // Local date and time: under the process's TZ on Linux, in the system's
  // own time zone on Windows.
  virtual LocalDateTime LocalNow() = 0;
  // Seconds since 1.1.1970 00:00 UTC.
  virtual int64_t UnixNow() = 0;
  // Sets the date, keeping the time of day. False when refused (see
  // IsSettableDate, or the system refuses).
  virtual bool SetDate(uint16_t year, uint8_t month, uint8_t day) = 0;

 protected:
  ~Clock() = default;
};

// The dates that DOS accepted: 1980 to 2099, a real day of its month.
bool IsSettableDate(unsigned year, unsigned month, unsigned day);

class Environment {
 public:
  // The variable's value, or nullptr when it is not set.
  virtual const char* Get(const char* name) const = 0;
  // The values of prefix followed by each letter A to Z, as Get gives them
  // (nullptr where one is not set). Here by asking for each; a system
  // whose variables can be read as they stand looks at them once.
  virtual void GetLettered(std::string_view prefix, const char* (&values)[26]) const;

 protected:
  ~Environment() = default;
};

// DOS words of the command line: the arguments after argument 0 joined
// with one blank and split again at every run of codes 0 to 32, or the raw
// command tail split the same way. The words are views into the texts
// given, which must outlive the command line.
class CommandLine {
 public:
  static constexpr int MaxWords = 1024;  // words beyond it are not seen

  CommandLine(int argc, const char* const* argv);
  CommandLine(std::string_view argument0, std::string_view tail);
  // Number of arguments, argument 0 included.
  int Count() const { return WordCount; }
  // Argument i, or an empty text when there is none.
  std::string_view Arg(int i) const {
    return i >= 0 && i < WordCount ? std::string_view(Words[i].Data, Words[i].Size) : std::string_view();
  }

 private:
  struct Word {  // left uninitialised: only the words in use are touched
    const char* Data;
    size_t Size;
  };
  int WordCount = 0;  // before the words, so that it shares their first page
  Word Words[MaxWords];
};

// The host starts every program with four words of its own (arguments 1
// to 4: the caller's callsign first); what the user typed begins here.
constexpr int FirstUserWord = 5;

class DosFileSystem;

struct Services {
  Console& Out;
  Clock& Time;
  const Environment& Env;
  DosFileSystem& Files;
  const CommandLine& Args;
};

// A program's Run: a function, or in a test a lambda with what it captures.
using RunFunction = FunctionRef<int(Services&)>;

// Runs a program's Run and turns ProgramEnd and FatalIoError into its exit
// code; the output is flushed before the run counts as done.
int InvokeProgram(Services& services, std::string_view programName, RunFunction run);

// Exit code of the fatal-error exit for a system error number: the number
// itself, never 0.
int FatalExitCode(int error);

}  // namespace platform
