#include "values/moeda.h"

#include <cmath>
#include <limits>

#include "values/failure.h"

namespace banslip {
namespace {

[[noreturn]] void ThrowOverflow() {
  throw Failure{err::kOverflow, "Estouro de valor monetário"};
}

// Every sum and product is checked, in 64 bits: the 32-bit edition's
// compiler has no 128-bit integer.
int64_t CheckedProduct(int64_t a, int64_t b) {
  int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) ThrowOverflow();
  return product;
}

// The magnitude of `value` (2^63 for the lowest, which has no positive).
uint64_t Magnitude(int64_t value) {
  return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// `magnitude` with its sign, or an overflow.
int64_t Signed(bool negative, uint64_t magnitude) {
  constexpr uint64_t kHighest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (magnitude > kHighest + (negative ? 1 : 0)) ThrowOverflow();
  return negative ? static_cast<int64_t>(uint64_t{0} - magnitude) : static_cast<int64_t>(magnitude);
}

// a * b / divisor rounded to the nearest whole, ties away from zero, with
// the product in full: its four 32-bit limbs, divided from the highest.
int64_t ProductDividedRounded(int64_t a, int64_t b, uint32_t divisor) {
  const uint64_t x = Magnitude(a);
  const uint64_t y = Magnitude(b);
  const uint64_t x_low = x & 0xFFFFFFFFu, x_high = x >> 32;
  const uint64_t y_low = y & 0xFFFFFFFFu, y_high = y >> 32;
  const uint64_t low_low = x_low * y_low;
  const uint64_t high_low = x_high * y_low;
  const uint64_t low_high = x_low * y_high;
  const uint64_t high_high = x_high * y_high;
  const uint64_t middle = (low_low >> 32) + (high_low & 0xFFFFFFFFu) + (low_high & 0xFFFFFFFFu);
  const uint64_t low = (middle << 32) | (low_low & 0xFFFFFFFFu);
  const uint64_t high = high_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32);
  const uint32_t limbs[4] = {static_cast<uint32_t>(high >> 32), static_cast<uint32_t>(high),
                             static_cast<uint32_t>(low >> 32), static_cast<uint32_t>(low)};
  uint32_t quotient[4] = {};
  uint64_t remainder = 0;
  for (int i = 0; i < 4; ++i) {
    const uint64_t part = (remainder << 32) | limbs[i];
    quotient[i] = static_cast<uint32_t>(part / divisor);
    remainder = part % divisor;
  }
  if (quotient[0] != 0 || quotient[1] != 0) ThrowOverflow();
  uint64_t magnitude = (uint64_t{quotient[2]} << 32) | quotient[3];
  if (remainder * 2 >= divisor) {
    if (magnitude == std::numeric_limits<uint64_t>::max()) ThrowOverflow();
    ++magnitude;
  }
  return Signed((a < 0) != (b < 0) && magnitude != 0, magnitude);
}

}  // namespace

Moeda Moeda::FromUnits(int64_t units) { return Moeda(CheckedProduct(units, kScale)); }

Moeda Moeda::FromDouble(double value) {
  if (!std::isfinite(value)) throw Failure{err::kTypeMismatch, "Tipos incompatíveis"};
  const double scaled = std::round(value * kScale);  // std::round: ties away from zero
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (scaled >= 9223372036854775808.0 || scaled < -9223372036854775808.0) ThrowOverflow();
  return Moeda(static_cast<int64_t>(scaled));
}

Moeda Moeda::Times(Moeda other) const {
  return Moeda(ProductDividedRounded(value_, other.value_, kScale));
}

Moeda Moeda::Plus(Moeda other) const {
  int64_t sum = 0;
  if (__builtin_add_overflow(value_, other.value_, &sum)) ThrowOverflow();
  return Moeda(sum);
}

Moeda Moeda::Rounded(int places) const {
  if (places >= 4) return *this;
  uint32_t step = 1;
  for (int i = places < 0 ? 0 : places; i < 4; ++i) step *= 10;
  return Moeda(CheckedProduct(ProductDividedRounded(value_, 1, step), step));
}

std::optional<Moeda> MoedaFromDigits(bool negative, std::string_view digits, int64_t point) {
  // Ten-thousandths: the digits up to four places after the point; the next
  // digit rounds, ties away from zero.
  const int64_t kept = point + 4;
  // Up to 2^63, the lowest value's magnitude; past it, none fits.
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  uint64_t magnitude = 0;
  for (int64_t i = 0; i < kept; ++i) {
    const uint64_t digit =
        i < static_cast<int64_t>(digits.size())
            ? static_cast<uint64_t>(digits[static_cast<size_t>(i)] - '0')
            : 0;
    if (__builtin_mul_overflow(magnitude, uint64_t{10}, &magnitude) ||
        __builtin_add_overflow(magnitude, digit, &magnitude) || magnitude > kLimit) {
      return std::nullopt;
    }
  }
  if (kept >= 0 && kept < static_cast<int64_t>(digits.size()) &&
      digits[static_cast<size_t>(kept)] >= '5') {
    ++magnitude;
  }
  constexpr uint64_t kHighest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (magnitude > kHighest + (negative ? 1 : 0)) return std::nullopt;
  const int64_t signed_value =
      negative ? static_cast<int64_t>(uint64_t{0} - magnitude) : static_cast<int64_t>(magnitude);
  return Moeda::FromTenThousandths(signed_value);
}

}  // namespace banslip
