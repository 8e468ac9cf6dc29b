// Numbers held as fractional numbers (a REAL column) become text as every
// other number does under the regional settings; values no number format can
// show fail instead of printing letters on a slip.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "values/failure.h"
#include "values/regional.h"

namespace banslip {
namespace {

TEST(NumberValueText, RegionalFormOrTheConversionsFailure) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const struct {
    double number;
    const char* text;  // nullptr: fails
    int32_t failure;
  } cases[] = {
      {471.0, "471", 0},
      {-471.0, "-471", 0},
      {471.5, "471,5", 0},
      {0.1 + 0.2, "0,3", 0},
      {-0.0, "0", 0},
      {123456789012345.0, "123456789012345", 0},  // fifteen digits, still whole
      {1e15, "1E+15", 0},
      {4.7e20, "4,7E+20", 0},
      {1.5e-7, "1,5E-07", 0},
      {std::numeric_limits<double>::max(), "1,79769313486232E+308", 0},
      {kInfinity, nullptr, err::kOverflow},
      {-kInfinity, nullptr, err::kOverflow},
      {std::nan(""), nullptr, err::kTypeMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    for (const auto& convert : {+[](double d) { return NumberToText(d); },
                                +[](double d) { return ValueToText(Value{d}); }}) {
      try {
        const std::string text = convert(c.number);
        EXPECT_NE(c.text, nullptr) << text;
        if (c.text != nullptr) {
          EXPECT_EQ(text, c.text);
        }
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.number, c.failure) << failure.description;
        EXPECT_FALSE(failure.description.empty());
      }
    }
  }
}

}  // namespace
}  // namespace banslip
