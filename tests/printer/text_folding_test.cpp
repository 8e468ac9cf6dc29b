/*
 * Checks the text helpers behind a printed slip: folding accents to plain capitals, punctuating a
 * CPF or CNPJ, and joining street, number and complement into one address line. The first two
 * return their result and also act on the variable they are given, so their tests copy the
 * parameter, call once and then compare both. The address tests feed a fake cursor or plain
 * arguments and check which of the two sources is used. Tables of cases drive the parameterised
 * suites, and the remaining tests cover a missing cursor, blank arguments and failed reads.
 */
#include "printer/text_folding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fakes/fake_table_cursor.h"
#include "values/failure.h"
#include "values/value.h"

namespace banslip {
namespace {

// ---- fRemoverAcentos ----

struct CasoAcentos {
  std::string entrada;
  std::string esperado;
};

class RemoverAcentosTest : public ::testing::TestWithParam<CasoAcentos> {};

TEST_P(RemoverAcentosTest, FoldsAndLeavesTheResultInTheCallersText) {
  // GetParam() is const and the function writes into its argument, so it needs a copy of its own.
  std::string texto = GetParam().entrada;
  EXPECT_EQ(fRemoverAcentos(texto), GetParam().esperado);
  EXPECT_EQ(texto, GetParam().esperado);
}

// Folding and capitalising are separate effects: in the last case ú is folded to U, while ñ is
// only capitalised to Ñ.
INSTANTIATE_TEST_SUITE_P(
    Casos, RemoverAcentosTest,
    ::testing::Values(CasoAcentos{"Ação de cobrança nº 5", "ACAO DE COBRANCA No 5"},
                      CasoAcentos{"", ""},
                      CasoAcentos{"áãâà éêè íìî óôõò úùû ç", "AAAA EEE III OOOO UUU C"},
                      CasoAcentos{"ÁÃÂÀ ÉÊÈ ÍÌÎ ÓÔÕÒ ÚÙÛ Ç", "AAAA EEE III OOOO UUU C"},
                      // The ordinals have no capitals and fold to lower-case letters.
                      CasoAcentos{"§ 2º, 3ª via", "P 2o, 3a VIA"},
                      // The acute accent stays: only the printer channel turns it
                      // into an apostrophe.
                      CasoAcentos{"d´agua", "D´AGUA"},
                      // Letters outside the table keep their marks.
                      CasoAcentos{"ñandú über", "ÑANDU ÜBER"}));

// ---- fFormatarCpfCnpj ----

struct CasoDocumento {
  // Also the suffix of the generated test name, so it must be unique and made of ASCII letters and
  // digits only.
  const char* nome;
  Value entrada;
  std::string esperado;
  Value depois;  // what the caller's value holds afterwards
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace.
// Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const CasoDocumento& caso, std::ostream* os) {
  *os << caso.nome;
}

class FormatarCpfCnpjTest : public ::testing::TestWithParam<CasoDocumento> {};

TEST_P(FormatarCpfCnpjTest, PunctuatesAndReplacesTheValue) {
  Value documento = GetParam().entrada;
  EXPECT_EQ(fFormatarCpfCnpj(documento), GetParam().esperado);
  // Has to follow the call, which may have replaced the value: "1234567890" comes back as
  // "01234567890", whereas null, blank and already punctuated values come back unchanged.
  EXPECT_EQ(documento, GetParam().depois);
}

// The length of the text picks the form: up to 11 characters a CPF, more a CNPJ. Numbers are
// padded with zeros to 11 or 14 digits, and text past 14 is cut. The marks then go in by position
// whatever the characters are, so "ABC" fills the first group and leaves the others empty, giving
// "ABC..-". 1234567890.5 takes 12 characters as text, hence a CNPJ, and is rounded to 1234567891
// before padding.
INSTANTIATE_TEST_SUITE_P(
    Casos, FormatarCpfCnpjTest,
    ::testing::Values(CasoDocumento{"Cpf11", std::string("12345678901"), "123.456.789-01",
                                    std::string("12345678901")},
                      CasoDocumento{"Cpf10", std::string("1234567890"), "012.345.678-90",
                                    std::string("01234567890")},
                      CasoDocumento{"Cnpj14", std::string("12345678000195"), "12.345.678/0001-95",
                                    std::string("12345678000195")},
                      CasoDocumento{"Cnpj12", std::string("123456780001"), "00.123.456/7800-01",
                                    std::string("00123456780001")},
                      CasoDocumento{"Cnpj15DropsTheLastDigit", std::string("123456780001959"),
                                    "12.345.678/0001-95", std::string("12345678000195")},
                      CasoDocumento{"Null", Value{Null{}}, "", Value{Null{}}},
                      CasoDocumento{"Empty", std::string(""), "", std::string("")},
                      CasoDocumento{"Blanks", std::string("   "), "", std::string("   ")},
                      CasoDocumento{"NotANumber", std::string("ABC"), "ABC..-", std::string("ABC")},
                      // Stored punctuated, printed as stored.
                      CasoDocumento{"PunctuatedCpf", std::string("123.456.789-09"),
                                    "123.456.789-09", std::string("123.456.789-09")},
                      CasoDocumento{"PunctuatedCnpj", std::string("12.345.678/0001-95"),
                                    "12.345.678/0001-95", std::string("12.345.678/0001-95")},
                      CasoDocumento{"PunctuatedCpfInBlanks", std::string(" 123.456.789-09  "),
                                    "123.456.789-09", std::string(" 123.456.789-09  ")},
                      // Anything else that is not a number is handled as before.
                      CasoDocumento{"CpfWithTheWrongMark", std::string("123.456.789/09"),
                                    "12.3.4.56./789/-09", std::string("123.456.789/09")},
                      CasoDocumento{"CnpjOneDigitShort", std::string("12.345.678/001-95"),
                                    "12..34.5.6/78/0-01", std::string("12.345.678/001")},
                      // Length counts the blanks: eleven digits and three blanks are a CNPJ.
                      CasoDocumento{"CpfWithTrailingBlanks", std::string("12345678901   "),
                                    "00.012.345/6789-01", std::string("00012345678901")},
                      CasoDocumento{"WholeNumberField", Value{int64_t{1234567890}},
                                    "012.345.678-90", std::string("01234567890")},
                      // A fraction is rounded half away from zero.
                      CasoDocumento{"FractionRoundsAwayFromZero", std::string("2,5"),
                                    "000.000.000-03", std::string("00000000003")},
                      CasoDocumento{"FractionalNumberField", Value{1234567890.5},
                                    "00.001.234/5678-91", std::string("00001234567891")}),
    [](const ::testing::TestParamInfo<CasoDocumento>& info) { return info.param.nome; });

// ---- Func_Get_Endereco_Formatado ----

class EnderecoTest : public ::testing::Test {
 protected:
  // The keys must match the field names the function asks the cursor for; a field that is absent
  // raises failure 3265 instead of reading as null.
  static FakeTableCursor::Record Cliente(Value logradouro, Value numero, Value complemento) {
    return {{"Endereco_Logradouro", std::move(logradouro)},
            {"Endereco_Numero", std::move(numero)},
            {"Endereco_Complemento", std::move(complemento)}};
  }
};

struct CasoEndereco {
  Value logradouro;
  Value numero;
  Value complemento;
  std::string esperado;
};

// EnderecoTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class EnderecoDoCadastroTest : public EnderecoTest,
                               public ::testing::WithParamInterface<CasoEndereco> {};

TEST_P(EnderecoDoCadastroTest, JoinsTheRecordsFields) {
  const CasoEndereco& caso = GetParam();
  FakeTableCursor clientes({Cliente(caso.logradouro, caso.numero, caso.complemento)});
  // All three arguments are blank, which is what sends the function to the cursor's record.
  EXPECT_EQ(Func_Get_Endereco_Formatado("", "", "", &clientes), caso.esperado);
}

const Value kNulo = Null{};

// A comma and a blank join street and number, but a comma already in either leaves just the blank,
// as does a null number. The complement follows a "/", which is dropped when the number ends with
// one or the complement starts with one. A slash inside the number, as in "12/14", widens the
// separator to " / ".
INSTANTIATE_TEST_SUITE_P(
    Casos, EnderecoDoCadastroTest,
    ::testing::Values(
        CasoEndereco{std::string("RUA DAS FLORES"), std::string("123"), std::string("APTO 4"),
                     "RUA DAS FLORES, 123/APTO 4"},
        CasoEndereco{std::string("RUA DAS FLORES"), std::string("123"), kNulo,
                     "RUA DAS FLORES, 123"},
        CasoEndereco{std::string("RUA DAS FLORES"), kNulo, kNulo, "RUA DAS FLORES "},
        CasoEndereco{std::string("RUA DAS FLORES"), kNulo, std::string("FUNDOS"),
                     "RUA DAS FLORES /FUNDOS"},
        CasoEndereco{std::string("AV. BRASIL,"), std::string("50"), kNulo, "AV. BRASIL, 50"},
        CasoEndereco{std::string("RUA X"), std::string("12/14"), std::string("FUNDOS"),
                     "RUA X, 12/14 / FUNDOS"},
        CasoEndereco{std::string("RUA X"), std::string("12/"), std::string("B"), "RUA X, 12/B"},
        CasoEndereco{std::string("RUA X"), std::string("12"), std::string("/B"), "RUA X, 12/B"},
        CasoEndereco{std::string("RUA X"), std::string(",12"), kNulo, "RUA X ,12"},
        // A slash only as the number's first character does not count.
        CasoEndereco{std::string("RUA X"), std::string("/12"), std::string("B"), "RUA X, /12/B"},
        // The street and complement are trimmed, the number is not.
        CasoEndereco{std::string("  RUA X  "), std::string("12 "), std::string("  B  "),
                     "RUA X, 12 /B"},
        CasoEndereco{std::string("RUA X"), Value{int64_t{123}}, kNulo, "RUA X, 123"}));

// A null cursor is accepted; what remains is the blank that separates street from number.
TEST_F(EnderecoTest, WithoutCursorAndBlankArgumentsGivesOneBlank) {
  EXPECT_EQ(Func_Get_Endereco_Formatado("", "", "", nullptr), " ");
}

// One separating blank plus the three of the untrimmed number make four, and no comma is added.
TEST_F(EnderecoTest, NumberOfBlanksIsAppendedWithItsBlanks) {
  EXPECT_EQ(Func_Get_Endereco_Formatado("RUA X", "   ", "", nullptr), "RUA X    ");
}

// A street alone is enough to keep the record out, even though number and complement are blank and
// the record has both.
TEST_F(EnderecoTest, ArgumentsGivenMeansTheCursorIsNotRead) {
  FakeTableCursor clientes({Cliente(std::string("RUA Y"), std::string("1"), std::string("C"))});
  EXPECT_EQ(Func_Get_Endereco_Formatado("RUA X", "", "", &clientes), "RUA X ");
  EXPECT_EQ(clientes.field_reads, 0);
}

// The caller reports the failure (as kRotinaEndereco) and goes on with "".
TEST_F(EnderecoTest, RecordThatCannotBeReadIsAFailure) {
  FakeTableCursor sem_registro({Cliente(std::string("RUA X"), std::string("1"), kNulo)});
  sem_registro.LeaveRecord();
  // Holds the street only, so the read fails on a later field.
  FakeTableCursor sem_campo({{{"Endereco_Logradouro", std::string("RUA X")}}});
  const struct {
    const char* nome;
    // A reference, so both cursors must outlive the table.
    FakeTableCursor& clientes;
    int32_t numero;
  } casos[] = {{"no current record", sem_registro, 3021}, {"missing field", sem_campo, 3265}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    try {
      Func_Get_Endereco_Formatado("", "", "", &caso.clientes);
      // Without this, a call that returned normally would pass unnoticed. It is non-fatal, so the
      // next case still runs.
      ADD_FAILURE() << "no failure";
    } catch (const Failure& falha) {
      EXPECT_EQ(falha.number, caso.numero);
      EXPECT_FALSE(falha.description.empty());
    }
  }
  EXPECT_STREQ(kRotinaEndereco, "Rotinas_All.Func_Get_Endereco_Formatado");
}

}  // namespace
}  // namespace banslip
