// Text, currency and date basics the rest of the program stands on.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "values/date.h"
#include "values/failure.h"
#include "values/moeda.h"
#include "values/text.h"

namespace banslip {
namespace {

TEST(Text, UpperCaseKeepsLength) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"ação de cobrança nº 5", "AÇÃO DE COBRANÇA Nº 5"},
      {"ªº§´ßµ", "ªº§´ßµ"},
      {"ÿšœžñü", "ŸŠŒŽÑÜ"},
      {"ĳ ł ż ı", "Ĳ Ł Ż I"},
      {"αβς жё", "ΑΒΣ ЖЁ"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUpper(std::string(c.in)), c.out) << c.in;
    EXPECT_EQ(CharacterCount(ToUpper(std::string(c.in))), CharacterCount(c.in)) << c.in;
  }
}

// Plain ASCII text takes a shorter way through the conversions; it must come
// out as the character-by-character way gives it, with one non-ASCII byte
// sending the same text the long way.
TEST(Text, AsciiComesOutAsCharacterByCharacter) {
  // Begins with byte 0, so a conversion that stopped at a NUL instead of going by the string's
  // size would lose the whole text.
  std::string ascii;
  for (int b = 0; b < 0x80; ++b) ascii.push_back(static_cast<char>(b));
  EXPECT_TRUE(IsAscii(ascii));
  EXPECT_FALSE(IsAscii(ascii + "é"));
  // The expected text is built one code point at a time with the char32_t overload of ToUpper, so
  // the string overload isn't checked against itself.
  std::u32string upper;
  for (char32_t c : Utf8ToUtf32(ascii)) upper.push_back(ToUpper(c));
  EXPECT_EQ(ToUpper(ascii), Utf32ToUtf8(upper));
  EXPECT_EQ(ToUpper(ascii + "é"), Utf32ToUtf8(upper) + "É");
  EXPECT_EQ(Utf8ToCp1252(ascii), ascii);
  EXPECT_EQ(Utf8ToCp1252(ascii + "é"), ascii + "\xe9");
}

TEST(Text, InvalidUtf8BecomesReplacementCharacters) {
  // One bad byte gives one U+FFFD and reading goes on with the byte after it, so the b survives.
  // The literal is in two pieces because b is a hexadecimal digit and would otherwise join the
  // \xff escape.
  EXPECT_EQ(Utf8ToUtf32("a\xff"
                        "b"),
            std::u32string(U"a\uFFFDb"));
  EXPECT_EQ(Utf8ToUtf32("\xc3"), std::u32string(U"\uFFFD"));            // cut short
  EXPECT_EQ(Utf8ToUtf32("\xc0\xaf"), std::u32string(U"\uFFFD\uFFFD"));  // overlong
  EXPECT_EQ(Utf8ToUtf32("\xed\xa0\x80").size(), 3u);                    // surrogate
  EXPECT_FALSE(IsValidUtf8("a\xff"));
  // EF BF BD is U+FFFD itself, properly encoded. Finding that character in decoded text is
  // therefore no proof that the input was invalid.
  EXPECT_TRUE(IsValidUtf8("ação \xef\xbf\xbd"));
}

TEST(Text, NamesMatchIgnoringCaseAsToUpperFoldsThem) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"Tabela_Caderno", "TABELA_CADERNO", true},
      {"id_duplic", "ID_DUPLIC", true},
      {"Ações", "AÇÕES", true},
      {"ação", "ACAO", false},       // accents are not folded, only case
      {"straße", "STRASSE", false},  // ß has no capital of its own
      {"ſ", "s", true},              // long s upper-cases to S
      {"Nı", "NI", true},            // dotless i: two bytes beside one
      {"Nıx", "NIy", false},
      {"Nome", "Nome ", false},
      {"", "", true},
      {"\xff.db", "\xff.DB", false},  // not UTF-8: only the same bytes match
      {"\xff.db", "\xff.db", true},
      {"\xff", "\xfe", false},  // both would decode to U+FFFD
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(SameIgnoringCase(c.a, c.b), c.same);
    // Asked both ways round, since in pairs such as "Nı" and "NI" the longer text in bytes may
    // stand on either side.
    EXPECT_EQ(SameIgnoringCase(c.b, c.a), c.same);
  }
  // The shorter ASCII way answers as upper-casing both would.
  for (int x = 0; x < 0x80; ++x) {
    // Covers all 128 x 128 pairs of ASCII characters, NUL included. The leading n and N differ in
    // case, so a plain comparison of bytes can't settle any pair.
    for (int y = 0; y < 0x80; ++y) {
      const std::string a{'n', static_cast<char>(x)};
      const std::string b{'N', static_cast<char>(y)};
      ASSERT_EQ(SameIgnoringCase(a, b), ToUpper(a) == ToUpper(b)) << x << " " << y;
    }
  }
}

TEST(Text, OneRuleChoosesAmongSpellingsThatDifferOnlyInCase) {
  struct Case {
    const char* name;
    std::vector<std::string> candidates;
    const char* wanted;
    std::optional<size_t> chosen;
  };
  // The chosen value is an index from 0. An exact spelling wins at its first place; without one,
  // the matches must all be spelled alike, and the first is taken. Thus "Nome", "Nome", "nome" for
  // "NOME" gives nothing: the third entry makes the choice ambiguous, so a search can't stop at
  // the first match.
  const Case cases[] = {
      {"none", {"Outra", "Nomes"}, "NOME", std::nullopt},
      {"empty list", {}, "NOME", std::nullopt},
      {"one spelling", {"Outra", "Nome"}, "NOME", 1},
      {"exact wins after another", {"nome", "NOME"}, "NOME", 1},
      {"exact wins before another", {"Nome", "NOME"}, "Nome", 0},
      {"two spellings, none exact", {"nome", "Nome"}, "NOME", std::nullopt},
      {"ambiguity found late", {"Nome", "Nome", "nome"}, "NOME", std::nullopt},
      {"repeats: the first", {"x", "Nome", "Nome"}, "NOME", 1},
      {"repeats of the exact: the first", {"nome", "NOME", "nome", "NOME"}, "NOME", 1},
      {"accented", {"AÇÃO", "Ação"}, "ação", std::nullopt},
      {"accented, exact", {"AÇÃO", "Ação"}, "Ação", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PickIgnoringCase(c.candidates, c.wanted), c.chosen);
    // The views point into the strings of c.candidates, which outlive them; the rule must answer
    // the same for both element types.
    const std::vector<std::string_view> views(c.candidates.begin(), c.candidates.end());
    EXPECT_EQ(PickIgnoringCase(views, c.wanted), c.chosen);
  }
}

TEST(Text, Windows1252) {
  // Ж has no place in Windows-1252 and becomes a question mark, so this direction can lose text
  // without failing.
  EXPECT_EQ(Utf8ToCp1252("ÇÃO € “x” ŸЖ"), "\xc7\xc3O \x80 \x93x\x94 \x9f?");
  // Windows-1252 assigns no character to 0x81. It is passed on as U+0081 rather than replaced,
  // which is what lets every one of the 256 bytes come back in the round trip below.
  EXPECT_EQ(Cp1252ToUtf8("\xc7\xc3O \x80\x81"), "ÇÃO €\u0081");
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(every_byte)), every_byte);
}

TEST(Text, Trim) {
  EXPECT_EQ(TrimBlanks("  a b  "), "a b");
  EXPECT_EQ(TrimTrailingBlanks("  a  "), "  a");
  EXPECT_EQ(TrimLeadingBlanks("  a  "), "a  ");
  EXPECT_EQ(TrimBlanks("   "), "");
}

TEST(Moeda, ProductRoundsTiesAwayFromZero) {
  struct Case {
    int64_t a, b, product;
  };
  // All three columns count ten-thousandths, so the raw product has to be divided by 10000: 12345
  // x 5000 = 61725000, which gives 6172.5 and rounds to 6173.
  const Case cases[] = {
      {5000, 10000, 5000},    // 0.5 x 1 = 0.5
      {12345, 5000, 6173},    // 1.2345 x 0.5 = 0.61725 -> 0.6173
      {-12345, 5000, -6173},  // and away from zero below it
      {12345, 3300, 4074},    // 1.2345 x 0.33 = 0.407385 -> 0.4074
      {1, 1, 0},              // 0.00000001
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Moeda::FromTenThousandths(c.a).Times(Moeda::FromTenThousandths(c.b)),
              Moeda::FromTenThousandths(c.product));
  }
}

TEST(Moeda, OverflowFails) {
  const Moeda big = Moeda::FromTenThousandths(INT64_MAX);
  try {
    big.Plus(Moeda::FromTenThousandths(1));
    // Reached only if Plus returns. The try block is there, in place of EXPECT_THROW, so that the
    // failure's number can be checked as well.
    FAIL();
  } catch (const Failure& f) {
    EXPECT_EQ(f.number, err::kOverflow);
  }
  EXPECT_THROW(big.Times(Moeda::FromUnits(2)), Failure);
  // Casting a double that is out of range to an integer is undefined in C++, so the range has to
  // be checked before the conversion, not after it.
  EXPECT_THROW(Moeda::FromDouble(1e300), Failure);
  // The units still have to be multiplied by 10000, which takes this value to about ten times the
  // largest amount.
  EXPECT_THROW(Moeda::FromUnits(INT64_MAX / 1000), Failure);
}

// Products past 64 bits, computed in full (no 128-bit integer on every
// compiler the editions use): those whose quotient fits are exact, rounded
// as any other; the rest fail.
TEST(Moeda, ProductsWiderThan64BitsAreExactOrOverflow) {
  struct Case {
    int64_t a, b;
    std::optional<int64_t> product;  // nothing: it overflows
  };
  // What must fit is the rounded quotient, not the product. INT64_MIN x 10000 comes back to
  // INT64_MIN, but INT64_MIN x -10000 gives 2^63, one more than INT64_MAX.
  const Case cases[] = {
      {INT64_MAX, 10000, INT64_MAX},
      {INT64_MIN, 10000, INT64_MIN},
      {INT64_MAX, -10000, -INT64_MAX},
      {-INT64_MAX, 5000, -4611686018427387904},        // a tie, away from zero
      {987654321987654321, -93, -9185185194485185},  // the product needs 67 bits
      {INT64_MIN, -10000, std::nullopt},
      {INT64_MAX, 10001, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " x " + std::to_string(c.b));
    const Moeda a = Moeda::FromTenThousandths(c.a);
    if (c.product) {
      EXPECT_EQ(a.Times(Moeda::FromTenThousandths(c.b)), Moeda::FromTenThousandths(*c.product));
    } else {
      EXPECT_THROW(a.Times(Moeda::FromTenThousandths(c.b)), Failure);
    }
  }
  // Rounding to two places drops the last 08 and moves toward zero, so even the least amount fits.
  EXPECT_EQ(Moeda::FromTenThousandths(INT64_MIN).Rounded(2),
            Moeda::FromTenThousandths(-9223372036854775800));
  // The last four digits, 5807, round up to a whole unit, and 9223372036854780000 is past
  // INT64_MAX.
  EXPECT_THROW(Moeda::FromTenThousandths(INT64_MAX).Rounded(0), Failure);
  EXPECT_THROW(Moeda::FromTenThousandths(INT64_MIN).Plus(Moeda::FromTenThousandths(-1)), Failure);
}

TEST(Moeda, RoundedAndFromDouble) {
  EXPECT_EQ(Moeda::FromTenThousandths(12345).Rounded(2), Moeda::FromTenThousandths(12300));
  EXPECT_EQ(Moeda::FromTenThousandths(12350).Rounded(2), Moeda::FromTenThousandths(12400));
  EXPECT_EQ(Moeda::FromTenThousandths(-12350).Rounded(2), Moeda::FromTenThousandths(-12400));
  // 0.12345 is 1234.5 ten-thousandths; rounding half to even would give 1234.
  EXPECT_EQ(Moeda::FromDouble(0.12345), Moeda::FromTenThousandths(1235));
  EXPECT_EQ(Moeda::FromDouble(-2.5), Moeda::FromTenThousandths(-25000));
}

TEST(Date, SerialRoundTrip) {
  struct Case {
    Date date;
    double serial;
  };
  // The whole part counts days from 30 December 1899 and the size of the fraction is the time of
  // day, before that date too. So -1.25 is day -1 at 6:00, not a day and a quarter before the
  // start, which would be 18:00 on the 28th.
  const Case cases[] = {
      {{1899, 12, 30}, 0},
      {{1900, 1, 1}, 2},
      {{2004, 5, 10}, 38117},
      {{2004, 5, 10, 12, 0, 0}, 38117.5},
      {{1899, 12, 29, 6, 0, 0}, -1.25},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(DateToSerial(c.date), c.serial);
    EXPECT_EQ(SerialToDate(c.serial), c.date);
  }
  EXPECT_THROW(SerialToDate(1e12), Failure);
}

TEST(Date, Validity) {
  EXPECT_TRUE(IsValidDate({2004, 2, 29}));
  EXPECT_FALSE(IsValidDate({2005, 2, 29}));
  EXPECT_FALSE(IsValidDate({2004, 4, 31}));
  EXPECT_FALSE(IsValidDate({2004, 13, 1}));
  EXPECT_FALSE(IsValidDate({2004, 1, 1, 24, 0, 0}));
  // A Date written without a time means midnight, so dropping the time makes the two equal.
  EXPECT_EQ(DateOnly({2004, 1, 2, 3, 4, 5}), (Date{2004, 1, 2}));
}

}  // namespace
}  // namespace banslip
