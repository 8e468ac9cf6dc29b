/*
 * Converts dates and amounts between their values and locale-independent text. Both parsers walk
 * the text with a position that only moves forward, and accept it only if the whole text is
 * consumed. Dates must also pass the calendar check. An amount is reduced to a sign, a digit
 * string and a point position, so no floating-point value is involved before the conversion to
 * Moeda.
 */
#include "values/engine_text.h"

#include <cstdio>

namespace banslip {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads exactly `count` digits at `*pos`.
bool ReadDigits(std::string_view text, size_t* pos, size_t count, int* out) {
  // `*pos` and `*out` change only on success. Callers ask for at most four digits, so `value`
  // cannot overflow.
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

}  // namespace

std::string DateToIsoText(const Date& date) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%s-%s", date.year, TwoDigits(date.month).c_str(),
                TwoDigits(date.day).c_str());
  std::string text = buffer;
  // Midnight counts as no time of day; ParseIsoDate leaves the time at zero for such text, so the
  // date still reads back equal.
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
  // The order matters: each length check must come before the `text[pos++]` that reads the
  // separator and steps over it.
  if (!ReadDigits(text, &pos, 4, &date.year) || pos >= text.size() || text[pos++] != '-' ||
      !ReadDigits(text, &pos, 2, &date.month) || pos >= text.size() || text[pos++] != '-' ||
      !ReadDigits(text, &pos, 2, &date.day)) {
    return std::nullopt;
  }
  if (pos < text.size()) {
    if (text[pos] != ' ' && text[pos] != 'T') return std::nullopt;
    ++pos;
    if (!ReadDigits(text, &pos, 2, &date.hour) || pos >= text.size() || text[pos++] != ':' ||
        !ReadDigits(text, &pos, 2, &date.minute)) {
      return std::nullopt;
    }
    if (pos < text.size()) {
      if (text[pos++] != ':' || !ReadDigits(text, &pos, 2, &date.second)) return std::nullopt;
      // At least one character must follow the point; anything but digits there stops the loop and
      // is refused by the final length check.
      if (pos < text.size()) {
        if (text[pos++] != '.' || pos == text.size()) return std::nullopt;
        while (pos < text.size() && IsDigit(text[pos])) ++pos;
      }
    }
  }
  // "2004-02-30" has the right shape and is refused only here.
  if (pos != text.size() || !IsValidDate(date)) return std::nullopt;
  return date;
}

std::string MoedaToDecimalText(Moeda value) {
  const int64_t v = value.TenThousandths();
  // Through unsigned so that the most negative amount has a magnitude too.
  const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  const uint64_t fraction = magnitude % Moeda::kScale;
  char buffer[40];
  // The sign is written apart from the number because a whole part of 0 cannot carry it: -3300
  // gives "-0.3300".
  std::snprintf(buffer, sizeof buffer, "%s%llu.%04llu", v < 0 ? "-" : "",
                static_cast<unsigned long long>(magnitude / Moeda::kScale),
                static_cast<unsigned long long>(fraction));
  return buffer;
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
  point = static_cast<int64_t>(digits.size());
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && IsDigit(text[pos])) {
      digits.push_back(text[pos++]);
      any_digit = true;
    }
  }
  // "5." and ".5" pass; empty text, a lone sign or a lone point is malformed.
  if (!any_digit) return {};
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool exponent_negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      exponent_negative = text[pos++] == '-';
    }
    if (pos == text.size()) return {};
    int64_t exponent = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
      // Past a few thousand the amount is zero or out of range anyway.
      if (exponent < 100000) exponent = exponent * 10 + (text[pos] - '0');
      ++pos;
    }
    // The exponent only shifts the point: "1.5e3" has digits "15" and point 1, which becomes 4,
    // meaning 1500. The point may thus fall outside the digits, even below zero.
    point += exponent_negative ? -exponent : exponent;
  }
  if (pos != text.size()) return {};

  const std::optional<Moeda> value = MoedaFromDigits(negative, digits, point);
  if (!value) return {DecimalParse::kOverflow, {}};
  return {DecimalParse::kOk, *value};
}

}  // namespace banslip
