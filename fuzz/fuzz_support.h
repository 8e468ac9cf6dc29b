// What the fuzz targets share: an invariant check that stops the run, the
// check of a reported failure, and building field values and dates from the
// fuzzer's bytes.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "values/date.h"
#include "values/failure.h"
#include "values/moeda.h"
#include "values/value.h"

// Stops the run when `condition` is false, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                  \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "invariant broken at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                            \
    }                                                                                          \
  } while (false)

namespace banslip::fuzz {

// A failure as the program reports it: a number and something to read.
inline void CheckFailure(const Failure& failure) {
  if (failure.number == 0 || failure.description.empty()) {
    std::fprintf(stderr, "failure without number or description: %d '%s'\n", failure.number,
                 failure.description.c_str());
    std::abort();
  }
}

// A conversion of text reports a type mismatch or an overflow and nothing else.
inline void CheckConversionFailure(const Failure& failure) {
  CheckFailure(failure);
  FUZZ_CHECK(failure.number == err::kTypeMismatch || failure.number == err::kOverflow);
}

// Anything thrown that is not a Failure is a fault: every layer reports that way.
[[noreturn]] inline void UnexpectedException() {
  std::fprintf(stderr, "an exception other than Failure escaped\n");
  std::abort();
}

// A failure where none may happen, such as reading back a value's own text.
[[noreturn]] inline void UnexpectedFailure(const Failure& failure) {
  std::fprintf(stderr, "unexpected failure: %d %s\n", failure.number, failure.description.c_str());
  std::abort();
}

inline int DaysInMonth(int year, int month) {
  for (int day = 31; day > 28; --day) {
    if (IsValidDate(Date{year, month, day})) return day;
  }
  return 28;
}

// A real moment, as the database and the command line hand dates over.
inline Date ConsumeDate(FuzzedDataProvider& input) {
  Date date;
  date.year = input.ConsumeIntegralInRange(100, 9999);
  date.month = input.ConsumeIntegralInRange(1, 12);
  date.day = input.ConsumeIntegralInRange(1, DaysInMonth(date.year, date.month));
  if (input.ConsumeBool()) {
    date.hour = input.ConsumeIntegralInRange(0, 23);
    date.minute = input.ConsumeIntegralInRange(0, 59);
    date.second = input.ConsumeIntegralInRange(0, 59);
  }
  return date;
}

// An amount: mostly of the size a bill has, sometimes anything Moeda holds.
inline Moeda ConsumeMoeda(FuzzedDataProvider& input) {
  if (input.ConsumeBool()) return Moeda::FromTenThousandths(input.ConsumeIntegral<int64_t>());
  return Moeda::FromTenThousandths(
      input.ConsumeIntegralInRange<int64_t>(-100'000'000'0000, 100'000'000'0000));
}

// A field value of any kind the host database gives.
inline Value ConsumeValue(FuzzedDataProvider& input, size_t most_text) {
  switch (input.ConsumeIntegralInRange(0, 5)) {
    case 0:
      return Null{};
    case 1:
      return input.ConsumeIntegral<int64_t>();
    case 2:  // any bit pattern: infinities and NaN too
      return std::bit_cast<double>(input.ConsumeIntegral<uint64_t>());
    case 3:
      return ConsumeMoeda(input);
    case 4:
      return ConsumeDate(input);
    default:
      return input.ConsumeRandomLengthString(most_text);
  }
}

}  // namespace banslip::fuzz
