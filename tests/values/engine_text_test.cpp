// The text forms the database backends read and write: ISO dates and "."
// decimals, and the amount built from decimal digits that the regional
// reader shares.
#include "values/engine_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace banslip {
namespace {

// As amounts these are 922337203685477.5807 and -922337203685477.5808. The least is one step
// further from zero, so its size doesn't fit in int64_t as a positive number.
constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
constexpr int64_t kLeast = std::numeric_limits<int64_t>::min();

TEST(EngineTextTest, IsoDatesReadAsTheEnginesWriteThem) {
  struct Case {
    const char* text;
    std::optional<Date> date;
  };
  // A time needs hours and minutes; seconds may be left out and count as 0. The whole text has to
  // fit the form: a trailing x, or a point with no digits after it, refuses the date instead of
  // being ignored.
  const Case cases[] = {
      {"2004-05-10", Date{2004, 5, 10}},
      {"2004-05-10 14:30:00", Date{2004, 5, 10, 14, 30, 0}},
      {"2004-05-10T14:30", Date{2004, 5, 10, 14, 30, 0}},
      {"2004-05-10 14:30:59.123456", Date{2004, 5, 10, 14, 30, 59}},  // fraction dropped
      {"2000-02-29", Date{2000, 2, 29}},
      {"1900-02-29", std::nullopt},  // no such day
      {"2004-13-01", std::nullopt},
      {"2004-05-10 24:00:00", std::nullopt},
      {"2004-5-10", std::nullopt},  // two digits each, as engines write them
      {"10/05/2004", std::nullopt},
      {"2004-05-10 14", std::nullopt},
      {"2004-05-10 14:30:00.", std::nullopt},
      {"2004-05-10x", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseIsoDate(c.text), c.date) << c.text;
}

TEST(EngineTextTest, IsoTextOfADateReadsBackAsTheSameDate) {
  // Year 100 has to be written with a leading zero to read back, and one second past midnight must
  // be enough to bring out the time.
  const Date dates[] = {
      {2004, 5, 10}, {2004, 5, 10, 0, 0, 1}, {100, 1, 1}, {9999, 12, 31, 23, 59, 59}};
  for (const Date& date : dates) {
    const std::string text = DateToIsoText(date);
    EXPECT_EQ(ParseIsoDate(text), date) << text;
  }
  // At midnight the time is left out of the text.
  EXPECT_EQ(DateToIsoText({2004, 5, 10}), "2004-05-10");
  EXPECT_EQ(DateToIsoText({2004, 5, 10, 9, 5, 0}), "2004-05-10 09:05:00");
}

TEST(EngineTextTest, DecimalTextReadsExactlyToFourPlaces) {
  struct Case {
    const char* text;
    DecimalParse::Status status;
    int64_t ten_thousandths;
  };
  // Rounding looks at the value once, not digit by digit: 0.000049999 is 0.49999 ten-thousandths
  // and gives 0, though rounding it first to 0.00005 would give 1. The exponent counts before
  // rounding, so 5E-5 is half a ten-thousandth and gives 1. Too small a number is a good 0; only
  // too large a one overflows.
  const Case cases[] = {
      {"12", DecimalParse::kOk, 120000},
      {"-0.33", DecimalParse::kOk, -3300},
      {"+1.5", DecimalParse::kOk, 15000},
      {" 7 ", DecimalParse::kOk, 70000},
      {".5", DecimalParse::kOk, 5000},
      {"5.", DecimalParse::kOk, 50000},
      {"1234.56789", DecimalParse::kOk, 12345679},  // the fifth place rounds
      {"0.00005", DecimalParse::kOk, 1},            // ties away from zero
      {"-0.00005", DecimalParse::kOk, -1},
      {"0.000049999", DecimalParse::kOk, 0},
      {"1.5e3", DecimalParse::kOk, 15000000},
      {"5E-5", DecimalParse::kOk, 1},
      {"1e-99999", DecimalParse::kOk, 0},
      {"922337203685477.5807", DecimalParse::kOk, kMost},
      {"-922337203685477.5808", DecimalParse::kOk, kLeast},
      {"922337203685477.5808", DecimalParse::kOverflow, 0},
      {"922337203685477.58075", DecimalParse::kOverflow, 0},  // rounding carries it over
      {"1e30", DecimalParse::kOverflow, 0},
      {"", DecimalParse::kMalformed, 0},
      {"-", DecimalParse::kMalformed, 0},
      {".", DecimalParse::kMalformed, 0},
      {"1,5", DecimalParse::kMalformed, 0},
      {"1e", DecimalParse::kMalformed, 0},
      {"1.2.3", DecimalParse::kMalformed, 0},
      {"NaN", DecimalParse::kMalformed, 0},
  };
  for (const Case& c : cases) {
    const DecimalParse parsed = ParseDecimal(c.text);
    EXPECT_EQ(parsed.status, c.status) << c.text;
    // For the other statuses the 0 in the table only fills the column, and the parsed value is not
    // looked at.
    if (c.status == DecimalParse::kOk) {
      EXPECT_EQ(parsed.value.TenThousandths(), c.ten_thousandths) << c.text;
    }
  }
}

TEST(EngineTextTest, DecimalTextOfAnAmountReadsBackAsTheSameAmount) {
  // -50 is -0.0050: its whole part is 0, so the minus sign can't come from printing that part.
  // kLeast catches code that negates the amount in 64 bits before writing its digits.
  const int64_t amounts[] = {0, 1, -1, 123456789, -50, kMost, kLeast};
  for (const int64_t v : amounts) {
    const std::string text = MoedaToDecimalText(Moeda::FromTenThousandths(v));
    const DecimalParse parsed = ParseDecimal(text);
    ASSERT_EQ(parsed.status, DecimalParse::kOk) << text;
    EXPECT_EQ(parsed.value.TenThousandths(), v) << text;
  }
  // The round trip would accept -0.005 just as well; this fixes the form, with its trailing zero
  // kept.
  EXPECT_EQ(MoedaToDecimalText(Moeda::FromTenThousandths(-50)), "-0.0050");
  EXPECT_EQ(MoedaToDecimalText(Moeda::FromTenThousandths(kLeast)), "-922337203685477.5808");
}

}  // namespace
}  // namespace banslip
