#include "values/moeda.h"

#include <cmath>
#include <limits>

#include "values/failure.h"

namespace banslip {
namespace {

[[noreturn]] void ThrowOverflow() {
  throw Failure{err::kOverflow, "Estouro de valor monetário"};
}

int64_t Checked(__int128 value) {
  if (value > std::numeric_limits<int64_t>::max() || value < std::numeric_limits<int64_t>::min()) {
    ThrowOverflow();
  }
  return static_cast<int64_t>(value);
}

// numerator / denominator rounded to the nearest whole, ties away from zero.
__int128 DivideRounded(__int128 numerator, __int128 denominator) {
  const __int128 quotient = numerator / denominator;
  const __int128 remainder = numerator % denominator;
  const __int128 twice = (remainder < 0 ? -remainder : remainder) * 2;
  if (twice >= denominator) return numerator < 0 ? quotient - 1 : quotient + 1;
  return quotient;
}

}  // namespace

Moeda Moeda::FromUnits(int64_t units) {
  return Moeda(Checked(__int128{units} * kScale));
}

Moeda Moeda::FromDouble(double value) {
  if (!std::isfinite(value)) throw Failure{err::kTypeMismatch, "Tipos incompatíveis"};
  const double scaled = std::round(value * kScale);  // std::round: ties away from zero
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (scaled >= 9223372036854775808.0 || scaled < -9223372036854775808.0) ThrowOverflow();
  return Moeda(static_cast<int64_t>(scaled));
}

Moeda Moeda::Times(Moeda other) const {
  return Moeda(Checked(DivideRounded(__int128{value_} * other.value_, kScale)));
}

Moeda Moeda::Plus(Moeda other) const {
  return Moeda(Checked(__int128{value_} + other.value_));
}

Moeda Moeda::Rounded(int places) const {
  if (places >= 4) return *this;
  __int128 step = 1;
  for (int i = places < 0 ? 0 : places; i < 4; ++i) step *= 10;
  return Moeda(Checked(DivideRounded(value_, step) * step));
}

std::optional<Moeda> MoedaFromDigits(bool negative, std::string_view digits, int64_t point) {
  // Ten-thousandths: the digits up to four places after the point; the next
  // digit rounds, ties away from zero.
  const int64_t kept = point + 4;
  __int128 magnitude = 0;
  constexpr __int128 kLimit = static_cast<__int128>(std::numeric_limits<int64_t>::max()) + 1;
  for (int64_t i = 0; i < kept; ++i) {
    const int digit =
        i < static_cast<int64_t>(digits.size()) ? digits[static_cast<size_t>(i)] - '0' : 0;
    magnitude = magnitude * 10 + digit;
    if (magnitude > kLimit) return std::nullopt;
  }
  if (kept >= 0 && kept < static_cast<int64_t>(digits.size()) &&
      digits[static_cast<size_t>(kept)] >= '5') {
    ++magnitude;
  }
  const __int128 signed_value = negative ? -magnitude : magnitude;
  if (signed_value > std::numeric_limits<int64_t>::max() ||
      signed_value < std::numeric_limits<int64_t>::min()) {
    return std::nullopt;
  }
  return Moeda::FromTenThousandths(static_cast<int64_t>(signed_value));
}

}  // namespace banslip
