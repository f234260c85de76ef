// SPDX-License-Identifier: MIT
#include "kalendo/date_setter.h"

#include <cstdio>
#include <string_view>

namespace datesetter {

namespace {

using platform::Console;
using platform::LocalDateTime;
using platform::Services;

constexpr std::string_view kBanner = "KALENDO 1.4 - system date setter for the TELDA host";

void WriteLine(Console& out, std::string_view text) {
  out.Write(text);
  out.Write("\r\n");
}

// Writes the message line of a refusal; the date is not touched. A
// refusal returns to Run and is no thrown exception: the first throw of a
// run reads the unwinder's tables, which the usage line's start-up (the
// cheapest request) must not pay for.
bool Refuse(Console& out, std::string_view message) {
  WriteLine(out, message);
  return false;
}

bool RefusePiece(Console& out, std::string_view field, std::string_view piece) {
  out.Write("There is an error in the ");
  out.Write(field);
  out.Write(" (");
  out.Write(piece);
  return Refuse(out, ")");
}

// The label, the day and month with a leading zero below 10, and the third
// and fourth characters of the year's decimal text.
void WriteDateLine(Console& out, std::string_view label, const LocalDateTime& date) {
  char year[8];
  int yearLength = snprintf(year, sizeof year, "%u", static_cast<unsigned>(date.Year));
  std::string_view twoDigits;
  if (yearLength > 2) twoDigits = std::string_view(year + 2, yearLength > 4 ? 2 : static_cast<size_t>(yearLength - 2));
  char dayMonth[16];
  int length = snprintf(dayMonth, sizeof dayMonth, "%02u/%02u/", static_cast<unsigned>(date.Day),
                        static_cast<unsigned>(date.Month));
  out.Write(label);
  out.Write(dayMonth, static_cast<size_t>(length));
  WriteLine(out, twoDigits);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A piece of the date as a signed number: an optional sign and decimal
// digits, or "$" and one hexadecimal digit. False when it does not read.
bool ReadPiece(std::string_view piece, int& value) {
  if (piece.size() == 2 && piece[0] == '$') {
    value = HexDigit(piece[1]);
    return value >= 0;
  }
  size_t i = 0;
  bool negative = false;
  if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) negative = piece[i++] == '-';
  if (i == piece.size()) return false;  // empty, or a lone sign
  int number = 0;
  for (; i < piece.size(); ++i) {
    if (piece[i] < '0' || piece[i] > '9') return false;
    number = number * 10 + (piece[i] - '0');
  }
  value = negative ? -number : number;
  return true;
}

struct NewDate {
  int Year;
  int Month;
  int Day;
};

// Writes the banner and the current date, then takes argument 5 apart and
// checks it. False on any fault, after its message.
bool ReadNewDate(Services& services, NewDate& date) {
  Console& out = services.Out;
  WriteLine(out, kBanner);
  WriteLine(out, "");
  WriteDateLine(out, "Today's date is: ", services.Time.LocalNow());
  WriteLine(out, "");

  std::string_view text = services.Args.Arg(platform::FirstUserWord);
  if (text.empty()) return Refuse(out, "Usage:  KALENDO DD/MM/YY  or  YYMMDD");
  // The form is told by the length alone; the separators of DD/MM/YY are
  // never looked at.
  std::string_view day, month, year;
  if (text.size() == 8) {
    day = text.substr(0, 2);
    month = text.substr(3, 2);
    year = text.substr(6, 2);
  } else if (text.size() == 6) {
    year = text.substr(0, 2);
    month = text.substr(2, 2);
    day = text.substr(4, 2);
  } else {
    return Refuse(out, "Date is in an improper format!");
  }

  // All three pieces are read before any range is checked.
  if (!ReadPiece(month, date.Month)) return RefusePiece(out, "month", month);
  if (!ReadPiece(day, date.Day)) return RefusePiece(out, "day", day);
  if (!ReadPiece(year, date.Year)) return RefusePiece(out, "year", year);
  if (date.Month < 1 || date.Month > 12) return Refuse(out, "Month out of range!");
  // The length of the month is left to the clock, which refuses 31/04.
  if (date.Day < 1 || date.Day > 31) return Refuse(out, "Day out of range!");
  if (date.Year < 0 || date.Year > 99) return Refuse(out, "Year out of range!");
  // 80 to 99 are the years the clock starts with; 00 to 79 are this
  // century's, so that today's date can be set.
  date.Year += date.Year >= 80 ? 1900 : 2000;
  return true;
}

}  // namespace

int Run(Services& services) {
  NewDate date{};
  if (!ReadNewDate(services, date)) return 0;
  // What has been written must reach standard output before the date
  // changes: a run that cannot answer ends without touching the clock.
  services.Out.Flush();
  // A refused date leaves the clock as it was, without a message: the
  // line below shows the date still in effect.
  services.Time.SetDate(static_cast<uint16_t>(date.Year), static_cast<uint8_t>(date.Month),
                        static_cast<uint8_t>(date.Day));
  WriteLine(services.Out, "");
  WriteDateLine(services.Out, "Today's date is now: ", services.Time.LocalNow());
  WriteLine(services.Out, "");
  return 0;
}

}  // namespace datesetter
