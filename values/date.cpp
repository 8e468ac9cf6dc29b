/*
 * Converts dates to and from day serials and checks that their fields form a real moment. Both
 * conversions go through a day count from 1970, and kSerialEpoch shifts that count to the serial's
 * own day zero. DateToSerial does not check its input, so callers pass it a date that IsValidDate
 * accepts, while SerialToDate throws on serials outside its bounds.
 */
#include "values/date.h"

#include <cmath>

#include "values/failure.h"

namespace banslip {
namespace {

bool IsLeap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Needs a month from 1 to 12, since it indexes the table unchecked.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so a leap day falls at its end and shifts no later month.
  // 1970-01-01 becomes year 1969, day 306, and comes out as 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. The last term keeps day 146096, the end of the
  // 400-year cycle, in year 399 instead of 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

const int64_t kSerialEpoch = DaysFromCivil(1899, 12, 30);

}  // namespace

bool IsValidDate(const Date& date) {
  // The month is tested before the day because DaysInMonth relies on it.
  return date.year >= 100 && date.year <= 9999 && date.month >= 1 && date.month <= 12 &&
         date.day >= 1 && date.day <= DaysInMonth(date.year, date.month) && date.hour >= 0 &&
         date.hour <= 23 && date.minute >= 0 && date.minute <= 59 && date.second >= 0 &&
         date.second <= 59;
}

Date DateOnly(const Date& date) {
  return Date{date.year, date.month, date.day, 0, 0, 0};
}

double DateToSerial(const Date& date) {
  const int64_t days =
      DaysFromCivil(date.year, static_cast<unsigned>(date.month), static_cast<unsigned>(date.day)) -
      kSerialEpoch;
  // 29 December 1899 at 06:00 has day -1 and fraction 0.25, giving -1.25.
  const double fraction = (date.hour * 3600 + date.minute * 60 + date.second) / 86400.0;
  // Before the epoch the fraction still counts forwards from midnight, so the
  // sign of the whole part carries the day and the fraction the time.
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

Date SerialToDate(double serial) {
  // NaN passes both range comparisons, hence the separate finite test before the integer
  // conversions.
  if (!std::isfinite(serial) || serial < -657434.0 || serial >= 2958466.0) {
    throw Failure{err::kOverflow, "Estouro: data fora do intervalo"};
  }
  const double whole = std::trunc(serial);
  const int64_t seconds = std::llround(std::fabs(serial - whole) * 86400.0);
  int64_t days = static_cast<int64_t>(whole);
  int64_t time = seconds;
  if (time >= 86400) {  // rounding reached the next midnight
    time -= 86400;
    days += serial >= 0 ? 1 : -1;
  }
  Date date;
  CivilFromDays(days + kSerialEpoch, &date.year, &date.month, &date.day);
  date.hour = static_cast<int>(time / 3600);
  date.minute = static_cast<int>(time / 60 % 60);
  date.second = static_cast<int>(time % 60);
  return date;
}

}  // namespace banslip
