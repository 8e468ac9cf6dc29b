// `Moeda`: a currency amount, a signed 64-bit count of ten-thousandths, as the
// host database keeps money. Arithmetic is exact and checked: a result outside
// the 64-bit range throws Failure 6 (overflow).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace banslip {

class Moeda {
 public:
  static constexpr int64_t kScale = 10000;  // ten-thousandths per unit

  constexpr Moeda() = default;
  static constexpr Moeda FromTenThousandths(int64_t v) { return Moeda(v); }
  // Whole units; throws Failure 6 when out of range.
  static Moeda FromUnits(int64_t units);
  // Rounded to four places, ties away from zero; throws Failure 6 when outside
  // the range of Moeda and Failure 13 when not finite.
  static Moeda FromDouble(double value);

  constexpr int64_t TenThousandths() const { return value_; }
  double ToDouble() const { return static_cast<double>(value_) / kScale; }

  // Product of two amounts (an amount times a rate), kept to four places with
  // ties away from zero; throws Failure 6 on overflow.
  Moeda Times(Moeda other) const;
  Moeda Plus(Moeda other) const;  // throws Failure 6 on overflow

  // Rounded to `places` decimal places (0 to 4), ties away from zero, still
  // counted in ten-thousandths. Throws Failure 6 on overflow.
  Moeda Rounded(int places) const;

  friend constexpr auto operator<=>(Moeda, Moeda) = default;
  friend constexpr bool operator==(Moeda, Moeda) = default;

 private:
  constexpr explicit Moeda(int64_t v) : value_(v) {}
  int64_t value_ = 0;
};

// The amount written with the decimal digits `digits` (nothing but '0'-'9'),
// the point after the first `point` of them (`point` may lie before the first
// digit or past the last), negative when `negative`: rounded to four places,
// ties away from zero. Nothing when it lies outside the range of Moeda.
std::optional<Moeda> MoedaFromDigits(bool negative, std::string_view digits, int64_t point);

}  // namespace banslip
