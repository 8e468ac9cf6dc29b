#include "values/regional.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <variant>

#include "values/failure.h"
#include "values/text.h"

namespace banslip {
namespace {

// The Brazilian settings the slip forms are made for.
constexpr char kDecimalSeparator = ',';
constexpr char kThousandsSeparator = '.';
constexpr char kDateSeparator = '/';
constexpr char kTimeSeparator = ':';
constexpr std::string_view kCurrencySymbol = "R$";

// The offending text in a description, cut so that a long field does not
// flood the message box and the log line.
std::string Quoted(std::string_view text) {
  constexpr size_t kMostShown = 40;
  const std::string shown = FirstCharacters(text, kMostShown);
  return "'" + shown + (shown.size() < text.size() ? "...'" : "'");
}

[[noreturn]] void ThrowMismatch(std::string_view text) {
  throw Failure{err::kTypeMismatch, "Tipos incompatíveis: " + Quoted(text)};
}

[[noreturn]] void ThrowOverflow(std::string_view text) {
  throw Failure{err::kOverflow, "Estouro: " + Quoted(text)};
}

[[noreturn]] void ThrowNull() {
  throw Failure{err::kInvalidUseOfNull, "Uso inválido de Null"};
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A number as written under the regional settings, split into its parts. The
// digits are kept as text so that amounts convert without binary rounding.
struct WrittenNumber {
  bool negative = false;
  std::string whole;     // digits before the decimal separator, grouping removed
  std::string fraction;  // digits after it
};

// Reads the digits of a number: "1.234.567,89", "1234", ",5", "5,". Grouping
// must be regular (groups of three after the first), so that "1.5", which a
// writer may mean as one and a half, is refused instead of read as 15.
std::optional<WrittenNumber> ReadDigits(std::string_view s) {
  WrittenNumber n;
  size_t i = 0;
  size_t group = 0;
  bool grouped = false;
  while (i < s.size() && (IsDigit(s[i]) || s[i] == kThousandsSeparator)) {
    if (s[i] == kThousandsSeparator) {
      if (group == 0 || (grouped && group != 3) || group > 3) return std::nullopt;
      grouped = true;
      group = 0;
    } else {
      n.whole += s[i];
      ++group;
    }
    ++i;
  }
  if (grouped && group != 3) return std::nullopt;
  if (i < s.size() && s[i] == kDecimalSeparator) {
    ++i;
    while (i < s.size() && IsDigit(s[i])) n.fraction += s[i++];
  }
  if (i != s.size() || (n.whole.empty() && n.fraction.empty())) return std::nullopt;
  return n;
}

// Sign, then the number, with blanks allowed after the sign.
std::optional<WrittenNumber> ReadSignedNumber(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s = TrimBlanks(s.substr(1));
  }
  std::optional<WrittenNumber> n = ReadDigits(s);
  if (n) n->negative = negative;
  return n;
}

// An amount: "R$ 1.234,56", "-R$ 1,5", "R$ -1,5", "(1.234,56)", "+12".
std::optional<WrittenNumber> ReadAmount(std::string_view text) {
  std::string_view s = TrimBlanks(text);
  bool parenthesised = false;
  if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
    parenthesised = true;
    s = TrimBlanks(s.substr(1, s.size() - 2));
  }
  bool negative = false;
  bool signed_before = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    signed_before = true;
    s = TrimBlanks(s.substr(1));
  }
  if (s.starts_with(kCurrencySymbol)) s = TrimBlanks(s.substr(kCurrencySymbol.size()));
  std::optional<WrittenNumber> n = signed_before ? ReadDigits(s) : ReadSignedNumber(s);
  if (!n) return std::nullopt;
  if (parenthesised && (signed_before || n->negative)) return std::nullopt;
  n->negative = n->negative || negative || parenthesised;
  return n;
}

// Appends one digit to an unsigned accumulator; false when it no longer fits.
bool AppendDigit(uint64_t& value, char digit) {
  const uint64_t d = static_cast<uint64_t>(digit - '0');
  if (value > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
  value = value * 10 + d;
  return true;
}

// `text` after a minus sign when `negative`. Appended to the sign rather than
// the sign put in front of a temporary string: GCC 12 at -O3 sees a false
// overlap in the latter.
std::string WithSign(bool negative, std::string_view text) {
  std::string out = negative ? "-" : "";
  out += text;
  return out;
}

std::string GroupedThousands(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += kThousandsSeparator;
    out += digits[i];
  }
  return out;
}

// Whole cents of `value`, ties away from zero, as sign and magnitude.
struct Cents {
  bool negative;
  uint64_t magnitude;
};

Cents RoundedCents(Moeda value) {
  const int64_t v = value.TenThousandths();
  int64_t cents = v / 100;
  const int64_t rest = v % 100;
  if (rest >= 50) ++cents;
  if (rest <= -50) --cents;
  return {cents < 0, cents < 0 ? static_cast<uint64_t>(-cents) : static_cast<uint64_t>(cents)};
}

std::string GroupedWithCents(uint64_t cents) {
  const uint64_t hundredths = cents % 100;
  return GroupedThousands(cents / 100) + kDecimalSeparator + (hundredths < 10 ? "0" : "") +
         std::to_string(hundredths);
}

// `n` with zeros on the left up to `width` digits.
std::string Padded(int n, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, n);
  return buffer;
}

// Reads 1 to `most` digits at `pos`; nothing when there are none or more.
std::optional<int> ReadField(std::string_view s, size_t& pos, size_t most, size_t* length) {
  size_t start = pos;
  int value = 0;
  while (pos < s.size() && IsDigit(s[pos])) {
    if (pos - start == most) return std::nullopt;
    value = value * 10 + (s[pos] - '0');
    ++pos;
  }
  if (pos == start) return std::nullopt;
  if (length != nullptr) *length = pos - start;
  return value;
}

int YearFromTwoDigits(int yy) {
  return yy < 30 ? 2000 + yy : 1900 + yy;
}

// "hh:mm" or "hh:mm:ss" making up the rest of `s`.
bool ReadTime(std::string_view s, size_t pos, Date& date) {
  std::optional<int> hour = ReadField(s, pos, 2, nullptr);
  if (!hour || pos >= s.size() || s[pos] != kTimeSeparator) return false;
  ++pos;
  std::optional<int> minute = ReadField(s, pos, 2, nullptr);
  if (!minute) return false;
  int second = 0;
  if (pos < s.size() && s[pos] == kTimeSeparator) {
    ++pos;
    std::optional<int> ss = ReadField(s, pos, 2, nullptr);
    if (!ss) return false;
    second = *ss;
  }
  if (pos != s.size()) return false;
  date.hour = *hour;
  date.minute = *minute;
  date.second = second;
  return true;
}

std::optional<Date> ReadDate(std::string_view s) {
  size_t pos = 0;
  size_t first_length = 0;
  std::optional<int> first = ReadField(s, pos, 4, &first_length);
  if (!first || pos >= s.size()) return std::nullopt;
  const char separator = s[pos];
  if (separator != '/' && separator != '-' && separator != '.') return std::nullopt;
  ++pos;
  std::optional<int> second = ReadField(s, pos, 2, nullptr);
  if (!second || pos >= s.size() || s[pos] != separator) return std::nullopt;
  ++pos;
  size_t third_length = 0;
  std::optional<int> third = ReadField(s, pos, 4, &third_length);
  if (!third) return std::nullopt;

  Date date;
  if (first_length == 4) {  // year first, as in 2004-05-10
    if (third_length > 2) return std::nullopt;
    date.year = *first;
    date.month = *second;
    date.day = *third;
  } else {
    if (first_length > 2 || (third_length != 2 && third_length != 4)) return std::nullopt;
    date.day = *first;
    date.month = *second;
    date.year = third_length == 2 ? YearFromTwoDigits(*third) : *third;
  }
  if (pos < s.size()) {
    const bool iso_time = first_length == 4 && s[pos] == 'T';
    if (s[pos] != ' ' && !iso_time) return std::nullopt;
    ++pos;
    if (!iso_time) {
      while (pos < s.size() && s[pos] == ' ') ++pos;
    }
    if (!ReadTime(s, pos, date)) return std::nullopt;
  }
  if (!IsValidDate(date)) return std::nullopt;
  return date;
}

// The regional text of a number of ten-thousandths: "12,5", "-0,25", "1234".
std::string TenThousandthsToText(int64_t v) {
  const bool negative = v < 0;
  const uint64_t magnitude =
      negative ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
  std::string out = WithSign(negative, std::to_string(magnitude / 10000));
  std::string fraction = std::to_string(magnitude % 10000 + 10000).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) out += kDecimalSeparator + fraction;
  return out;
}

}  // namespace

int32_t TextToWholeNumber(std::string_view text) {
  std::optional<WrittenNumber> n = ReadSignedNumber(TrimBlanks(text));
  if (!n) ThrowMismatch(text);
  uint64_t magnitude = 0;
  for (char digit : n->whole) {
    if (!AppendDigit(magnitude, digit)) ThrowOverflow(text);
  }
  const uint64_t most = n->negative ? 2147483648u : 2147483647u;
  // Checked before rounding too: rounding up the largest 64-bit magnitude
  // would wrap it round to zero.
  if (magnitude > most) ThrowOverflow(text);
  // Ties go to the even neighbour, as whole-number conversions always have.
  const std::string& f = n->fraction;
  if (!f.empty()) {
    const bool above_half =
        f[0] > '5' || (f[0] == '5' && f.find_first_not_of('0', 1) != std::string::npos);
    const bool half = f[0] == '5' && !above_half;
    if (above_half || (half && magnitude % 2 == 1)) ++magnitude;
  }
  if (magnitude > most) ThrowOverflow(text);
  return static_cast<int32_t>(n->negative ? -static_cast<int64_t>(magnitude)
                                          : static_cast<int64_t>(magnitude));
}

Date TextToDate(std::string_view text) {
  std::optional<Date> date = ReadDate(TrimBlanks(text));
  if (!date) ThrowMismatch(text);
  return *date;
}

Moeda TextToMoeda(std::string_view text) {
  std::optional<WrittenNumber> n = ReadAmount(text);
  if (!n) ThrowMismatch(text);
  const std::optional<Moeda> amount =
      MoedaFromDigits(n->negative, n->whole + n->fraction, static_cast<int64_t>(n->whole.size()));
  if (!amount) ThrowOverflow(text);
  return *amount;
}

std::optional<double> TextToNumber(std::string_view text) {
  std::optional<WrittenNumber> n = ReadAmount(text);
  if (!n) return std::nullopt;
  std::string plain = WithSign(n->negative, n->whole.empty() ? "0" : n->whole);
  plain.append(".").append(n->fraction.empty() ? "0" : n->fraction);
  double value = 0;
  auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (error != std::errc() || end != plain.data() + plain.size()) return std::nullopt;
  return value;
}

std::string NumberToText(double number) {
  // No number format shows these; printed as "INF" or "NAN" they would pass
  // for a document number.
  if (std::isinf(number)) {
    throw Failure{err::kOverflow, std::string("Estouro: o número é infinito") +
                                      (number < 0 ? " negativo" : "") +
                                      " e não pode ser escrito como texto"};
  }
  if (std::isnan(number)) {
    throw Failure{err::kTypeMismatch, "Tipos incompatíveis: o valor não é um número (NaN)"};
  }
  if (number == 0) return "0";  // also for -0
  // Fifteen significant digits, the precision the desktop tools print numbers with.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15G", number);
  std::string out = buffer;
  for (char& c : out) {
    if (c == '.') c = kDecimalSeparator;
  }
  return out;
}

std::string MoedaToText(Moeda value) {
  return TenThousandthsToText(value.TenThousandths());
}

std::string FormatDate(const Date& date, std::string_view pattern) {
  std::string out;
  bool after_hour = false;  // "mm" after "hh" is minutes
  size_t i = 0;
  while (i < pattern.size()) {
    std::string_view rest = pattern.substr(i);
    if (rest.starts_with("yyyy")) {
      out += Padded(date.year, 4);
      i += 4;
    } else if (rest.starts_with("yy")) {
      out += Padded(date.year % 100, 2);
      i += 2;
    } else if (rest.starts_with("dd")) {
      out += Padded(date.day, 2);
      i += 2;
    } else if (rest.starts_with("mm")) {
      out += Padded(after_hour ? date.minute : date.month, 2);
      i += 2;
    } else if (rest.starts_with("hh")) {
      out += Padded(date.hour, 2);
      after_hour = true;
      i += 2;
    } else if (rest.starts_with("ss")) {
      out += Padded(date.second, 2);
      i += 2;
    } else {
      const char c = pattern[i];
      out += c == '/' ? kDateSeparator : c == ':' ? kTimeSeparator : c;
      ++i;
    }
  }
  return out;
}

std::string FormatNumber(Moeda value) {
  const Cents cents = RoundedCents(value);
  return WithSign(cents.negative, GroupedWithCents(cents.magnitude));
}

std::string FormatCurrency(Moeda value) {
  const Cents cents = RoundedCents(value);
  return WithSign(cents.negative, kCurrencySymbol)
      .append(" ")
      .append(GroupedWithCents(cents.magnitude));
}

std::string ValueToText(const Value& value) {
  struct Visitor {
    std::string operator()(Null) const { ThrowNull(); }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(int64_t n) const { return std::to_string(n); }
    std::string operator()(double d) const { return NumberToText(d); }
    std::string operator()(Moeda m) const { return MoedaToText(m); }
    std::string operator()(const Date& d) const {
      const bool has_time = d.hour != 0 || d.minute != 0 || d.second != 0;
      return FormatDate(d, has_time ? "dd/mm/yyyy hh:mm:ss" : "dd/mm/yyyy");
    }
  };
  return std::visit(Visitor{}, value);
}

Date ValueToDate(const Value& value) {
  struct Visitor {
    Date operator()(Null) const { ThrowNull(); }
    Date operator()(const std::string& s) const { return TextToDate(s); }
    Date operator()(int64_t n) const { return SerialToDate(static_cast<double>(n)); }
    Date operator()(double d) const { return SerialToDate(d); }
    Date operator()(Moeda m) const { return SerialToDate(m.ToDouble()); }
    Date operator()(const Date& d) const { return d; }
  };
  return std::visit(Visitor{}, value);
}

Moeda ValueToMoeda(const Value& value) {
  struct Visitor {
    Moeda operator()(Null) const { ThrowNull(); }
    Moeda operator()(const std::string& s) const { return TextToMoeda(s); }
    Moeda operator()(int64_t n) const { return Moeda::FromUnits(n); }
    Moeda operator()(double d) const { return Moeda::FromDouble(d); }
    Moeda operator()(Moeda m) const { return m; }
    Moeda operator()(const Date& d) const { return Moeda::FromDouble(DateToSerial(d)); }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace banslip
