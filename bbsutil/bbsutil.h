// SPDX-License-Identifier: MIT
// The shared library of the BBS programs: answer output, upper-casing,
// numbered lines of INIT.SRV and the time offset, and calendar arithmetic.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/fixed_text.h"
#include "platform/services.h"

namespace bbsutil {

// A text of at most 255 characters, as the programs' answers are; whatever
// would make it longer is cut.
using ShortText = platform::FixedText<255>;

// Writes text to standard output with every "$" and "%" doubled, cut at 255
// written characters; newline ends the line with CR LF.
void WriteAnswer(platform::Console& out, std::string_view text, bool newline);

// Letters a to z become capitals; every other character stays.
ShortText UpperText(std::string_view text);

// Whether every character is an ASCII letter or digit (true for no
// characters): a text that can stand as a plain file name.
bool AllLettersOrDigits(std::string_view text);

// The n-th counted line of INIT.SRV in the current directory. When the file
// cannot be opened or has fewer lines, writes its message and ends the
// program with exit code 0 (throws platform::ProgramEnd).
ShortText InitSrvLine(platform::Services& services, int16_t n);

// Line 30 of INIT.SRV as whole hours, in seconds; 0 when it is not a whole
// number.
int32_t ReadTimeOffset(platform::Services& services);

// The whole-number rule of line 30: leading blanks, an optional sign, then
// decimal digits or "$" and hexadecimal digits, nothing else. False when
// the text is not such a number.
bool ParseWholeNumber(std::string_view text, int32_t& value);

// A stored time moved by the host's offset (ShiftTime: time + offset,
// UnshiftTime: time - offset) in 32-bit arithmetic that wraps, as the
// 32-bit originals computed it.
inline int32_t ShiftTime(int32_t time, int32_t offset) {
  return static_cast<int32_t>(static_cast<uint32_t>(time) + static_cast<uint32_t>(offset));
}
inline int32_t UnshiftTime(int32_t time, int32_t offset) {
  return static_cast<int32_t>(static_cast<uint32_t>(time) - static_cast<uint32_t>(offset));
}

// "D.M.YYYY HH:MM"; "1.1.1970 00:00" for 0 and below.
ShortText UnixToText(int32_t seconds);

// Seconds since 1.1.1970 00:00 summed in 32 bits (wrapping after 2038), or
// -1 when the parts are not a valid date and time.
int32_t DateToUnix(uint8_t day, uint8_t month, uint16_t year, uint8_t hour, uint8_t minute, uint8_t second);

}  // namespace bbsutil
