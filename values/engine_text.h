// Dates and amounts in the text forms database engines write and read them
// in, whatever the regional settings: ISO-8601 dates and "." as the decimal
// point.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "values/date.h"
#include "values/moeda.h"

namespace banslip {

// "2004-05-10", or "2004-05-10 14:30:00" when the date has a time of day.
std::string DateToIsoText(const Date& date);

// "yyyy-mm-dd", optionally followed by " " or "T" and "hh:mm" or "hh:mm:ss"
// (fractions of a second dropped). Nothing unless it names a real moment.
std::optional<Date> ParseIsoDate(std::string_view text);

// "-1234.5600": the exact decimal text of an amount, "." as its point.
std::string MoedaToDecimalText(Moeda value);

struct DecimalParse {
  enum Status { kOk, kMalformed, kOverflow } status = kMalformed;
  Moeda value;
};

// Reads decimal text ("12", "-0.33", "1234.56789", "1.5e3", blanks around)
// exactly, rounded to four places with ties away from zero.
DecimalParse ParseDecimal(std::string_view text);

}  // namespace banslip
