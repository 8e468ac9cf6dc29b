/*
 * Checks three text functions against tables of inputs and exact results: one folds accents and
 * capitals, one punctuates a CPF or CNPJ, one joins a street, number and complement into a line.
 * For each function a case struct is the parameter of an empty fixture, and a single test body
 * compares the function's answer with the row's expected string. The instantiation below each body
 * supplies the rows. Cases share no state, so they run in any order, and a new one needs only a
 * new row.
 */
#include "printer/text_folding.h"

#include <gtest/gtest.h>

#include <string>

#include "values/value.h"

namespace banslip {
namespace {

// ---- fRemoverAcentos ----

struct CasoAcentos {
  std::string entrada;
  std::string esperado;
};

class RemoverAcentosTest : public ::testing::TestWithParam<CasoAcentos> {};

TEST_P(RemoverAcentosTest, Folds) {
  EXPECT_EQ(fRemoverAcentos(GetParam().entrada), GetParam().esperado);
}

// No name generator is given here, so googletest numbers the cases by position from 0: a row
// inserted in the middle renumbers those after it, which matters to a filter that picks a case by
// number.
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
  // Doubles as the suffix of the test's name, so it must be unique in the table and hold only
  // ASCII letters, digits or underscores.
  const char* nome;
  // A Value rather than a string, because null, whole numbers and fractions are tested beside
  // text.
  Value entrada;
  std::string esperado;
};
// googletest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// without it a failure would show the struct's raw bytes.
void PrintTo(const CasoDocumento& caso, std::ostream* os) {
  *os << caso.nome;
}

class FormatarCpfCnpjTest : public ::testing::TestWithParam<CasoDocumento> {};

TEST_P(FormatarCpfCnpjTest, Punctuates) {
  EXPECT_EQ(fFormatarCpfCnpj(GetParam().entrada), GetParam().esperado);
}

// The text's length picks the form: up to 11 characters are padded to a CPF, more to a CNPJ. So
// 1234567890.5, twelve characters as text, rounds to 1234567891 and becomes 00.001.234/5678-91.
// Text that is no number is cut by position without padding: "123.456.789/09" splits into 12, 3.4,
// 56., 789/ and 09, and the marks go between them.
INSTANTIATE_TEST_SUITE_P(
    Casos, FormatarCpfCnpjTest,
    ::testing::Values(CasoDocumento{"Cpf11", std::string("12345678901"), "123.456.789-01"},
                      CasoDocumento{"Cpf10", std::string("1234567890"), "012.345.678-90"},
                      CasoDocumento{"Cnpj14", std::string("12345678000195"), "12.345.678/0001-95"},
                      CasoDocumento{"Cnpj12", std::string("123456780001"), "00.123.456/7800-01"},
                      CasoDocumento{"Cnpj15DropsTheLastDigit", std::string("123456780001959"),
                                    "12.345.678/0001-95"},
                      CasoDocumento{"Null", Value{Null{}}, ""},
                      CasoDocumento{"Empty", std::string(""), ""},
                      CasoDocumento{"Blanks", std::string("   "), ""},
                      CasoDocumento{"NotANumber", std::string("ABC"), "ABC..-"},
                      // Stored punctuated, printed as stored.
                      CasoDocumento{"PunctuatedCpf", std::string("123.456.789-09"),
                                    "123.456.789-09"},
                      CasoDocumento{"PunctuatedCnpj", std::string("12.345.678/0001-95"),
                                    "12.345.678/0001-95"},
                      CasoDocumento{"PunctuatedCpfInBlanks", std::string(" 123.456.789-09  "),
                                    "123.456.789-09"},
                      // Anything else that is not a number is handled as before.
                      CasoDocumento{"CpfWithTheWrongMark", std::string("123.456.789/09"),
                                    "12.3.4.56./789/-09"},
                      CasoDocumento{"CnpjOneDigitShort", std::string("12.345.678/001-95"),
                                    "12..34.5.6/78/0-01"},
                      // Length counts the blanks: eleven digits and three blanks are a CNPJ.
                      CasoDocumento{"CpfWithTrailingBlanks", std::string("12345678901   "),
                                    "00.012.345/6789-01"},
                      CasoDocumento{"WholeNumberField", Value{int64_t{1234567890}},
                                    "012.345.678-90"},
                      // A fraction is rounded half away from zero.
                      CasoDocumento{"FractionRoundsAwayFromZero", std::string("2,5"),
                                    "000.000.000-03"},
                      CasoDocumento{"FractionalNumberField", Value{1234567890.5},
                                    "00.001.234/5678-91"}),
    [](const ::testing::TestParamInfo<CasoDocumento>& info) { return info.param.nome; });

// ---- Func_Get_Endereco_Formatado ----

struct CasoEndereco {
  // All four members are strings filled by position, so two swapped in a row still compile.
  std::string logradouro;
  std::string numero;
  std::string complemento;
  // Blanks at the end count: with neither number nor complement the street is still followed by
  // one.
  std::string esperado;
};

class EnderecoTest : public ::testing::TestWithParam<CasoEndereco> {};

TEST_P(EnderecoTest, JoinsStreetNumberAndComplement) {
  const CasoEndereco& caso = GetParam();
  EXPECT_EQ(Func_Get_Endereco_Formatado(caso.logradouro, caso.numero, caso.complemento),
            caso.esperado);
}

// A comma ending the street or starting the number replaces the one normally added. The complement
// follows a bare slash, or " / " when the number already has one inside, as in 12/14; a slash
// ending the number or starting the complement serves as the separator itself.
INSTANTIATE_TEST_SUITE_P(
    Casos, EnderecoTest,
    ::testing::Values(
        CasoEndereco{"RUA DAS FLORES", "123", "APTO 4", "RUA DAS FLORES, 123/APTO 4"},
        CasoEndereco{"RUA DAS FLORES", "123", "", "RUA DAS FLORES, 123"},
        CasoEndereco{"RUA DAS FLORES", "", "", "RUA DAS FLORES "},
        CasoEndereco{"RUA DAS FLORES", "", "FUNDOS", "RUA DAS FLORES /FUNDOS"},
        CasoEndereco{"AV. BRASIL,", "50", "", "AV. BRASIL, 50"},
        CasoEndereco{"RUA X", "12/14", "FUNDOS", "RUA X, 12/14 / FUNDOS"},
        CasoEndereco{"RUA X", "12/", "B", "RUA X, 12/B"},
        CasoEndereco{"RUA X", "12", "/B", "RUA X, 12/B"},
        CasoEndereco{"RUA X", ",12", "", "RUA X ,12"},
        // A slash only as the number's first character does not count.
        CasoEndereco{"RUA X", "/12", "B", "RUA X, /12/B"},
        // The street and complement are trimmed, the number is not.
        CasoEndereco{"  RUA X  ", "12 ", "  B  ", "RUA X, 12 /B"},
        CasoEndereco{"", "", "", " "},
        // A number of blanks is appended with its blanks.
        CasoEndereco{"RUA X", "   ", "", "RUA X    "}));

}  // namespace
}  // namespace banslip
