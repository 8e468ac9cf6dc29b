/*
 * Converts between the server's text and the program's values. On the way in, KindOfType sorts a
 * column's type into a kind, SelectItem casts the few types whose own text wouldn't do, and
 * ReadValue parses the result by kind. SelectItem and ReadValue must agree: a money column, for
 * example, is parsed as plain numeric text because the select list cast it. ParamText goes the
 * other way, from a value to a parameter. Text that doesn't parse in full throws instead of giving
 * a partial value.
 */
#include "postgres/pg_values.h"

#include <charconv>
#include <cstdio>
#include <limits>

#include "values/date.h"
#include "values/failure.h"
#include "values/moeda.h"

namespace banslip::pg {
namespace {

// Type OIDs of the catalog (pg_type.dat); they never change.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701,
              kMoney = 790, kBpchar = 1042, kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184,
              kNumeric = 1700;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// This and OutOfRange never return, which is what lets ReadValue use an optional's content
// straight after the check that calls them.
[[noreturn]] void NotDate(const std::string& text, const std::string& field,
                          const std::string& table) {
  throw Failure{err::kTypeMismatch, "Tipos incompatíveis: o campo '" + field + "' da tabela '" +
                                        table + "' não contém uma data válida ('" + text + "')."};
}

[[noreturn]] void OutOfRange(const std::string& field, const std::string& table) {
  throw Failure{err::kOverflow, "Estouro: o valor do campo '" + field + "' da tabela '" + table +
                                    "' não cabe nos valores do programa."};
}

// Reads exactly `count` digits. `pos` and `out` change only on success.
bool Digits(std::string_view text, size_t* pos, size_t count, int* out) {
  if (*pos + count > text.size()) return false;
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!IsDigit(text[*pos + i])) return false;
    value = value * 10 + (text[*pos + i] - '0');
  }
  *pos += count;
  *out = value;
  return true;
}

// "yyyy-mm-dd[ hh:mm:ss[.ffffff]]", as the session's ISO DateStyle writes them.
std::optional<Date> ParseIso(std::string_view text) {
  Date date;
  size_t pos = 0;
  // The order within each condition matters: the end of the text is ruled out before text[pos++]
  // reads a separator.
  if (!Digits(text, &pos, 4, &date.year) || pos == text.size() || text[pos++] != '-' ||
      !Digits(text, &pos, 2, &date.month) || pos == text.size() || text[pos++] != '-' ||
      !Digits(text, &pos, 2, &date.day)) {
    return std::nullopt;
  }
  if (pos < text.size()) {
    if (text[pos++] != ' ' || !Digits(text, &pos, 2, &date.hour) || pos == text.size() ||
        text[pos++] != ':' || !Digits(text, &pos, 2, &date.minute) || pos == text.size() ||
        text[pos++] != ':' || !Digits(text, &pos, 2, &date.second)) {
      return std::nullopt;
    }
    // Fractions of a second are dropped, not rounded, so 23:59:59.999 stays on its own day.
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      while (pos < text.size() && IsDigit(text[pos])) ++pos;
    }
  }
  // Anything left over fails, such as the " BC" of an early date. "infinity" already failed at the
  // first digit, and a five-digit year at the first dash.
  if (pos != text.size() || !IsValidDate(date)) return std::nullopt;
  return date;
}

// The server's numeric text ("-1234.5678", no exponent) as ten-thousandths,
// rounded half away from zero; nothing when out of range or not a number.
std::optional<int64_t> TenThousandths(std::string_view text) {
  bool negative = false;
  size_t pos = 0;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  __int128 value = 0;
  // One past the largest int64_t, because the sign is applied last and the lowest value has that
  // magnitude. Stopping there also keeps the 128-bit value from overflowing however many digits
  // follow.
  constexpr __int128 kLimit = static_cast<__int128>(std::numeric_limits<int64_t>::max()) + 1;
  bool any = false;
  while (pos < text.size() && IsDigit(text[pos])) {
    value = value * 10 + (text[pos++] - '0');
    any = true;
    if (value > kLimit) return std::nullopt;
  }
  int places = 0;
  bool round_up = false;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && IsDigit(text[pos])) {
      if (places < 4) {
        value = value * 10 + (text[pos] - '0');
        ++places;
      } else if (places == 4) {
        // Only the fifth decimal decides. Later digits are read just to check that they are
        // digits, as they can't change a rounding of halves away from zero.
        round_up = text[pos] >= '5';
        ++places;
      }
      ++pos;
      any = true;
    }
  }
  // At least one digit is needed, so "NaN", "-" and an empty text give nothing.
  if (!any || pos != text.size()) return std::nullopt;
  // Fills up to four decimals: "12.5" has become 125 with one place, and three more steps make it
  // 125000.
  for (; places < 4; ++places) value *= 10;
  // Rounds the magnitude before the sign goes on, which takes negatives away from zero too:
  // "-0.00005" becomes -1, not 0.
  if (round_up) ++value;
  if (negative) value = -value;
  if (value > std::numeric_limits<int64_t>::max() || value < std::numeric_limits<int64_t>::min()) {
    return std::nullopt;
  }
  return static_cast<int64_t>(value);
}

}  // namespace

ValueKind KindOfType(Oid type) {
  switch (type) {
    case kInt2:
    case kInt4:
    case kInt8:
      return ValueKind::kWhole;
    case kFloat4:
    case kFloat8:
      return ValueKind::kFraction;
    case kNumeric:
      return ValueKind::kDecimal;
    case kMoney:
      return ValueKind::kMoney;
    case kDate:
    case kTimestamp:
    case kTimestampTz:
      return ValueKind::kDate;
    case kBool:
      return ValueKind::kBoolean;
    default:
      return ValueKind::kText;
  }
}

std::string SelectItem(const std::string& quoted_column, Oid type) {
  if (type == kMoney) return quoted_column + "::numeric";
  // The session's zone is the server's (Connection), so that every
  // workstation reads one date for one instant.
  if (type == kTimestampTz) return quoted_column + "::timestamp";
  // A char(n)'s padding is no part of its value: the server's own text of it
  // drops it, as it compares without it.
  if (type == kBpchar) return quoted_column + "::text";
  return quoted_column;
}

Value ReadValue(ValueKind kind, const std::string& text, const std::string& field,
                const std::string& table) {
  switch (kind) {
    case ValueKind::kText:
      return text;
    case ValueKind::kWhole: {
      int64_t whole = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
      // from_chars stops at the first character it can't use and still reports success, so the end
      // must be checked as well.
      if (error != std::errc() || end != text.data() + text.size()) OutOfRange(field, table);
      return whole;
    }
    case ValueKind::kFraction: {
      // from_chars would accept these words as doubles, so they are refused before it runs.
      if (text == "NaN" || text == "Infinity" || text == "-Infinity") OutOfRange(field, table);
      double fraction = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fraction);
      if (error != std::errc() || end != text.data() + text.size()) OutOfRange(field, table);
      return fraction;
    }
    case ValueKind::kDecimal:
    case ValueKind::kMoney: {
      // A whole number stays one (a document number kept as numeric reads as
      // its digits); a fraction is an amount.
      if (kind == ValueKind::kDecimal && text.find('.') == std::string::npos) {
        int64_t whole = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
        if (error == std::errc() && end == text.data() + text.size()) return whole;
      }
      // A whole numeric that didn't fit above falls through to here and is refused, since scaling
      // by ten thousand makes it larger still. Amounts reach about 922 trillion either way.
      const std::optional<int64_t> amount = TenThousandths(text);
      if (!amount) OutOfRange(field, table);
      return Moeda::FromTenThousandths(*amount);
    }
    case ValueKind::kDate: {
      const std::optional<Date> date = ParseIso(text);
      if (!date) NotDate(text, field, table);
      return *date;
    }
    case ValueKind::kBoolean:
      // A boolean column sent without a cast reads "t" or "f".
      return int64_t{text == "t" ? -1 : 0};
  }
  return text;
}

// Tests the types one by one; whatever is left must be a Date, or std::get throws.
std::optional<std::string> ParamText(const Value& value) {
  if (IsNull(value)) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* whole = std::get_if<int64_t>(&value)) return std::to_string(*whole);
  if (const auto* fraction = std::get_if<double>(&value)) {
    char buffer[400];
    // Without a precision, to_chars writes the shortest text that reads back as the same double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, *fraction);
    return std::string(buffer, result.ptr);
  }
  if (const auto* money = std::get_if<Moeda>(&value)) {
    const int64_t v = money->TenThousandths();
    // Negated as unsigned, because the lowest int64_t has no positive counterpart.
    const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    std::string fraction = std::to_string(magnitude % Moeda::kScale);
    // Restores the leading zeros that to_string drops: -5 ten-thousandths has the fraction "5" and
    // becomes "-0.0005".
    fraction.insert(0, 4 - fraction.size(), '0');
    return (v < 0 ? "-" : "") + std::to_string(magnitude / Moeda::kScale) + "." + fraction;
  }
  const Date& date = std::get<Date>(value);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", date.year, date.month,
                date.day, date.hour, date.minute, date.second);
  std::string text = buffer;
  // At midnight only the ten characters of "2024-03-05" are kept, so a plain date travels without
  // a time.
  if (date.hour == 0 && date.minute == 0 && date.second == 0) text.resize(10);
  return text;
}

}  // namespace banslip::pg
