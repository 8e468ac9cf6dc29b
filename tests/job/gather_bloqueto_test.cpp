// One slip gathered from the bill's values, the customer's record and the
// settings: the text of each box, and where a failure stops the slip.
#include "job/gather_bloqueto.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "slip/layout_banco.h"
#include "tests/fakes/fake_table_cursor.h"

namespace banslip {
namespace {

const Value kNulo = Null{};
// An instruction line without text is 42 spaces, not an empty string.
const std::string kBranca(42, ' ');

// Amounts are held in ten-thousandths: Reais(1, 50) is 1 x 10000 + 50 x 100 = 15000.
Moeda Reais(int64_t unidades, int64_t centavos = 0) {
  return Moeda::FromTenThousandths(unidades * 10000 + centavos * 100);
}

// The note replaces the whole instruction line and is not held to its 42 characters: with "R$
// 0,01" it has 49.
std::string Nota(const std::string& juros) {
  return "APOS VENCIMENTO COBRAR " + juros + " POR DIA DE ATRASO.";
}

// Padded to the full width as the settings hold it, and numbered so that a line landing in the
// wrong place shows.
std::string Instrucao(int k) {
  std::string texto = "INSTRUCAO " + std::to_string(k);
  texto.resize(42, ' ');
  return texto;
}

// A whole, valid slip that each test spoils in one place before it calls Gather. The members are
// public because the lambdas of FailureStopsAtItsBox reach them through a reference to this class,
// which protected access would refuse.
class GatherBloquetoTest : public ::testing::Test {
 public:
  // Builds a new cursor from the customer as it stands now, so a test may change the record and
  // gather again. The bank's code must be one that has a layout, since the result is dereferenced
  // unchecked.
  GatheredBloqueto Gather(std::string_view codigo = "347") {
    FakeTableCursor clientes({cliente});
    return GatherBloqueto(*LayoutDoBanco(codigo), config, clientes, duplicata);
  }

  // The blanks after the name, the city and the CEP are there to be trimmed. With CNPJ null, the
  // CIC is the number shown.
  FakeTableCursor::Record cliente = {
      {"Nome", std::string("José da Conceição   ")},
      {"CNPJ", kNulo},
      {"CIC", std::string("12345678901")},
      {"Endereco_Logradouro", std::string("Rua das Flores")},
      {"Endereco_Numero", std::string("123")},
      {"Endereco_Complemento", std::string("Apto 4")},
      {"Cidade", std::string("São Paulo  ")},
      {"CEP", std::string("01234-567 ")},
  };
  DuplicataValues duplicata{.vencimento = Date{2005, 4, 10},
                            .dia = Date{2005, 3, 10},
                            .duplicata = "000123/1",
                            .valor = Reais(1250),
                            .bancario = true,
                            .local_pagamento = "Pagavel em qualquer banco ate o vencimento"};
  // Left at its defaults, this gives six blank instruction lines, no interest rate and a limit of
  // zero, hence neither note nor fee.
  ConfigImpressao config;
};

TEST_F(GatherBloquetoTest, EveryBoxOfAWholeSlip) {
  // 24 characters of text and 18 blanks make the 42 of a full line.
  config.Instrucoes[0] = "NAO RECEBER APOS 30 DIAS" + std::string(18, ' ');
  const GatheredBloqueto g = Gather();
  EXPECT_FALSE(g.failure);
  EXPECT_FALSE(g.address_failure);
  // All lines of the slip; a failure leaves fewer.
  EXPECT_EQ(g.lines_ready, 25);
  const Bloqueto& b = g.bloqueto;
  EXPECT_EQ(b.local_pagamento, "Pagavel em qualquer banco ate o vencimento");
  EXPECT_EQ(b.vencimento, "10/04/2005");
  EXPECT_EQ(b.data_documento, "10/03/2005");
  EXPECT_EQ(b.duplicata, "000123/1");
  // Right-aligned in 14 characters, the width that the overflow cases further down exceed.
  EXPECT_EQ(b.valor, "      1.250,00");
  EXPECT_EQ(b.instrucoes[0], config.Instrucoes[0]);
  for (size_t k = 1; k < 6; ++k) EXPECT_EQ(b.instrucoes[k], kBranca) << k;
  // Bank collection, but 1250 is not below the default limit of zero.
  EXPECT_EQ(b.taxa, "");
  EXPECT_EQ(b.cliente, "JOSE DA CONCEICAO (123.456.789-01)");
  EXPECT_EQ(b.endereco, "RUA DAS FLORES, 123/APTO 4 - SAO PAULO - 01234-567");
}

TEST_F(GatherBloquetoTest, DocumentDateInTheBanksFormat) {
  // Only the document date follows the bank's layout; the due date keeps its four-digit year.
  EXPECT_EQ(Gather("748").bloqueto.data_documento, "10/03/05");
  EXPECT_EQ(Gather("748").bloqueto.vencimento, "10/04/2005");
}

// ---- Interest note ----

struct CasoJuros {
  // Also becomes the test's name, so it must be unique in its suite and hold no blanks or
  // punctuation.
  const char* nome;
  std::vector<int> preenchidas;  // instructions that hold text
  Moeda valor;
  // Percent per day.
  Moeda taxa_juros;
  int instrucao_da_nota;  // -1: no note on the slip
  // The amount as the note words it, empty where no note is due.
  std::string juros;
};
// GoogleTest finds this by argument type and prints the name in its messages instead of the bytes
// of the struct.
void PrintTo(const CasoJuros& caso, std::ostream* os) {
  *os << caso.nome;
}

class NotaDeJurosTest : public GatherBloquetoTest,
                        public ::testing::WithParamInterface<CasoJuros> {};

TEST_P(NotaDeJurosTest, OnlyTheFirstBlankInstructionLineIsConsidered) {
  const CasoJuros& caso = GetParam();
  for (int k : caso.preenchidas) config.Instrucoes[static_cast<size_t>(k)] = Instrucao(k);
  config.TaxaJuros = caso.taxa_juros;
  duplicata.valor = caso.valor;
  // The note is expected all the same: unlike the fee, it does not depend on bank collection.
  duplicata.bancario = false;

  const GatheredBloqueto g = Gather();
  ASSERT_FALSE(g.failure);
  for (int k = 0; k < 6; ++k) {
    // Every line but the note's must come out as configured, so the blank lines after the first
    // one stay blank.
    std::string esperada = config.Instrucoes[static_cast<size_t>(k)];
    if (k == caso.instrucao_da_nota) esperada = Nota(caso.juros);
    EXPECT_EQ(g.bloqueto.instrucoes[static_cast<size_t>(k)], esperada) << "instruction " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, NotaDeJurosTest,
    ::testing::Values(
        CasoJuros{"AllInstructionsFilled", {0, 1, 2, 3, 4, 5}, Reais(1250), Reais(1), -1, ""},
        CasoJuros{"RateZero", {}, Reais(1250), Reais(0), -1, ""},
        // 0.50 x 1 / 100 = 0.005: below a cent, and later blank lines get no note.
        CasoJuros{"FirstBlankLineBelowACent", {}, Reais(0, 50), Reais(1), -1, ""},
        CasoJuros{"JustBelowACent", {}, Reais(0, 99), Reais(1), -1, ""},
        CasoJuros{"ExactlyACent", {}, Reais(1), Reais(1), 0, "R$ 0,01"},
        // 1250 x 0.033 / 100 = 0.4125.
        CasoJuros{"FirstBlankAfterAFilledOne",
                  {0, 2},
                  Reais(1250),
                  Moeda::FromTenThousandths(330),
                  1,
                  "R$ 0,41"},
        // 1.50 x 1 / 100 = 0.015 exactly: a tie, rounded away from zero.
        CasoJuros{"TieRoundsAwayFromZero", {}, Reais(1, 50), Reais(1), 0, "R$ 0,02"},
        CasoJuros{"LastLineOnly", {0, 1, 2, 3, 4}, Reais(5000), Reais(25), 5, "R$ 1.250,00"}),
    [](const ::testing::TestParamInfo<CasoJuros>& info) { return info.param.nome; });

// ---- Fee ----

TEST_F(GatherBloquetoTest, FeeOnlyBelowTheLimitInBankCollection) {
  // The amount must be strictly below the limit: 50 against 100 pays the fee, 100 against 100 does
  // not.
  const struct {
    const char* nome;
    Moeda valor;
    Moeda limite;
    bool bancario;
    std::string taxa;
  } casos[] = {
      {"below the limit", Reais(50), Reais(100), true, "          2,50"},
      {"equal to the limit", Reais(100), Reais(100), true, ""},
      {"above the limit", Reais(100, 1), Reais(100), true, ""},
      {"not bank collection", Reais(50), Reais(100), false, ""},
      {"default limit zero", Reais(50), Reais(0), true, ""},
  };
  // The same fee for all cases, so that only the limit and the kind of collection decide whether
  // it shows.
  config.Taxa = Reais(2, 50);
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    config.Limite = caso.limite;
    duplicata.valor = caso.valor;
    duplicata.bancario = caso.bancario;
    EXPECT_EQ(Gather().bloqueto.taxa, caso.taxa);
  }
}

// ---- Payer and address ----

struct CasoPagador {
  const char* nome;
  // Null, empty and all blanks are three different inputs here; see the cases.
  Value cnpj;
  Value cic;
  std::string esperado;
};
void PrintTo(const CasoPagador& caso, std::ostream* os) {
  *os << caso.nome;
}

class PagadorTest : public GatherBloquetoTest, public ::testing::WithParamInterface<CasoPagador> {};

TEST_P(PagadorTest, CnpjIsPreferredToCic) {
  cliente["CNPJ"] = GetParam().cnpj;
  cliente["CIC"] = GetParam().cic;
  EXPECT_EQ(Gather().bloqueto.cliente, GetParam().esperado);
}

// Null and empty both count as no number, but blanks count as one and leave empty parentheses. The
// digits are filled with zeros on the left: 1234567890 becomes 01234567890 and prints as
// 012.345.678-90. A CIC stored with three trailing blanks has 14 characters, is taken for a CNPJ
// and becomes 00012345678901.
INSTANTIATE_TEST_SUITE_P(
    Casos, PagadorTest,
    ::testing::Values(
        CasoPagador{"CnpjOverCic", std::string("12345678000195  "), std::string("12345678901"),
                    "JOSE DA CONCEICAO (12.345.678/0001-95)"},
        CasoPagador{"EmptyCnpjUsesCic", std::string(""), std::string("12345678901"),
                    "JOSE DA CONCEICAO (123.456.789-01)"},
        CasoPagador{"Neither", kNulo, kNulo, "JOSE DA CONCEICAO"},
        CasoPagador{"EmptyCic", kNulo, std::string(""), "JOSE DA CONCEICAO"},
        CasoPagador{"CnpjOfBlanks", std::string("   "), kNulo, "JOSE DA CONCEICAO ()"},
        CasoPagador{"CicOfBlanks", kNulo, std::string("   "), "JOSE DA CONCEICAO ()"},
        // The CIC goes as stored: its trailing blanks make it a CNPJ.
        CasoPagador{"CicUntrimmed", kNulo, std::string("12345678901   "),
                    "JOSE DA CONCEICAO (00.012.345/6789-01)"},
        CasoPagador{"CicAsNumber", kNulo, Value{int64_t{1234567890}},
                    "JOSE DA CONCEICAO (012.345.678-90)"}),
    [](const ::testing::TestParamInfo<CasoPagador>& info) { return info.param.nome; });

struct CasoEndereco {
  const char* nome;
  Value logradouro;
  Value cidade;
  Value cep;
  std::string esperado;
};
void PrintTo(const CasoEndereco& caso, std::ostream* os) {
  *os << caso.nome;
}

class EnderecoTest : public GatherBloquetoTest,
                     public ::testing::WithParamInterface<CasoEndereco> {};

TEST_P(EnderecoTest, JoinsStreetCityAndCep) {
  // Number and complement stay as the fixture has them, which lets the cases without a street show
  // that they are dropped with it.
  cliente["Endereco_Logradouro"] = GetParam().logradouro;
  cliente["Cidade"] = GetParam().cidade;
  cliente["CEP"] = GetParam().cep;
  const GatheredBloqueto g = Gather();
  EXPECT_EQ(g.bloqueto.endereco, GetParam().esperado);
  // A missing part of the address is no failure, even when nothing is left to print.
  EXPECT_FALSE(g.address_failure);
  EXPECT_FALSE(g.failure);
}

// City and CEP each bring their own " - " in front, whether or not anything precedes it, so an
// address without a street begins with the dash. The CEP is printed as stored: "01234567" gets no
// hyphen.
INSTANTIATE_TEST_SUITE_P(
    Casos, EnderecoTest,
    ::testing::Values(CasoEndereco{"Full", std::string("Rua das Flores"),
                                   std::string("São Paulo  "), std::string("01234-567 "),
                                   "RUA DAS FLORES, 123/APTO 4 - SAO PAULO - 01234-567"},
                      CasoEndereco{"NoStreet", kNulo, std::string("São Paulo"),
                                   std::string("01234-567"), " - SAO PAULO - 01234-567"},
                      CasoEndereco{"EmptyStreet", std::string(""), std::string("São Paulo"),
                                   std::string("01234-567"), " - SAO PAULO - 01234-567"},
                      CasoEndereco{"OnlyCep", kNulo, kNulo, std::string("01234567"), " - 01234567"},
                      CasoEndereco{"StreetOnly", std::string("Rua das Flores"), kNulo,
                                   std::string(""), "RUA DAS FLORES, 123/APTO 4"},
                      CasoEndereco{"Nothing", kNulo, std::string(""), kNulo, ""}),
    [](const ::testing::TestParamInfo<CasoEndereco>& info) { return info.param.nome; });

TEST_F(GatherBloquetoTest, AddressThatCannotBeJoinedIsToldAndTheSlipGoesOn) {
  // The field itself is gone from the record, which fails with 3265; a null value would not be the
  // same case.
  cliente.erase("Endereco_Numero");
  const GatheredBloqueto g = Gather();
  ASSERT_TRUE(g.address_failure);
  EXPECT_EQ(g.address_failure->number, 3265);
  // Kept apart from address_failure: this one stops the slip, the other is only reported while all
  // 25 lines still go out.
  EXPECT_FALSE(g.failure);
  EXPECT_EQ(g.lines_ready, 25);
  // The whole street part is lost, not just the number, as if the street had been null.
  EXPECT_EQ(g.bloqueto.endereco, " - SAO PAULO - 01234-567");
}

// ---- Where a failure stops the slip ----

// The gathering stops at the box that fails; the lines above it still go out.
TEST_F(GatherBloquetoTest, FailureStopsAtItsBox) {
  const struct {
    const char* nome;
    std::function<void(GatherBloquetoTest&)> preparar;
    int32_t numero;
    int lines_ready;
  } casos[] = {
      {"amount too long for its box",
       [](GatherBloquetoTest& t) { t.duplicata.valor = Reais(1000000000); }, err::kOverflow, 9},
      {"negative amount too long",
       [](GatherBloquetoTest& t) { t.duplicata.valor = Moeda::FromTenThousandths(-9999999999900); },
       err::kOverflow, 9},
      {"fee too long, on its line 16",
       [](GatherBloquetoTest& t) {
         // Raised above the bill's 1250, because without a fee due the oversized one would never
         // be formatted.
         t.config.Limite = Moeda::FromUnits(2000000000);
         t.config.Taxa = Reais(1234567890, 12);
       },
       err::kOverflow, 15},
      {"interest beyond any amount, on the first blank line 13",
       [](GatherBloquetoTest& t) {
         t.config.Instrucoes[0] = Instrucao(0);
         t.config.TaxaJuros = Moeda::FromUnits(900000000000);
         // 900.000.000,00 takes exactly 14 characters, so the amount's own box passes and the slip
         // gets as far as the interest.
         t.duplicata.valor = Moeda::FromUnits(900000000);
       },
       err::kOverflow, 12},
      {"payer without a name", [](GatherBloquetoTest& t) { t.cliente["Nome"] = kNulo; },
       err::kInvalidUseOfNull, 19},
      {"city missing from the record", [](GatherBloquetoTest& t) { t.cliente.erase("Cidade"); },
       3265, 20},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    GatherBloquetoTest& t = *this;
    // The cases change the fixture itself, so its three parts are saved here and put back at the
    // end; otherwise each case would run on top of the one before and stop at the wrong box.
    const FakeTableCursor::Record antes = cliente;
    const ConfigImpressao config_antes = config;
    const DuplicataValues duplicata_antes = duplicata;
    caso.preparar(t);

    const GatheredBloqueto g = Gather();
    // A missing city lands here, not in address_failure as a missing street number does: it is the
    // same 3265, but it stops the slip.
    ASSERT_TRUE(g.failure);
    EXPECT_EQ(g.failure->number, caso.numero) << g.failure->description;
    EXPECT_EQ(g.lines_ready, caso.lines_ready);
    // Nothing below the failed box was gathered: no address joined, no box told.
    EXPECT_FALSE(g.address_failure);
    EXPECT_EQ(g.bloqueto.endereco, "");

    cliente = antes;
    config = config_antes;
    duplicata = duplicata_antes;
  }
}

}  // namespace
}  // namespace banslip
