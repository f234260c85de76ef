// SPDX-License-Identifier: MIT
// The calendar rule of the DOS-era programs, for every program and the
// platform alike.
#pragma once

namespace platform {

// Every fourth year is a leap year, without the century rule: the true rule
// from 1901 to 2099, which holds every date DOS could set; the stored
// 32-bit times are read with it past 2100 as the programs always read them.
constexpr bool IsLeapYear(unsigned year) { return year % 4 == 0; }

// The days of month (1 to 12) in year.
constexpr unsigned DaysInMonth(unsigned month, unsigned year) {
  constexpr unsigned char kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kMonthDays[month - 1];
}

}  // namespace platform
