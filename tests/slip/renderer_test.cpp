#include "slip/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "job/error_log.h"
#include "job/print_settings.h"
#include "platform/fakes/fake_clock.h"
#include "platform/fakes/fake_file_system.h"
#include "platform/fakes/fake_spooler.h"
#include "platform/fakes/fake_table_cursor.h"
#include "platform/fakes/fake_user_interface.h"
#include "platform/text.h"
#include "printer/m_printer.h"
#include "slip/layout_banco.h"
#include "tests/slip/slip_stream.h"

namespace banslip {
namespace {

using teste::kPreparoSlip;
using teste::Linha;
using teste::SepararSlips;
using teste::SlipImpresso;

const std::string kBranco(80, ' ');
const Value kNulo = Null{};

// What the default customer and bill print as.
const std::string kLocal = "PAGAVEL EM QUALQUER BANCO ATE O VENCIMENTO";
const std::string kVencimento = "10/04/2005";
const std::string kDuplicata = "000123/1";
const std::string kValor = "      1.250,00";
const std::string kPagador = "JOSE DA CONCEICAO (123.456.789-01)";
const std::string kEndereco = "RUA DAS FLORES, 123/APTO 4 - SAO PAULO - 01234-567";

Moeda Reais(int64_t unidades, int64_t centavos = 0) {
  return Moeda::FromTenThousandths(unidades * 10000 + centavos * 100);
}

struct Boleto {
  Date vencimento{2005, 4, 10};
  Date dia{2005, 3, 10};
  std::string duplicata = kDuplicata;
  Moeda valor = Reais(1250);
  bool bancario = true;
  std::string local = "Pagavel em qualquer banco ate o vencimento";
};

std::string Nota(const std::string& juros) {
  return "APOS VENCIMENTO COBRAR " + juros + " POR DIA DE ATRASO.";
}

class RendererTest : public ::testing::Test {
 protected:
  RendererTest() {
    files.folders = {"/opt", "/opt/app"};
    EXPECT_EQ(impressora.OpenPrinter("EPSON LX-300"), 1);
  }

  // Prints one slip on bank `codigo`'s form; returns what pImprimir returned.
  bool Imprimir(std::string_view codigo, const Boleto& b = {}) {
    FakeTableCursor clientes({cliente});
    ContextoImpressao contexto{impressora, clientes, config, log};
    return SlipRenderer(*LayoutDoBanco(codigo))
        .pImprimir(contexto, b.vencimento, b.dia, b.duplicata, b.valor, b.bancario, b.local);
  }

  std::vector<SlipImpresso> Slips() { return SepararSlips(spooler.jobs.at(0).bytes); }

  // The lines of the one slip printed so far.
  std::vector<std::string> Linhas() {
    const std::vector<SlipImpresso> slips = Slips();
    EXPECT_EQ(slips.size(), 1u);
    return slips.empty() ? std::vector<std::string>{} : slips.back().linhas;
  }

  // Instruction k holds "INSTRUCAO k" for each k given, the others stay blank.
  void PreencherInstrucoes(std::initializer_list<int> ks) {
    for (int k : ks) config.Instrucoes.at(static_cast<size_t>(k)) = Instrucao(k);
  }
  static std::string Instrucao(int k) {
    std::string texto = "INSTRUCAO " + std::to_string(k);
    texto.resize(kLarguraInstrucao, ' ');
    return texto;
  }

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
  FakeSpooler spooler;
  MPrinter impressora{spooler};
  ConfigImpressao config;
  FakeUserInterface ui;
  FakeFileSystem files;
  FakeClock clock;
  ErrorLog log{ui, files, clock, ProgramLocation{"/opt/app", "banslip347"}};
};

TEST_F(RendererTest, WholeSlipByteForByte) {
  config.Instrucoes[0] = "Não receber após 30 dias" + std::string(18, ' ');  // 42 characters
  Boleto boleto;
  boleto.valor = Reais(1250000);

  ASSERT_TRUE(Imprimir("347", boleto));

  std::vector<std::string> linhas(25, " ");
  linhas[3 - 1] = Linha({{1, kLocal}, {55, kVencimento}});
  linhas[8 - 1] = Linha({{1, "10/03/2005"}, {17, kDuplicata}, {32, "DM"}, {38, "NAO"}});
  linhas[10 - 1] = Linha({{51, "  1.250.000,00"}});
  linhas[12 - 1] = Linha({{1, "NAO RECEBER APOS 30 DIAS"}});
  for (int n = 13; n <= 17; ++n) linhas[n - 1] = kBranco;
  linhas[20 - 1] = Linha({{2, kPagador}});
  linhas[21 - 1] = Linha({{2, kEndereco}});
  std::string esperado = "\r" + std::string(kPreparoSlip);
  for (const std::string& linha : linhas) esperado += linha + "\r\n";
  esperado += "\f";

  EXPECT_EQ(teste::BytesLegiveis(spooler.jobs.at(0).bytes), teste::BytesLegiveis(esperado));
  // Set-up, then one write per line, then the form feed.
  EXPECT_EQ(spooler.jobs.at(0).write_counts.size(), 1u + 3u + 25u + 1u);
  // The settings keep the folded instruction.
  EXPECT_EQ(config.Instrucoes[0], "NAO RECEBER APOS 30 DIAS" + std::string(18, ' '));
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(RendererTest, EveryBankPrintsTwentyFiveLinesAndAFormFeed) {
  for (const LayoutBanco& layout : LayoutsBancos()) {
    SCOPED_TRACE(std::string(layout.Codigo));
    spooler.jobs.at(0).bytes.clear();

    ASSERT_TRUE(Imprimir(layout.Codigo));

    const std::vector<SlipImpresso> slips = Slips();
    ASSERT_EQ(slips.size(), 1u);
    const SlipImpresso& slip = slips[0];
    EXPECT_EQ(slip.preparo, kPreparoSlip);
    EXPECT_TRUE(slip.fim_de_linha_em_todas);
    EXPECT_TRUE(slip.avanco_de_pagina);
    ASSERT_EQ(slip.linhas.size(), 25u);
    for (int n = 1; n <= 25; ++n) {
      const bool com_dados = n == layout.LinhaVencimento || n == layout.LinhaDocumento ||
                             n == layout.LinhaValor || n == layout.LinhaCliente ||
                             n == layout.LinhaEndereco || (n >= 12 && n <= 17);
      if (com_dados) {
        EXPECT_EQ(slip.linhas[n - 1].size(), 80u) << "line " << n;
      } else {
        EXPECT_EQ(slip.linhas[n - 1], " ") << "line " << n;
      }
    }
  }
  EXPECT_TRUE(ui.errors.empty());
}

// ---- Interest note ----

struct CasoJuros {
  const char* nome;
  std::vector<int> preenchidas;  // instructions that hold text
  Moeda valor;
  Moeda taxa_juros;
  int linha_da_nota;  // 0: no note on the slip
  std::string juros;
};
void PrintTo(const CasoJuros& caso, std::ostream* os) {
  *os << caso.nome;
}

class NotaDeJurosTest : public RendererTest, public ::testing::WithParamInterface<CasoJuros> {};

TEST_P(NotaDeJurosTest, OnlyTheFirstBlankInstructionLineIsConsidered) {
  const CasoJuros& caso = GetParam();
  for (int k : caso.preenchidas) config.Instrucoes[static_cast<size_t>(k)] = Instrucao(k);
  config.TaxaJuros = caso.taxa_juros;
  Boleto boleto;
  boleto.valor = caso.valor;
  boleto.bancario = false;

  ASSERT_TRUE(Imprimir("347", boleto));

  const std::vector<std::string> linhas = Linhas();
  ASSERT_EQ(linhas.size(), 25u);
  for (int n = 12; n <= 17; ++n) {
    const int k = n - 12;
    std::string esperada = kBranco;
    if (n == caso.linha_da_nota) {
      esperada = Linha({{1, Nota(caso.juros)}});
    } else if (std::find(caso.preenchidas.begin(), caso.preenchidas.end(), k) !=
               caso.preenchidas.end()) {
      esperada = Linha({{1, Instrucao(k)}});
    }
    EXPECT_EQ(linhas[n - 1], esperada) << "line " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, NotaDeJurosTest,
    ::testing::Values(
        CasoJuros{"AllInstructionsFilled", {0, 1, 2, 3, 4, 5}, Reais(1250), Reais(1), 0, ""},
        CasoJuros{"RateZero", {}, Reais(1250), Reais(0), 0, ""},
        // 0.50 x 1 / 100 = 0.005: below a cent, and later blank lines get no note.
        CasoJuros{"FirstBlankLineBelowACent", {}, Reais(0, 50), Reais(1), 0, ""},
        CasoJuros{"JustBelowACent", {}, Reais(0, 99), Reais(1), 0, ""},
        CasoJuros{"ExactlyACent", {}, Reais(1), Reais(1), 12, "R$ 0,01"},
        // 1250 x 0.033 / 100 = 0.4125.
        CasoJuros{"FirstBlankAfterAFilledOne",
                  {0, 2},
                  Reais(1250),
                  Moeda::FromTenThousandths(330),
                  13,
                  "R$ 0,41"},
        // 1.50 x 1 / 100 = 0.015 exactly: a tie, rounded away from zero.
        CasoJuros{"TieRoundsAwayFromZero", {}, Reais(1, 50), Reais(1), 12, "R$ 0,02"},
        CasoJuros{"LastLineOnly", {0, 1, 2, 3, 4}, Reais(5000), Reais(25), 17, "R$ 1.250,00"}),
    [](const ::testing::TestParamInfo<CasoJuros>& info) { return info.param.nome; });

// ---- Fee ----

struct CasoTaxa {
  const char* nome;
  Moeda valor;
  Moeda limite;
  bool bancario;
  bool com_taxa;
};
void PrintTo(const CasoTaxa& caso, std::ostream* os) {
  *os << caso.nome;
}

class TaxaTest : public RendererTest, public ::testing::WithParamInterface<CasoTaxa> {};

TEST_P(TaxaTest, FeeOnlyBelowTheLimitInBankCollection) {
  const CasoTaxa& caso = GetParam();
  config.Limite = caso.limite;
  config.Taxa = Reais(2, 50);
  Boleto boleto;
  boleto.valor = caso.valor;
  boleto.bancario = caso.bancario;

  ASSERT_TRUE(Imprimir("347", boleto));

  const std::vector<std::string> linhas = Linhas();
  ASSERT_EQ(linhas.size(), 25u);
  for (int n = 12; n <= 17; ++n) {
    const bool taxa_aqui = caso.com_taxa && n == 16;
    EXPECT_EQ(linhas[n - 1], taxa_aqui ? Linha({{51, "          2,50"}}) : kBranco) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, TaxaTest,
    ::testing::Values(CasoTaxa{"BelowTheLimit", Reais(50), Reais(100), true, true},
                      CasoTaxa{"EqualToTheLimit", Reais(100), Reais(100), true, false},
                      CasoTaxa{"AboveTheLimit", Reais(100, 1), Reais(100), true, false},
                      CasoTaxa{"NotBankCollection", Reais(50), Reais(100), false, false},
                      CasoTaxa{"DefaultLimitZero", Reais(50), Reais(0), true, false}),
    [](const ::testing::TestParamInfo<CasoTaxa>& info) { return info.param.nome; });

TEST_F(RendererTest, FeeStandsOnEachBanksFeeLineUnderTheAmount) {
  config.Limite = Reais(100);
  config.Taxa = Reais(2, 50);
  Boleto boleto;
  boleto.valor = Reais(50);
  for (const LayoutBanco& layout : LayoutsBancos()) {
    SCOPED_TRACE(std::string(layout.Codigo));
    spooler.jobs.at(0).bytes.clear();

    ASSERT_TRUE(Imprimir(layout.Codigo, boleto));

    const std::vector<std::string> linhas = Linhas();
    ASSERT_EQ(linhas.size(), 25u);
    for (int n = 12; n <= 17; ++n) {
      EXPECT_EQ(linhas[n - 1],
                n == layout.LinhaTaxa ? Linha({{layout.ColunaTaxa, "          2,50"}}) : kBranco)
          << "line " << n;
    }
  }
}

TEST_F(RendererTest, FeeOverwritesTheNoteFromItsColumnOn) {
  PreencherInstrucoes({0, 1, 2, 3});
  config.TaxaJuros = Reais(25);
  config.Limite = Reais(10000);
  config.Taxa = Reais(2, 50);
  Boleto boleto;
  boleto.valor = Reais(5000);  // 5000 x 25 / 100 = 1250 a day

  ASSERT_TRUE(Imprimir("347", boleto));

  const std::string nota = Nota("R$ 1.250,00");
  ASSERT_EQ(nota.size(), 53u);  // reaches past the fee column 51
  EXPECT_EQ(Linhas().at(16 - 1), Linha({{1, nota}, {51, "          2,50"}}));
  EXPECT_EQ(Linhas().at(17 - 1), kBranco);
}

// ---- Amounts that do not fit their field ----

TEST_F(RendererTest, LargestAmountThatFitsIsPrintedWhole) {
  Boleto boleto;
  boleto.valor = Reais(999999999, 99);
  ASSERT_TRUE(Imprimir("347", boleto));
  EXPECT_EQ(Linhas().at(10 - 1), Linha({{51, "999.999.999,99"}}));
}

struct CasoEstouro {
  const char* nome;
  Moeda valor;
  Moeda taxa;
  size_t linhas_enviadas;
  std::string texto;
};
void PrintTo(const CasoEstouro& caso, std::ostream* os) {
  *os << caso.nome;
}

class ValorQueNaoCabeTest : public RendererTest,
                            public ::testing::WithParamInterface<CasoEstouro> {};

// Cutting the leading digits off would print a wrong amount: the slip fails
// instead, and still ends with its form feed.
TEST_P(ValorQueNaoCabeTest, FailsTheSlipInsteadOfCuttingTheAmount) {
  const CasoEstouro& caso = GetParam();
  config.Limite = Moeda::FromUnits(2000000000);
  config.Taxa = caso.taxa;
  Boleto boleto;
  boleto.valor = caso.valor;

  EXPECT_FALSE(Imprimir("347", boleto));

  const std::vector<SlipImpresso> slips = Slips();
  ASSERT_EQ(slips.size(), 1u);
  EXPECT_EQ(slips[0].linhas.size(), caso.linhas_enviadas);
  EXPECT_TRUE(slips[0].avanco_de_pagina);
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], "Ocorreu o erro 6 - O valor " + caso.texto +
                              " não cabe no campo de 14 colunas do bloqueto!\r\n"
                              "(ImprimeBloqueto.pImprimir)");
  EXPECT_EQ(spooler.jobs.at(0).bytes.find(caso.texto.substr(caso.texto.size() - 14)),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, ValorQueNaoCabeTest,
    ::testing::Values(CasoEstouro{"Amount", Reais(1000000000), Reais(2, 50), 9, "1.000.000.000,00"},
                      CasoEstouro{"NegativeAmount", Moeda::FromTenThousandths(-9999999999900),
                                  Reais(2, 50), 9, "-999.999.999,99"},
                      CasoEstouro{"Fee", Reais(50), Reais(1234567890, 12), 15, "1.234.567.890,12"}),
    [](const ::testing::TestParamInfo<CasoEstouro>& info) { return info.param.nome; });

// ---- A slip that fails part-way ----

TEST_F(RendererTest, FailedSlipStillFeedsThePaperSoTheNextOneKeepsToItsForm) {
  cliente["Nome"] = kNulo;
  EXPECT_FALSE(Imprimir("347"));
  cliente["Nome"] = std::string("Maria");
  EXPECT_TRUE(Imprimir("347"));

  const std::vector<SlipImpresso> slips = Slips();
  ASSERT_EQ(slips.size(), 2u);
  // The first slip stopped before its payer line (20) and fed the paper.
  EXPECT_EQ(slips[0].linhas.size(), 19u);
  EXPECT_TRUE(slips[0].avanco_de_pagina);
  EXPECT_EQ(slips[1].preparo, kPreparoSlip);
  EXPECT_EQ(slips[1].linhas.size(), 25u);
  EXPECT_EQ(slips[1].linhas.at(20 - 1), Linha({{2, "MARIA (123.456.789-01)"}}));
  EXPECT_TRUE(slips[1].avanco_de_pagina);

  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0].rfind("Ocorreu o erro 94 - ", 0), 0u) << ui.errors[0];
  EXPECT_NE(ui.errors[0].find("\r\n(ImprimeBloqueto.pImprimir)"), std::string::npos);
  ASSERT_EQ(files.files.size(), 1u);
  EXPECT_NE(files.files.begin()->second.find("banslip347:ImprimeBloqueto.pImprimir"),
            std::string::npos);
}

// ---- Placement on the line ----

struct CasoColocacao {
  const char* nome;
  std::string local;
  std::string duplicata;
  int linha;
  std::string esperada;
};
void PrintTo(const CasoColocacao& caso, std::ostream* os) {
  *os << caso.nome;
}

class ColocacaoTest : public RendererTest, public ::testing::WithParamInterface<CasoColocacao> {};

TEST_P(ColocacaoTest, LaterFieldsOverwriteAndColumn80CutsOff) {
  Boleto boleto;
  boleto.local = GetParam().local;
  boleto.duplicata = GetParam().duplicata;
  ASSERT_TRUE(Imprimir("347", boleto));
  EXPECT_EQ(Linhas().at(static_cast<size_t>(GetParam().linha) - 1), GetParam().esperada);
}

const std::string kLocalLongo =
    "CAIXA POSTAL 1234, AGENCIA CENTRO, PRACA DA MATRIZ 1, ATE O DIA 30";
const std::string kDuplicataLonga = "NF 4711 SERIE 2 PARCELA 12 DE 12";

INSTANTIATE_TEST_SUITE_P(
    Casos, ColocacaoTest,
    ::testing::Values(
        // The due date replaces columns 55 to 64; what follows it stays.
        CasoColocacao{"PaymentPlaceUnderTheDueDate", kLocalLongo, kDuplicata, 3,
                      Linha({{1, kLocalLongo}, {55, kVencimento}})},
        CasoColocacao{"PaymentPlaceCutAtColumn80", std::string(100, 'X'), kDuplicata, 3,
                      std::string(54, 'X') + kVencimento + std::string(16, 'X')},
        // "DM" and "NAO" replace their columns; the rest of the number stays.
        CasoColocacao{"BillNumberUnderDmAndNao", kLocal, kDuplicataLonga, 8,
                      Linha({{1, "10/03/2005"}, {17, kDuplicataLonga}, {32, "DM"}, {38, "NAO"}})},
        // Accented characters take one column each.
        CasoColocacao{"AccentedTextKeepsTheColumns", "Praça João Pessoa", kDuplicata, 3,
                      Linha({{1, "PRACA JOAO PESSOA"}, {55, kVencimento}})},
        // Line breaks, form feeds and printer commands in the data print as blanks.
        CasoColocacao{"ControlCharactersInTheBillNumber", kLocal,
                      "12\r\n34\f5\x1b"
                      "E",
                      8, Linha({{1, "10/03/2005"}, {17, "12  34 5 E"}, {32, "DM"}, {38, "NAO"}})},
        CasoColocacao{"ControlCharactersInThePaymentPlace",
                      "NA\tLOJA\u0085\x7f"
                      "1",
                      kDuplicata, 3, Linha({{1, "NA LOJA  1"}, {55, kVencimento}})}),
    [](const ::testing::TestParamInfo<CasoColocacao>& info) { return info.param.nome; });

TEST_F(RendererTest, ControlCharactersInCustomerDataKeepTheSlipOnItsForm) {
  cliente["Nome"] = std::string("Maria\nda Silva\f");
  cliente["Cidade"] = std::string("Sao\r\nPaulo");
  config.Instrucoes[0] = "Protestar\x0f apos 5 dias" + std::string(18, ' ');  // 42 characters

  ASSERT_TRUE(Imprimir("347"));

  const std::vector<SlipImpresso> slips = Slips();
  ASSERT_EQ(slips.size(), 1u);
  ASSERT_EQ(slips[0].linhas.size(), 25u);
  EXPECT_EQ(slips[0].linhas.at(12 - 1), Linha({{1, "PROTESTAR  APOS 5 DIAS"}}));
  EXPECT_EQ(slips[0].linhas.at(20 - 1), Linha({{2, "MARIA DA SILVA  (123.456.789-01)"}}));
  EXPECT_EQ(slips[0].linhas.at(21 - 1),
            Linha({{2, "RUA DAS FLORES, 123/APTO 4 - SAO  PAULO - 01234-567"}}));
  EXPECT_TRUE(slips[0].avanco_de_pagina);
}

// ---- Payer and address ----

struct CasoPagador {
  const char* nome;
  Value cnpj;
  Value cic;
  std::string esperado;
};
void PrintTo(const CasoPagador& caso, std::ostream* os) {
  *os << caso.nome;
}

class PagadorTest : public RendererTest, public ::testing::WithParamInterface<CasoPagador> {};

TEST_P(PagadorTest, CnpjIsPreferredToCic) {
  cliente["CNPJ"] = GetParam().cnpj;
  cliente["CIC"] = GetParam().cic;
  ASSERT_TRUE(Imprimir("347"));
  EXPECT_EQ(Linhas().at(20 - 1), Linha({{2, GetParam().esperado}}));
}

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
  std::string esperado;  // from column 2 of line 21
};
void PrintTo(const CasoEndereco& caso, std::ostream* os) {
  *os << caso.nome;
}

class EnderecoTest : public RendererTest, public ::testing::WithParamInterface<CasoEndereco> {};

TEST_P(EnderecoTest, JoinsStreetCityAndCep) {
  cliente["Endereco_Logradouro"] = GetParam().logradouro;
  cliente["Cidade"] = GetParam().cidade;
  cliente["CEP"] = GetParam().cep;
  ASSERT_TRUE(Imprimir("347"));
  EXPECT_EQ(Linhas().at(21 - 1), Linha({{2, GetParam().esperado}}));
  EXPECT_TRUE(ui.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Casos, EnderecoTest,
    ::testing::Values(
        CasoEndereco{"Full", std::string("Rua das Flores"), std::string("São Paulo  "),
                     std::string("01234-567 "), kEndereco},
        CasoEndereco{"NoStreet", kNulo, std::string("São Paulo"), std::string("01234-567"),
                     " - SAO PAULO - 01234-567"},
        CasoEndereco{"EmptyStreet", std::string(""), std::string("São Paulo"),
                     std::string("01234-567"), " - SAO PAULO - 01234-567"},
        CasoEndereco{"OnlyCep", kNulo, kNulo, std::string("01234567"), " - 01234567"},
        CasoEndereco{"StreetOnly", std::string("Rua das Flores"), kNulo, std::string(""),
                     "RUA DAS FLORES, 123/APTO 4"},
        CasoEndereco{"Nothing", kNulo, std::string(""), kNulo, ""},
        CasoEndereco{"CutAtColumn80", std::string("Avenida Presidente Juscelino Kubitschek"),
                     std::string("Sao Jose dos Campos"), std::string("12345-678"),
                     "AVENIDA PRESIDENTE JUSCELINO KUBITSCHEK, 123/APTO 4 - SAO JOSE DOS CAMPOS - "
                     "12345-678"}),
    [](const ::testing::TestParamInfo<CasoEndereco>& info) { return info.param.nome; });

TEST_F(RendererTest, AddressThatCannotBeJoinedIsReportedAndTheSlipGoesOn) {
  cliente.erase("Endereco_Numero");

  EXPECT_TRUE(Imprimir("347"));

  EXPECT_EQ(Linhas().size(), 25u);
  EXPECT_EQ(Linhas().at(21 - 1), Linha({{2, " - SAO PAULO - 01234-567"}}));
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_NE(ui.errors[0].find("(Rotinas_All.Func_Get_Endereco_Formatado)"), std::string::npos);
}

// ---- What differs between the banks ----

struct CasoBanco {
  const char* codigo;
  int linha;
  std::string esperada;
};
void PrintTo(const CasoBanco& caso, std::ostream* os) {
  *os << caso.codigo << " line " << caso.linha;
}

class DiferencasEntreBancosTest : public RendererTest,
                                  public ::testing::WithParamInterface<CasoBanco> {};

TEST_P(DiferencasEntreBancosTest, PrintsTheLineOnTheBanksForm) {
  ASSERT_TRUE(Imprimir(GetParam().codigo));
  EXPECT_EQ(Linhas().at(static_cast<size_t>(GetParam().linha) - 1), GetParam().esperada);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, DiferencasEntreBancosTest,
    ::testing::Values(
        // No payment place, whatever the job passes.
        CasoBanco{"356", 2, Linha({{54, kVencimento}})},
        CasoBanco{"748", 3, Linha({{55, kVencimento}})},
        CasoBanco{"641", 2, Linha({{54, kVencimento}})},
        CasoBanco{"104", 2, Linha({{1, kLocal}, {54, kVencimento}})},
        CasoBanco{"041", 3, Linha({{1, kLocal}, {59, kVencimento}})},
        // No "DM" in 356, no "nao" in 008; two-digit years from 748 on.
        CasoBanco{"356", 6, Linha({{1, "10/03/05"}, {13, kDuplicata}, {36, "NAO"}})},
        CasoBanco{"008", 7, Linha({{1, "10/03/2005"}, {13, kDuplicata}, {30, "DM"}})},
        CasoBanco{"104", 6, Linha({{1, "10/03/2005"}, {13, kDuplicata}, {26, "DM"}, {31, "NAO"}})},
        CasoBanco{"748", 7, Linha({{1, "10/03/05"}, {13, kDuplicata}, {30, "DM"}, {37, "NAO"}})},
        CasoBanco{"001", 7, Linha({{1, "10/03/05"}, {13, kDuplicata}, {31, "DM"}, {36, "NAO"}})},
        CasoBanco{"041", 7, Linha({{1, "10/03/2005"}, {14, kDuplicata}, {33, "DM"}, {37, "NAO"}})},
        // Fixed texts on the amount line of 041 only.
        CasoBanco{"041", 9, Linha({{14, "CR"}, {20, "R$"}, {55, kValor}})},
        CasoBanco{"237", 8, Linha({{50, kValor}})},
        // 409 starts three columns further right.
        CasoBanco{"409", 3, Linha({{4, kLocal}, {57, kVencimento}})},
        CasoBanco{"409", 8, Linha({{4, "10/03/05"}, {16, kDuplicata}, {34, "DM"}, {40, "NAO"}})},
        CasoBanco{"409", 10, Linha({{53, kValor}})}, CasoBanco{"409", 20, " "},
        CasoBanco{"409", 21, Linha({{7, kPagador}})}, CasoBanco{"409", 22, Linha({{7, kEndereco}})},
        // 347 prints payer and address one line higher.
        CasoBanco{"347", 20, Linha({{2, kPagador}})}, CasoBanco{"347", 21, Linha({{2, kEndereco}})},
        CasoBanco{"347", 22, " "}, CasoBanco{"641", 21, Linha({{4, kPagador}})},
        CasoBanco{"641", 22, Linha({{4, kEndereco}})}),
    [](const ::testing::TestParamInfo<CasoBanco>& info) {
      return std::string("Bank") + info.param.codigo + "Line" + std::to_string(info.param.linha);
    });

}  // namespace
}  // namespace banslip
