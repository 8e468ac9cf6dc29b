// How big and how random the tests that run many jobs are.
//
// Sizes grow or shrink with BANSLIP_RELIABILITY_SCALE (a factor, 1 when unset,
// 0.5 in a sanitizer build: 0.5 halves every count, 4 quadruples it). Random
// choices come from BANSLIP_RELIABILITY_SEED when set, so that a failing run
// can be repeated; every test prints the seed it used.
#pragma once

#include <cstdint>

namespace banslip::testing {

// Programs built with the sanitizers run several times slower; that build is
// there to catch memory faults on every path, not to repeat the volume.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr double kDefaultScale = 0.5;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr double kDefaultScale = 0.5;
#else
inline constexpr double kDefaultScale = 1.0;
#endif
#else
inline constexpr double kDefaultScale = 1.0;
#endif

// The factor of BANSLIP_RELIABILITY_SCALE, or kDefaultScale when it is unset
// or not a positive number.
double Scale();

// `base` times the scale, never below `minimum`.
int Scaled(int base, int minimum = 1);

// BANSLIP_RELIABILITY_SEED when set, else a fresh random seed.
uint32_t Seed();

}  // namespace banslip::testing
