// SPDX-License-Identifier: MIT
#include "bbsutil/bbsutil.h"

#include <cstdio>

#include "platform/byte_reader.h"
#include "platform/calendar.h"
#include "platform/dos_fs.h"

namespace bbsutil {

using platform::ProgramEnd;
using platform::Services;

// ---- answer output ----

void WriteAnswer(platform::Console& out, std::string_view text, bool newline) {
  // The two spare bytes hold the CR LF, which does not count towards the limit: a full text of 255
  // characters still gets its line end.
  char written[ShortText::MaxLength + 2];
  size_t length = 0;
  for (char c : text) {
    // Each character is checked on its own, so a "%" that lands as the 255th character is written
    // once and its double is dropped.
    if (length < ShortText::MaxLength) written[length++] = c;
    if ((c == '$' || c == '%') && length < ShortText::MaxLength) written[length++] = c;
  }
  if (newline) {
    written[length++] = '\r';
    written[length++] = '\n';
  }
  out.Write(written, length);
}

ShortText UpperText(std::string_view text) {
  ShortText result;
  for (char c : text) result.Append(platform::UpperAscii(c));
  return result;
}

// Compares ASCII ranges directly, so the answer does not depend on the locale, and a byte above
// 0x7F is refused.
bool AllLettersOrDigits(std::string_view text) {
  for (char c : text)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// ---- INIT.SRV ----

namespace {

constexpr char kInitSrv[] = "INIT.SRV";

// INIT.SRV read as DOS text through a 2048-byte buffer: CR LF or a CR alone
// ends a line (a line feed alone is a character of the line), Ctrl-Z ends
// the file.
class TextReader {
 public:
  explicit TextReader(platform::File& file) : Bytes(file, Buffer, sizeof Buffer, platform::OnReadError::Fatal) {}

  bool AtEnd() {
    // Ctrl-Z is looked at but not consumed, so once it is reached AtEnd stays true and the text
    // behind it is never read.
    int c = Peek();
    return c < 0 || c == 26;
  }
  // Reads one line: its first 255 characters, the rest passed over.
  ShortText ReadLine() {
    ShortText line;
    for (;;) {
      int c = Peek();
      if (c < 0 || c == 26) break;
      Bytes.Skip();
      if (c == '\r') {
        if (Peek() == '\n') Bytes.Skip();
        break;
      }
      // Characters past the 255th are still consumed here, so that the next call starts at the
      // next line and not inside this one.
      line.Append(static_cast<char>(c));
    }
    return line;
  }

 private:
  int Peek() { return Bytes.Peek(); }

  char Buffer[2048];
  platform::ByteReader Bytes;
};

// The message goes through WriteAnswer like other output. The throw means callers need no return
// value after it.
[[noreturn]] void EndWithLine(Services& services, std::string_view text) {
  WriteAnswer(services.Out, text, true);
  throw ProgramEnd{0};
}

}  // namespace

ShortText InitSrvLine(Services& services, int16_t n) {
  platform::File file;
  if (services.Files.OpenText(kInitSrv, file) != 0)
    EndWithLine(services, "Systemova chyba: nebyl nalezen soubor INIT.SRV !");
  TextReader reader(file);
  ShortText line;
  int count = 0;
  // The count is tested before each read, so the loop stops with the wanted line still in line.
  // For n = 0 nothing is read and the result is empty; a negative n is never reached and ends in
  // the message.
  while (!reader.AtEnd() && count != n) {
    line = reader.ReadLine();
    // Only a "#" in the first column makes a comment. Empty lines count, and the length test comes
    // first so that Chars[0] is looked at only when there is one.
    if (line.Length == 0 || line.Chars[0] != '#') ++count;
  }
  // Closed before the outcome is decided, so a failing close takes precedence over both the line
  // and the message.
  if (int error = file.Close()) throw platform::FatalIoError{error};
  if (count == n) return line;
  char message[80];
  snprintf(message, sizeof message, "Systemova chyba: v souboru INIT.SRV nelze nalezt radku %d !", n);
  EndWithLine(services, message);
}

// Sets value only on success; on false the caller's variable keeps what it had.
bool ParseWholeNumber(std::string_view text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // Takes one sign at most: in "--1" the second "-" meets the digit loop and is refused.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t magnitude = 0;
  size_t digits = 0;
  if (i < text.size() && text[i] == '$') {
    for (++i; i < text.size(); ++i, ++digits) {
      char c = text[i];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) return false;
      magnitude = magnitude * 16 + static_cast<uint64_t>(digit);
      // Hexadecimal may fill all 32 bits, so "$FFFFFFFF" gives -1. Checking after each digit also
      // keeps the 64-bit magnitude from overflowing on long input.
      if (magnitude > 0xFFFFFFFFu) return false;
    }
  } else {
    for (; i < text.size(); ++i, ++digits) {
      char c = text[i];
      if (c < '0' || c > '9') return false;
      magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
      // The limit applies before the sign, so "-2147483648" is refused although it would fit.
      if (magnitude > 2147483647u) return false;
    }
  }
  // Refuses an empty text, a lone sign and a lone "$".
  if (digits == 0) return false;
  uint32_t bits = static_cast<uint32_t>(magnitude);
  // Negation in unsigned arithmetic is defined for every magnitude: "-$80000000" stays at
  // INT32_MIN.
  if (negative) bits = 0u - bits;
  value = static_cast<int32_t>(bits);
  return true;
}

int32_t ReadTimeOffset(Services& services) {
  ShortText line = InitSrvLine(services, 30);
  int32_t hours;
  if (!ParseWholeNumber(line.View(), hours)) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(hours) * 3600u);  // wraps like the 32-bit original
}

// ---- calendar ----

namespace {

constexpr uint32_t kDay = 86400;
constexpr uint32_t kHour = 3600;
constexpr uint32_t kMinute = 60;

uint32_t YearLength(unsigned year) { return (platform::IsLeapYear(year) ? 366u : 365u) * kDay; }

uint32_t MonthLength(unsigned month, unsigned year) { return platform::DaysInMonth(month, year) * kDay; }

}  // namespace

ShortText UnixToText(int32_t seconds) {
  uint32_t rest = seconds > 0 ? static_cast<uint32_t>(seconds) : 0;
  // Whole years, then whole months, are taken off until the rest lies within one. 951782400 leaves
  // 5097600 in 2000; less January that is 28 whole days, hence 29.2.
  unsigned year = 1970;
  while (rest >= YearLength(year)) rest -= YearLength(year++);
  unsigned month = 1;
  while (rest >= MonthLength(month, year)) rest -= MonthLength(month++, year);
  unsigned day = rest / kDay + 1;
  rest %= kDay;
  unsigned hour = rest / kHour;
  rest %= kHour;
  unsigned minute = rest / kMinute;
  char text[32];
  int length = snprintf(text, sizeof text, "%u.%u.%u %02u:%02u", day, month, year, hour, minute);
  ShortText result;
  result.Append(std::string_view(text, static_cast<size_t>(length)));
  return result;
}

int32_t DateToUnix(uint8_t day, uint8_t month, uint16_t year, uint8_t hour, uint8_t minute, uint8_t second) {
  // The month is checked before MonthLength is called with it. The day is compared in seconds: 29
  // days exceed February 1999 but not February 2000.
  if (year < 1970 || month < 1 || month > 12 || day == 0 || day * kDay > MonthLength(month, year) || hour > 23 ||
      minute > 59 || second > 59)
    return -1;
  uint32_t total = 0;
  for (unsigned y = 1970; y < year; ++y) total += YearLength(y);
  for (unsigned m = 1; m < month; ++m) total += MonthLength(m, year);
  // Days count from 1, so the first of a month adds nothing.
  total += (day - 1u) * kDay + hour * kHour + minute * kMinute + second;
  return static_cast<int32_t>(total);
}

}  // namespace bbsutil
