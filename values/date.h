// A calendar date with an optional time of day, as the host database and the
// command line give dates. No time zone: dates are local, as the host keeps them.
#pragma once

#include <compare>

namespace banslip {

struct Date {
  int year = 1899;  // 100 to 9999
  int month = 12;   // 1 to 12
  int day = 30;     // 1 to the month's length
  int hour = 0;
  int minute = 0;
  int second = 0;

  friend constexpr auto operator<=>(const Date&, const Date&) = default;
  friend constexpr bool operator==(const Date&, const Date&) = default;
};

// True when year, month, day, hour, minute and second form a real moment in the
// years 100 to 9999.
bool IsValidDate(const Date& date);

// The same date without its time of day.
Date DateOnly(const Date& date);

// Days since 30 December 1899, the serial form that spreadsheets and the host's
// tools use for dates; the fraction is the time of day.
double DateToSerial(const Date& date);
// Throws Failure 6 when the serial lies outside the years 100 to 9999.
Date SerialToDate(double serial);

}  // namespace banslip
