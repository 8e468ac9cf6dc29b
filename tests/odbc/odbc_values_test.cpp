// The drivers' column types as the job's values, the spellings a seek looks
// up, and the driver chosen among those installed: read without a driver.
#include <gtest/gtest.h>

#include <algorithm>

#include "odbc/driver_choice.h"
#include "odbc/key_spellings.h"
#include "odbc/odbc_values.h"
#include "tests/support/caught.h"
#include "values/failure.h"

namespace banslip::odbc {
namespace {

// The type name can override the SQL type: a double named "money" is money, while "float8" stays a
// fraction. Exact numbers depend on their scale, and one written in the declaration wins over the
// reported digits: "NUMERIC(10)" has none, so it is kDecimal although 10 digits are reported.
TEST(OdbcValuesTest, ColumnsAreReadByTheirTypeOrTheirDeclaration) {
  const struct {
    SQLSMALLINT sql_type;
    const char* type_name;
    SQLSMALLINT digits;
    ValueKind kind;
  } cases[] = {
      {SQL_INTEGER, "INTEGER", 0, ValueKind::kWhole},
      {SQL_BIGINT, "bigint", 0, ValueKind::kWhole},
      {SQL_DOUBLE, "float8", 0, ValueKind::kFraction},
      {SQL_DECIMAL, "decimal", 2, ValueKind::kMoney},
      {SQL_NUMERIC, "numeric", 0, ValueKind::kDecimal},
      {SQL_NUMERIC, "CURRENCY", 4, ValueKind::kMoney},  // Access
      {SQL_DOUBLE, "money", 0, ValueKind::kMoney},
      {SQL_TYPE_DATE, "date", 0, ValueKind::kDate},
      {SQL_TYPE_TIMESTAMP, "DATETIME", 0, ValueKind::kTimestamp},
      {SQL_BIT, "BIT", 0, ValueKind::kBoolean},
      {SQL_WVARCHAR, "varchar", 0, ValueKind::kText},
      {SQL_WLONGVARCHAR, "TEXT", 0, ValueKind::kText},
      // The SQLite3 driver: the declaration, whatever type it reports.
      {SQL_VARCHAR, "DECIMAL(15,2)", 10, ValueKind::kMoney},
      {SQL_DOUBLE, "NUMERIC(10,4)", 10, ValueKind::kMoney},
      {SQL_VARCHAR, "NUMERIC(10)", 10, ValueKind::kDecimal},
      {SQL_VARCHAR, "DECIMAL(10, 0)", 10, ValueKind::kDecimal},
      {SQL_VARCHAR, "CURRENCY", 10, ValueKind::kMoney},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KindOf(c.sql_type, c.type_name, c.digits), c.kind) << c.type_name;
  }
}

// Moeda counts ten-thousandths, so 234.56 is 2345600 of them. Reading the text avoids the rounding
// of a binary double.
TEST(OdbcValuesTest, AmountsAreReadExactlyFromTheirText) {
  EXPECT_EQ(DecimalValue(ValueKind::kMoney, "234.56", "v", "T"),
            Value(Moeda::FromTenThousandths(2345600)));
  EXPECT_EQ(DecimalValue(ValueKind::kMoney, "100", "v", "T"), Value(Moeda::FromUnits(100)));
  // The smallest step below zero: the sign must survive although the whole part is 0.
  EXPECT_EQ(DecimalValue(ValueKind::kMoney, "-0.0001", "v", "T"),
            Value(Moeda::FromTenThousandths(-1)));
  // A kDecimal value chooses its type by its content: 471 becomes an integer, 1.50 a Moeda of
  // 15000 ten-thousandths.
  EXPECT_EQ(DecimalValue(ValueKind::kDecimal, "471", "v", "T"), Value(int64_t{471}));
  EXPECT_EQ(DecimalValue(ValueKind::kDecimal, "1.50", "v", "T"),
            Value(Moeda::FromTenThousandths(15000)));
  EXPECT_EQ(testing::Caught([] { DecimalValue(ValueKind::kMoney, "1e30", "v", "T"); }).number,
            err::kOverflow);
}

TEST(OdbcValuesTest, DatesKeepTheirTimeOnlyInATimestamp) {
  const SQL_TIMESTAMP_STRUCT stamp{2004, 5, 10, 14, 30, 5, 0};
  EXPECT_EQ(DateValue(ValueKind::kTimestamp, stamp, "d", "T"), Value(Date{2004, 5, 10, 14, 30, 5}));
  EXPECT_EQ(DateValue(ValueKind::kDate, stamp, "d", "T"), Value(Date{2004, 5, 10}));
  // 30 February is refused as a type mismatch, not carried over into March.
  EXPECT_EQ(testing::Caught([] {
              DateValue(ValueKind::kDate, SQL_TIMESTAMP_STRUCT{2004, 2, 30, 0, 0, 0, 0}, "d", "T");
            }).number,
            err::kTypeMismatch);
}

// The key itself is left out: "a1ç" has two letters, hence 2 x 2 = 4 spellings and three others.
// They are sorted here so that the comparison does not depend on the order they come in.
TEST(OdbcValuesTest, AKeysOtherSpellingsAreEachOfItsLettersInEachCase) {
  auto others = OtherSpellings("a1ç", 64);
  ASSERT_TRUE(others);
  std::sort(others->begin(), others->end());
  EXPECT_EQ(*others, (std::vector<std::string>{"A1Ç", "A1ç", "a1Ç"}));
  // No letters gives an empty list, which differs from nullopt: the key alone is enough. Nullopt
  // means more spellings than the limit, as with seven letters, 2^7 = 128 against 64.
  EXPECT_EQ(OtherSpellings("0001", 64), std::vector<std::string>{});
  EXPECT_EQ(OtherSpellings("abcdefg", 64), std::nullopt) << "128 spellings";
  // All letters in upper case, then all in lower case. In byte order every spelling lies between
  // the two, but so do unrelated keys such as "B", so a range read with them can return rows that
  // are not the key.
  EXPECT_EQ(SpellingBounds("aÇ1"), (std::pair<std::string, std::string>{"AÇ1", "aç1"}));
}

TEST(OdbcValuesTest, TheFirstDriverInstalledIsChosen) {
  const char* const access[] = {"Microsoft Access Driver (*.mdb, *.accdb)",
                                "Microsoft Access Driver (*.mdb)", nullptr};
  // The second choice is taken because the first is not installed; an installed driver outside the
  // choices is ignored.
  EXPECT_EQ(ChooseOdbcDriver({"SQL Server", "Microsoft Access Driver (*.mdb)"}, access, "x"),
            "Microsoft Access Driver (*.mdb)");
  EXPECT_EQ(ChooseOdbcDriver({"microsoft access driver (*.mdb, *.accdb)"}, access, "x"),
            "microsoft access driver (*.mdb, *.accdb)")
      << "spelled as the driver manager lists it";
  // The message carries the caller's own words for what was to be opened and also the later
  // choices, each in quotes.
  const Failure none = testing::Caught([&] { ChooseOdbcDriver({"SQLite3"}, access, "o arquivo do Access"); });
  EXPECT_EQ(none.number, err::kFileNotFound);
  EXPECT_NE(none.description.find("o arquivo do Access"), std::string::npos) << none.description;
  EXPECT_NE(none.description.find("\"Microsoft Access Driver (*.mdb)\""), std::string::npos);
}

}  // namespace
}  // namespace banslip::odbc
