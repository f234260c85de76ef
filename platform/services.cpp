// SPDX-License-Identifier: MIT
#include "platform/services.h"

#include <cstring>

#include "platform/calendar.h"

namespace platform {

// Turns command-line text into words for a program's run, and the run's outcome into an exit code.
// Both CommandLine constructors store views, not copies; InvokeProgram calls the run, flushes its
// output and sends a fatal failure through FatalExitCode. The date check and the lettered lookup
// stand apart from that path.
bool IsSettableDate(unsigned year, unsigned month, unsigned day) {
  if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1) return false;
  return day <= DaysInMonth(month, year);  // 2000 is a leap year; 2100 is out of range
}

void Environment::GetLettered(std::string_view prefix, const char* (&values)[26]) const {
  char name[64];
  // The letter and the terminator need two bytes, so a prefix may have at most 62 characters; a
  // longer one finds nothing.
  if (prefix.size() + 2 > sizeof name) {
    for (const char*& value : values) value = nullptr;
    return;
  }
  prefix.copy(name, prefix.size());
  name[prefix.size() + 1] = '\0';
  for (int i = 0; i < 26; ++i) {
    name[prefix.size()] = static_cast<char>('A' + i);
    values[i] = Get(name);
  }
}

CommandLine::CommandLine(int argc, const char* const* argv) {
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) return;
  // Argument 0 is kept whole, even with blanks in it.
  Words[WordCount++] = Word{argv[0], std::strlen(argv[0])};
  // Joining with a blank and splitting at codes 0 to 32 is the same as
  // splitting every argument on its own: the joining blank is a separator.
  for (int a = 1; a < argc && argv[a] != nullptr; ++a) {
    const char* p = argv[a];
    while (*p != '\0') {
      while (*p != '\0' && static_cast<unsigned char>(*p) <= 32) ++p;
      const char* start = p;
      while (*p != '\0' && static_cast<unsigned char>(*p) > 32) ++p;
      // Trailing blanks leave p at start and add no word: "a b " gives "a" and "b".
      if (p > start && WordCount < MaxWords) Words[WordCount++] = Word{start, static_cast<size_t>(p - start)};
    }
  }
}

CommandLine::CommandLine(std::string_view argument0, std::string_view tail) {
  Words[WordCount++] = Word{argument0.data(), argument0.size()};
  size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && static_cast<unsigned char>(tail[i]) <= 32) ++i;
    size_t start = i;
    while (i < tail.size() && static_cast<unsigned char>(tail[i]) > 32) ++i;
    if (i > start && WordCount < MaxWords) Words[WordCount++] = Word{tail.data() + start, i - start};
  }
}

int FatalExitCode(int error) {
  // Keeps the low eight bits: 5 stays 5, while 256 would become 0, which reads as success, and so
  // gives 1.
  int code = error & 0xFF;
  return code == 0 ? 1 : code;
}

int InvokeProgram(Services& services, std::string_view programName, RunFunction run) {
  int code = 0;
  try {
    // The inner try lets a ProgramEnd still reach the flush, whose own failure the outer one
    // catches.
    try {
      code = run(services);
    } catch (const ProgramEnd& end) {
      code = end.ExitCode;
    }
    services.Out.Flush();
  } catch (const FatalIoError& failure) {
    services.Out.ReportFatal(programName, failure.Error);
    return FatalExitCode(failure.Error);
  }
  return code;
}

}  // namespace platform
