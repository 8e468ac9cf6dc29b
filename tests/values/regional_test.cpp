/*
 * Checks how text in Brazilian form becomes amounts, whole numbers, dates and numbers, and how
 * these are written back: comma for decimals, dot for thousands, day before month. Most tests walk
 * a table and trace the current entry, so a mismatch names its input. Amounts are built and
 * compared through M as whole counts of 1/10000, which keeps floating point out of the expected
 * values. Refusals go through FailureNumber, which turns a thrown Failure into a number to
 * compare. The last tests send the same kinds of data through Value, where the type held decides
 * the conversion.
 */
#include "values/regional.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "values/failure.h"

namespace banslip {
namespace {

constexpr int64_t kMaxTenThousandths = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinTenThousandths = std::numeric_limits<int64_t>::min();

Moeda M(int64_t ten_thousandths) {
  return Moeda::FromTenThousandths(ten_thousandths);
}

// Gives the number of the Failure that f throws, or 0 if f returns. A conversion that wrongly
// accepts its input thus shows up as a mismatch for that one case, and the loop goes on to the
// next. Exceptions of other types pass through to the test.
template <typename F>
int32_t FailureNumber(F&& f) {
  try {
    f();
  } catch (const Failure& failure) {
    return failure.number;
  }
  return 0;
}

// The minus sign may stand before or after R$, or parentheses may take its place. Limits are
// judged by value and not by digit count: 26 digits that are nearly all leading zeros still read
// as 1. The negative limit reaches one ten-thousandth further than the positive one, so the sign
// matters to the range check.
TEST(TextToMoeda, ReadsBrazilianAmounts) {
  struct Case {
    const char* text;
    int64_t ten_thousandths;
  } cases[] = {
      {"0", 0},
      {"234,56", 2345600},
      {"1.500,00", 15000000},
      {"1.234.567,8", 12345678000},
      {"  12,5  ", 125000},
      {",5", 5000},
      {"7,", 70000},
      {"-3,25", -32500},
      {"+3", 30000},
      {"R$ 12,50", 125000},
      {"R$12,50", 125000},
      {"-R$ 12,50", -125000},
      {"R$ -12,50", -125000},
      {"(1.234,56)", -12345600},
      {"0,12344", 1234},
      {"0,12345", 1235},  // a fifth place of 5 rounds away from zero
      {"-0,12345", -1235},
      {"0,123449999", 1234},  // only the fifth place decides
      {"922337203685477,5807", kMaxTenThousandths},
      {"-922337203685477,5808", kMinTenThousandths},
      {"00000000000000000000000001", 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextToMoeda(c.text), M(c.ten_thousandths));
  }
}

TEST(TextToMoeda, RefusesWhatIsNotAnAmount) {
  struct Case {
    const char* text;
    int32_t number;
  } cases[] = {
      {"", err::kTypeMismatch},
      {"   ", err::kTypeMismatch},
      {"abc", err::kTypeMismatch},
      {"12,5x", err::kTypeMismatch},
      {"1,2,3", err::kTypeMismatch},
      {"R$", err::kTypeMismatch},
      {"--5", err::kTypeMismatch},
      {"(-5)", err::kTypeMismatch},
      // Irregular grouping is refused rather than read as a different amount.
      {"1.5", err::kTypeMismatch},
      {"1500.00", err::kTypeMismatch},
      {"1.50,00", err::kTypeMismatch},
      {"1234.567", err::kTypeMismatch},
      {".500", err::kTypeMismatch},
      {"922337203685477,5808", err::kOverflow},
      {"-922337203685477,5809", err::kOverflow},
      {"922337203685477,58075", err::kOverflow},  // rounding carries it out of range
      {"99999999999999999999999", err::kOverflow},
      // The largest 64-bit magnitude, rounded up, must not wrap round to zero.
      {"1844674407370955,16155", err::kOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FailureNumber([&] { TextToMoeda(c.text); }), c.number);
  }
}

TEST(TextToMoeda, DescriptionNamesTheText) {
  try {
    TextToMoeda("CEM REAIS");
    FAIL();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.description, "Tipos incompatíveis: 'CEM REAIS'");
  }
}

// Ties go to the even neighbour, unlike in TextToMoeda, which rounds them away from zero: 2,5
// gives 2 and 3,5 gives 4, while 2,51 is past the tie and gives 3.
TEST(TextToWholeNumber, ReadsAndRounds) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"15", 15},
      {" 15 ", 15},
      {"-15", -15},
      {"+7", 7},
      {"1.000", 1000},
      {"2,4", 2},
      {"2,5", 2},
      {"3,5", 4},
      {"2,51", 3},
      {"-2,5", -2},
      {"-3,5", -4},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextToWholeNumber(c.text), c.value);
  }
}

// The range is checked on the rounded value: 2147483647,5 is a tie that goes to the even
// 2147483648, one too many. 18446744073709551615,6 rounds to 2^64, which would wrap to 0 in an
// unsigned 64-bit count.
TEST(TextToWholeNumber, RefusesWhatIsNotAWholeNumber) {
  struct Case {
    const char* text;
    int32_t number;
  } cases[] = {
      {"", err::kTypeMismatch},
      {"A15", err::kTypeMismatch},
      {"1 5", err::kTypeMismatch},
      {"R$ 15", err::kTypeMismatch},
      {"2147483648", err::kOverflow},
      {"-2147483649", err::kOverflow},
      {"2147483647,5", err::kOverflow},
      {"99999999999999999999999", err::kOverflow},
      {"18446744073709551615,6", err::kOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FailureNumber([&] { TextToWholeNumber(c.text); }), c.number);
  }
}

// Two-digit years change century between 29 and 30: 29 becomes 2029 and 30 becomes 1930. A
// four-digit first part switches to year-month-day order.
TEST(TextToDate, ReadsDayMonthYear) {
  struct Case {
    const char* text;
    Date date;
  } cases[] = {
      {"10/05/2004", {2004, 5, 10}},
      {" 1/5/2004 ", {2004, 5, 1}},
      {"10-05-2004", {2004, 5, 10}},
      {"10.05.2004", {2004, 5, 10}},
      {"10/05/04", {2004, 5, 10}},
      {"10/05/29", {2029, 5, 10}},
      {"10/05/30", {1930, 5, 10}},
      {"10/05/99", {1999, 5, 10}},
      {"29/02/2004", {2004, 2, 29}},
      {"10/05/2004 14:30", {2004, 5, 10, 14, 30, 0}},
      {"10/05/2004 14:30:15", {2004, 5, 10, 14, 30, 15}},
      {"2004-05-10", {2004, 5, 10}},
      {"2004-05-10T08:09:10", {2004, 5, 10, 8, 9, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextToDate(c.text), c.date);
  }
}

// Impossible dates are not carried into the next month: 31/02/2004 fails and does not become 2
// March. Both separators must be the same, and a T before the time is refused after a day-first
// date.
TEST(TextToDate, RefusesWhatIsNotARealDate) {
  const char* cases[] = {"",
                         "31/02/2004",
                         "29/02/2003",
                         "00/05/2004",
                         "10/13/2004",
                         "10/05",
                         "10/05-2004",
                         "10/05/204",
                         "123/05/2004",
                         "ABC",
                         "10/05/2004 25:00",
                         "10/05/2004 12:60",
                         "10/05/2004x",
                         "10/05/2004T10:00"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FailureNumber([&] { TextToDate(text); }), err::kTypeMismatch);
  }
}

TEST(TextToNumber, TellsNumbersFromOtherTexts) {
  EXPECT_EQ(TextToNumber("12345678901"), 12345678901.0);
  EXPECT_EQ(TextToNumber("1.234,5"), 1234.5);
  EXPECT_EQ(TextToNumber("-0,25"), -0.25);
  // The dots group correctly, but the -01 after them is not part of a number. Such text gives a
  // false result and no Failure, so a caller can ask without catching.
  EXPECT_FALSE(TextToNumber("123.456.789-01"));
  EXPECT_FALSE(TextToNumber("12A"));
  EXPECT_FALSE(TextToNumber(""));
}

TEST(NumberText, WritesTheRegionalForm) {
  EXPECT_EQ(NumberToText(2.5), "2,5");
  EXPECT_EQ(NumberToText(1234), "1234");
  EXPECT_EQ(NumberToText(-0.25), "-0,25");
  EXPECT_EQ(NumberToText(-0.0), "0");
  EXPECT_EQ(NumberToText(0.1 + 0.2), "0,3");
  EXPECT_EQ(MoedaToText(M(125000)), "12,5");
  EXPECT_EQ(MoedaToText(M(12340000)), "1234");
  EXPECT_EQ(MoedaToText(M(-2500)), "-0,25");
  EXPECT_EQ(MoedaToText(M(kMinTenThousandths)), "-922337203685477,5808");
}

// In a pattern mm is the month, but the minutes after hh: 05 and 08 in the third result. The
// date's fields all differ, so mixing two of them up would show.
TEST(FormatDate, FillsThePatterns) {
  const Date date{2004, 5, 7, 9, 8, 3};
  EXPECT_EQ(FormatDate(date, "dd/mm/yyyy"), "07/05/2004");
  EXPECT_EQ(FormatDate(date, "dd/mm/yy"), "07/05/04");
  EXPECT_EQ(FormatDate(date, "yyyy/mm/dd hh:mm:ss"), "2004/05/07 09:08:03");
  EXPECT_EQ(FormatDate(Date{987, 1, 2}, "dd/mm/yyyy"), "02/01/0987");
}

// Rounding comes before sign and grouping. -49 is -0,0049 and rounds to zero, so it loses its
// minus; 9999999950 is 999.999,995 and rounds up to 1.000.000,00, which needs one more dot.
TEST(FormatNumber, GroupsAndRoundsToCents) {
  struct Case {
    int64_t ten_thousandths;
    const char* number;
    const char* currency;
  } cases[] = {
      {12500000000, "1.250.000,00", "R$ 1.250.000,00"},
      {5000, "0,50", "R$ 0,50"},
      {-5000, "-0,50", "-R$ 0,50"},
      {125000, "12,50", "R$ 12,50"},
      {-125000, "-12,50", "-R$ 12,50"},
      {-12345678, "-1.234,57", "-R$ 1.234,57"},
      {12344999, "1.234,50", "R$ 1.234,50"},
      {50, "0,01", "R$ 0,01"},  // 0,005: ties away from zero
      {-50, "-0,01", "-R$ 0,01"},
      {49, "0,00", "R$ 0,00"},
      {-49, "0,00", "R$ 0,00"},  // rounds to zero: no minus sign
      {0, "0,00", "R$ 0,00"},
      {9999999950, "1.000.000,00", "R$ 1.000.000,00"},
      {kMaxTenThousandths, "922.337.203.685.477,58", "R$ 922.337.203.685.477,58"},
      {kMinTenThousandths, "-922.337.203.685.477,58", "-R$ 922.337.203.685.477,58"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ten_thousandths);
    EXPECT_EQ(FormatNumber(M(c.ten_thousandths)), c.number);
    EXPECT_EQ(FormatCurrency(M(c.ten_thousandths)), c.currency);
  }
}

TEST(ValueConversions, NullIsAFailure) {
  const Value null = Null{};
  EXPECT_EQ(FailureNumber([&] { ValueToText(null); }), err::kInvalidUseOfNull);
  EXPECT_EQ(FailureNumber([&] { ValueToDate(null); }), err::kInvalidUseOfNull);
  EXPECT_EQ(FailureNumber([&] { ValueToMoeda(null); }), err::kInvalidUseOfNull);
}

TEST(ValueConversions, ToText) {
  EXPECT_EQ(ValueToText(Value{std::string("A0001 ")}), "A0001 ");
  EXPECT_EQ(ValueToText(Value{int64_t{471}}), "471");
  EXPECT_EQ(ValueToText(Value{2.5}), "2,5");
  EXPECT_EQ(ValueToText(Value{M(125000)}), "12,5");
  // A date at midnight is written without a time; the next case, at 14:30, gets one with seconds.
  EXPECT_EQ(ValueToText(Value{Date{2004, 5, 10}}), "10/05/2004");
  EXPECT_EQ(ValueToText(Value{Date{2004, 5, 10, 14, 30, 0}}), "10/05/2004 14:30:00");
}

TEST(ValueConversions, ToDate) {
  EXPECT_EQ(ValueToDate(Value{Date{2004, 5, 10}}), (Date{2004, 5, 10}));
  EXPECT_EQ(ValueToDate(Value{std::string("10/05/2004")}), (Date{2004, 5, 10}));
  // A whole number is read as a day serial: 2 is two days after 30 December 1899.
  EXPECT_EQ(ValueToDate(Value{int64_t{2}}), (Date{1900, 1, 1}));
  EXPECT_EQ(FailureNumber([] { ValueToDate(Value{std::string("amanhã")}); }), err::kTypeMismatch);
}

TEST(ValueConversions, ToMoeda) {
  EXPECT_EQ(ValueToMoeda(Value{M(125000)}), M(125000));
  // A whole number counts full currency units, so 3 becomes 30000 ten-thousandths.
  EXPECT_EQ(ValueToMoeda(Value{int64_t{3}}), M(30000));
  EXPECT_EQ(ValueToMoeda(Value{0.123456}), M(1235));
  EXPECT_EQ(ValueToMoeda(Value{-0.123456}), M(-1235));
  EXPECT_EQ(ValueToMoeda(Value{std::string("1.500,00")}), M(15000000));
  EXPECT_EQ(FailureNumber([] { ValueToMoeda(Value{1e30}); }), err::kOverflow);
}

}  // namespace
}  // namespace banslip
