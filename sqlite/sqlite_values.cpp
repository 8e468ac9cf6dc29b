/*
 * Translates between the values SQLite stores and the program's dates and money. On reading,
 * KindOfDeclaredType turns a column's declared type into a kind, and ReadAs uses that kind to send
 * text to ParseIsoDate, or text and numbers in decimal form to ParseDecimal. On writing,
 * StoredForm goes the other way through DateToIsoText and MoedaToDecimalText. The functions share
 * no state, so they may be called in any order. The parsers report bad input in their results, and
 * ReadAs turns it into a Failure naming the field and table.
 */
#include "sqlite/sqlite_values.h"

#include <charconv>
#include <cstdio>
#include <limits>

#include "values/failure.h"

namespace banslip::sqlite {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Reads exactly `count` digits at `*pos`.
bool ReadDigits(std::string_view text, size_t* pos, size_t count, int* out) {
  // The position and the result are written only after the last digit, so a failed read leaves
  // both as they were.
  if (*pos + count > text.size()) return false;
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[*pos + i];
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  *pos += count;
  *out = value;
  return true;
}

std::string TwoDigits(int n) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", n);
  return buffer;
}

// A double's shortest decimal text that reads back as the same double: what the
// writer of the value meant (0.33, not 0.33000000000000001554).
std::string ShortestDecimal(double value) {
  // Fixed notation writes no exponent, so very large and very small doubles need over 300
  // characters; 400 holds them all. An infinity or NaN comes out as a word, which ParseDecimal
  // rejects for want of digits.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) return "";
  return std::string(buffer, result.ptr);
}

// Only stored text is quoted in the message; a number in a date column is reported without its
// value. ReadAs relies on this never returning when it dereferences the text and the date
// afterwards.
[[noreturn]] void ThrowNotDate(const Value& stored, const std::string& field,
                               const std::string& table) {
  std::string shown;
  if (const auto* text = std::get_if<std::string>(&stored)) shown = " ('" + *text + "')";
  throw Failure{err::kTypeMismatch, "Tipos incompatíveis: o campo '" + field + "' da tabela '" +
                                        table + "' não contém uma data válida" + shown + "."};
}

}  // namespace

// Only the first word counts, in any ASCII case, and leading blanks are skipped: "money(19,4)"
// gives MONEY and so kMoney, while "DECIMAL(10,2)" or an empty type gives kPlain.
ColumnKind KindOfDeclaredType(std::string_view declared_type) {
  std::string word;
  for (char c : declared_type) {
    if (c == ' ' || c == '(' || c == '\t') {
      if (word.empty()) continue;
      break;
    }
    word.push_back(AsciiUpper(c));
  }
  if (word == "DATE" || word == "DATETIME" || word == "TIMESTAMP") return ColumnKind::kDate;
  if (word == "CURRENCY" || word == "MONEY") return ColumnKind::kMoney;
  return ColumnKind::kPlain;
}

std::string DateToIsoText(const Date& date) {
  // The year is padded to four digits because ParseIsoDate reads exactly four: year 33 becomes
  // "0033".
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%s-%s", date.year, TwoDigits(date.month).c_str(),
                TwoDigits(date.day).c_str());
  std::string text = buffer;
  // Midnight is written like a date without a time, so the two can't be told apart when read back.
  if (date.hour != 0 || date.minute != 0 || date.second != 0) {
    // Appended piece by piece: GCC 12 at -O3 sees a false overlap when a
    // literal is put in front of a temporary string.
    text.append(" ").append(TwoDigits(date.hour)).append(":").append(TwoDigits(date.minute));
    text.append(":").append(TwoDigits(date.second));
  }
  return text;
}

std::optional<Date> ParseIsoDate(std::string_view text) {
  Date date;
  size_t pos = 0;
  if (!ReadDigits(text, &pos, 4, &date.year) || pos >= text.size() || text[pos++] != '-' ||
      !ReadDigits(text, &pos, 2, &date.month) || pos >= text.size() || text[pos++] != '-' ||
      !ReadDigits(text, &pos, 2, &date.day)) {
    return std::nullopt;
  }
  // The time is optional, and so are its seconds: "2024-03-05T14:30" is accepted. A fraction of a
  // second must have at least one digit after the point and is then dropped.
  if (pos < text.size()) {
    if (text[pos] != ' ' && text[pos] != 'T') return std::nullopt;
    ++pos;
    if (!ReadDigits(text, &pos, 2, &date.hour) || pos >= text.size() || text[pos++] != ':' ||
        !ReadDigits(text, &pos, 2, &date.minute)) {
      return std::nullopt;
    }
    if (pos < text.size()) {
      if (text[pos++] != ':' || !ReadDigits(text, &pos, 2, &date.second)) return std::nullopt;
      if (pos < text.size()) {
        if (text[pos++] != '.' || pos == text.size()) return std::nullopt;
        while (pos < text.size() && IsDigit(text[pos])) ++pos;
      }
    }
  }
  // Catches whatever follows the fraction, as in "12:00:00.5Z", and well-formed text that names no
  // real date.
  if (pos != text.size() || !IsValidDate(date)) return std::nullopt;
  return date;
}

std::string MoedaToDecimalText(Moeda value) {
  const int64_t v = value.TenThousandths();
  // Through unsigned so that the most negative amount has a magnitude too.
  const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  const uint64_t fraction = magnitude % Moeda::kScale;
  char buffer[40];
  // The sign is printed apart because the whole part may be zero: -5000 ten-thousandths gives
  // "-0.5000".
  std::snprintf(buffer, sizeof buffer, "%s%llu.%04llu", v < 0 ? "-" : "",
                static_cast<unsigned long long>(magnitude / Moeda::kScale),
                static_cast<unsigned long long>(fraction));
  return buffer;
}

Value StoredForm(const Value& value) {
  if (const auto* money = std::get_if<Moeda>(&value)) return MoedaToDecimalText(*money);
  if (const auto* date = std::get_if<Date>(&value)) return DateToIsoText(*date);
  return value;
}

DecimalParse ParseDecimal(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  size_t end = text.size();
  while (end > pos && text[end - 1] == ' ') --end;
  text = text.substr(pos, end - pos);
  pos = 0;

  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  std::string digits;  // every digit of the number, the point left out
  int64_t point = 0;   // how many of `digits` stand before the point
  bool any_digit = false;
  while (pos < text.size() && IsDigit(text[pos])) {
    digits.push_back(text[pos++]);
    any_digit = true;
  }
  // The point is kept as a position, so an exponent only moves it: "1.5e2" has digits "15" and
  // point 1, then 3, which reads as 150.
  point = static_cast<int64_t>(digits.size());
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && IsDigit(text[pos])) {
      digits.push_back(text[pos++]);
      any_digit = true;
    }
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" do not.
  if (!any_digit) return {};
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool exponent_negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      exponent_negative = text[pos++] == '-';
    }
    if (pos == text.size()) return {};
    // The exponent stops growing at six digits, so a long run of them cannot overflow it.
    int64_t exponent = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
      // Past a few thousand the amount is zero or out of range anyway.
      if (exponent < 100000) exponent = exponent * 10 + (text[pos] - '0');
      ++pos;
    }
    point += exponent_negative ? -exponent : exponent;
  }
  if (pos != text.size()) return {};

  // Ten-thousandths: the digits up to four places after the point; the next
  // digit rounds, ties away from zero.
  const int64_t kept = point + 4;
  __int128 magnitude = 0;
  // One more than the largest int64_t, since the most negative amount has that magnitude. Stopping
  // as soon as it is passed also keeps the 128-bit product from overflowing.
  constexpr __int128 kLimit = static_cast<__int128>(std::numeric_limits<int64_t>::max()) + 1;
  for (int64_t i = 0; i < kept; ++i) {
    const int digit =
        i < static_cast<int64_t>(digits.size()) ? digits[static_cast<size_t>(i)] - '0' : 0;
    magnitude = magnitude * 10 + digit;
    if (magnitude > kLimit) return {DecimalParse::kOverflow, {}};
  }
  // When `kept` is negative, as for "1e-6", the digit after the cut is an implied zero, so nothing
  // rounds up.
  if (kept >= 0 && kept < static_cast<int64_t>(digits.size()) &&
      digits[static_cast<size_t>(kept)] >= '5') {
    ++magnitude;
  }
  const __int128 signed_value = negative ? -magnitude : magnitude;
  // Checked again after rounding and with the sign: 922337203685477.5808 fits only when negative.
  if (signed_value > std::numeric_limits<int64_t>::max() ||
      signed_value < std::numeric_limits<int64_t>::min()) {
    return {DecimalParse::kOverflow, {}};
  }
  return {DecimalParse::kOk, Moeda::FromTenThousandths(static_cast<int64_t>(signed_value))};
}

Value ReadAs(ColumnKind kind, const Value& stored, const std::string& field,
             const std::string& table) {
  // Null stays null in every kind of column, so callers must expect it for dates and money too.
  if (IsNull(stored) || kind == ColumnKind::kPlain) return stored;
  if (kind == ColumnKind::kDate) {
    const auto* text = std::get_if<std::string>(&stored);
    if (text == nullptr) ThrowNotDate(stored, field, table);
    std::optional<Date> date = ParseIsoDate(*text);
    if (!date) ThrowNotDate(stored, field, table);
    return *date;
  }
  // Numbers pass through decimal text so that whole, real and text storage share one rounding
  // rule, applied to the digits as written and not to a double's binary error.
  std::string decimal;
  if (const auto* whole = std::get_if<int64_t>(&stored)) {
    decimal = std::to_string(*whole);
  } else if (const auto* real = std::get_if<double>(&stored)) {
    decimal = ShortestDecimal(*real);
  } else {
    decimal = std::get<std::string>(stored);
  }
  const DecimalParse parsed = ParseDecimal(decimal);
  if (parsed.status == DecimalParse::kOverflow) {
    throw Failure{err::kOverflow, "Estouro: o valor do campo '" + field + "' da tabela '" + table +
                                      "' não cabe em um valor monetário."};
  }
  if (parsed.status != DecimalParse::kOk) {
    throw Failure{err::kTypeMismatch, "Tipos incompatíveis: o campo '" + field + "' da tabela '" +
                                          table + "' não contém um valor monetário ('" + decimal +
                                          "')."};
  }
  return parsed.value;
}

}  // namespace banslip::sqlite
