/*
 * Sizes and seeds tests from two environment variables, read afresh on each call.
 */
#include "tests/support/scale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

namespace banslip::testing {

double Scale() {
  const char* text = std::getenv("BANSLIP_RELIABILITY_SCALE");
  if (text == nullptr || *text == '\0') return kDefaultScale;
  const double scale = std::strtod(text, nullptr);
  // Text that is no number parses as 0 and lands here too.
  return scale > 0 ? scale : kDefaultScale;
}

int Scaled(int base, int minimum) {
  // Halves round away from zero: 5 at 0.5 gives 3.
  return std::max(minimum, static_cast<int>(std::lround(base * Scale())));
}

uint32_t Seed() {
  if (const char* text = std::getenv("BANSLIP_RELIABILITY_SEED"); text != nullptr && *text) {
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
  }
  // Draws anew each call, so keep the value to report it.
  return std::random_device{}();
}

}  // namespace banslip::testing
