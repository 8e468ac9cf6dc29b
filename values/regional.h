// Brazilian regional settings, fixed in this one place: dates day/month/year
// with "/", "," as the decimal and "." as the thousands separator, money as
// "R$ 1.234,56". Every conversion of the job between text and numbers, dates and
// amounts goes through here.
//
// Conversions from text throw Failure 13 (type mismatch) when the text is not of
// the kind asked for and Failure 6 (overflow) when it is out of range; the
// description quotes the offending text. Thousands grouping must be regular
// ("1.500", "12.345.678"): "1.5" or "1500.00" is refused rather than read as 15
// or 150000.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "values/date.h"
#include "values/moeda.h"
#include "values/value.h"

namespace banslip {

// A whole number in the 32-bit range. Blanks around the number, a leading sign
// and "." thousands grouping are accepted; a fractional part (",5") is rounded
// to the nearest whole, ties to even.
int32_t TextToWholeNumber(std::string_view text);

// A date written day/month/year with "/", "-" or "." between the parts (the
// same one twice), day and month of one or two digits, a year of two or four,
// and an optional time "hh:mm[:ss]" after a blank; two-digit years fall in
// 1930-2029. Also year first, "yyyy-mm-dd[ hh:mm[:ss]]" (or with "T" before
// the time). Only real dates and times pass: 31/02/2004 is refused.
Date TextToDate(std::string_view text);

// An amount: blanks around, an optional "R$", a sign (or parentheses), "."
// thousands grouping and "," decimals. More than four decimals round to four,
// ties away from zero.
Moeda TextToMoeda(std::string_view text);

// A number as the regional settings read it (the forms TextToMoeda takes, with
// any number of decimals), or nothing when the text is not one. Used where a
// text is only "formatted as a number if it is one".
std::optional<double> TextToNumber(std::string_view text);

// The text form of a number: "2,5", "1234" (also for 1234.0), "-0,25",
// "4,7E+20"; no thousands grouping; fifteen significant digits. An infinite
// number throws Failure 6 and a NaN Failure 13: no number format shows them.
std::string NumberToText(double number);
std::string MoedaToText(Moeda value);

// Date patterns: "dd/mm/yyyy", "dd/mm/yy" and "yyyy/mm/dd hh:mm:ss"; "/" and
// ":" are the regional separators (the same characters here).
std::string FormatDate(const Date& date, std::string_view pattern);

// "#,##0.00" and "#,###,##0.00" print alike: thousands grouped through the
// whole number, two decimals (ties away from zero), at least one integer digit:
// 1.250.000,00 and -0,50.
std::string FormatNumber(Moeda value);

// The money format, two decimals, ties away from zero: "R$ 12,50", "-R$ 12,50".
std::string FormatCurrency(Moeda value);

// Conversions of field values. Null throws Failure 94 (invalid use of Null).
// To text: text unchanged, numbers in their regional text form (NumberToText,
// whose failures it passes on), dates as "dd/mm/yyyy" (with " hh:mm:ss" when
// they carry a time of day).
std::string ValueToText(const Value& value);
// To date: a date unchanged, text as TextToDate, a number as a serial date.
Date ValueToDate(const Value& value);
// To Moeda: numbers rounded to four places, text as TextToMoeda, a date as its
// serial number.
Moeda ValueToMoeda(const Value& value);

}  // namespace banslip
