// The slip laid out on each bank's form (a value in, 25 lines out), the money
// boxes, and the lines sent through the printer channel.
#include "slip/renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printer/m_printer.h"
#include "slip/bloqueto.h"
#include "slip/layout_banco.h"
#include "tests/fakes/fake_spooler.h"
#include "tests/slip/slip_stream.h"
#include "values/failure.h"

namespace banslip {
namespace {

using testing::kPreparoSlip;
using testing::Linha;
using testing::SepararSlips;
using testing::SlipImpresso;

const std::string kBranco(80, ' ');

const std::string kLocal = "Pagavel em qualquer banco ate o vencimento";
const std::string kVencimento = "10/04/2005";
const std::string kDuplicata = "000123/1";
// Already 14 columns wide, six blanks and eight characters, as MoneyField returns it. The layout
// places the text as given, so the padding is what lines up the decimals.
const std::string kValor = "      1.250,00";
const std::string kCliente = "JOSE DA CONCEICAO (123.456.789-01)";
const std::string kEndereco = "RUA DAS FLORES, 123/APTO 4 - SAO PAULO - 01234-567";

// A slip as the job gathers it for bank 347 (document date with four digits).
Bloqueto Exemplo() {
  Bloqueto b;
  b.local_pagamento = kLocal;
  b.vencimento = kVencimento;
  b.data_documento = "10/03/2005";
  b.duplicata = kDuplicata;
  b.valor = kValor;
  // Each instruction is padded to 42 columns, including the first: 24 characters of text plus 18
  // blanks. The fee is left unset here, so tests that want one set b.taxa themselves.
  b.instrucoes.fill(std::string(42, ' '));
  b.instrucoes[0] = "NAO RECEBER APOS 30 DIAS" + std::string(18, ' ');
  b.cliente = kCliente;
  b.endereco = kEndereco;
  return b;
}

LinhasDoBloqueto Dispor(std::string_view codigo, const Bloqueto& b = Exemplo()) {
  // The result of LayoutDoBanco is dereferenced unchecked, so codigo must be a bank that has a
  // layout.
  return LayOutBloqueto(*LayoutDoBanco(codigo), b);
}

TEST(LayOutBloquetoTest, WholeSlipLineByLine) {
  // Starts with 25 unused lines of one space each, then fills in those that bank 347 prints.
  // Indexes are written as the printed line number minus one, so they can be checked against the
  // form.
  std::vector<std::string> esperadas(25, " ");
  esperadas[3 - 1] = Linha({{1, kLocal}, {55, kVencimento}});
  esperadas[8 - 1] = Linha({{1, "10/03/2005"}, {17, kDuplicata}, {32, "DM"}, {38, "nao"}});
  esperadas[10 - 1] = Linha({{51, kValor}});
  esperadas[12 - 1] = Linha({{1, "NAO RECEBER APOS 30 DIAS"}});
  for (int n = 13; n <= 17; ++n) esperadas[n - 1] = kBranco;
  esperadas[20 - 1] = Linha({{2, kCliente}});
  esperadas[21 - 1] = Linha({{2, kEndereco}});

  const LinhasDoBloqueto linhas = Dispor("347");
  // Copied into a vector so that both sides have the same type for the comparison.
  EXPECT_EQ(std::vector<std::string>(linhas.begin(), linhas.end()), esperadas);
}

TEST(LayOutBloquetoTest, EveryBankFillsItsDataLinesAndLeavesTheOthersBlank) {
  for (const LayoutBanco& layout : LayoutsBancos()) {
    SCOPED_TRACE(std::string(layout.Codigo));
    const LinhasDoBloqueto linhas = LayOutBloqueto(layout, Exemplo());
    for (int n = 1; n <= 25; ++n) {
      const bool com_dados = n == layout.LinhaVencimento || n == layout.LinhaDocumento ||
                             n == layout.LinhaValor || n == layout.LinhaCliente ||
                             n == layout.LinhaEndereco || (n >= 12 && n <= 17);
      // size() counts bytes, which equals columns here because the sample slip is plain ASCII.
      // With accented text a line of 80 columns would be longer than 80 bytes.
      EXPECT_EQ(linhas[n - 1].size(), com_dados ? 80u : 1u) << "line " << n;
    }
  }
}

// ---- Placement on the line ----

const std::string kLocalLongo =
    "CAIXA POSTAL 1234, AGENCIA CENTRO, PRACA DA MATRIZ 1, ATE O DIA 30";
// 32 characters from column 17 reach column 48, across both fixed texts. "DM" at 32 replaces the
// blank and the P of PARCELA, and "nao" at 38 replaces "LA" and a blank, leaving "NF 4711 SERIE
// 2DMARCEnao12 DE 12".
const std::string kDuplicataLonga = "NF 4711 SERIE 2 PARCELA 12 DE 12";
// 53 characters, so it runs past the 42 of a normal instruction and into the fee's columns, which
// start at 51 on bank 347.
const std::string kNota = "APOS VENCIMENTO COBRAR R$ 1.250,00 POR DIA DE ATRASO.";

struct CasoColocacao {
  const char* nome;
  const char* codigo;
  // A plain function pointer: the lambdas in the table convert to it as long as they capture
  // nothing, so they may use constants of this namespace but no local variables.
  void (*preparar)(Bloqueto&);
  int linha;
  std::string esperada;
};
// GoogleTest finds this overload through the namespace of the type, so it has to stay beside the
// struct. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const CasoColocacao& caso, std::ostream* os) {
  *os << caso.nome;
}

class ColocacaoTest : public ::testing::TestWithParam<CasoColocacao> {};

TEST_P(ColocacaoTest, PlacesTheLine) {
  Bloqueto b = Exemplo();
  GetParam().preparar(b);
  // A linha of 0 would wrap round to a huge index, which at() rejects with an exception instead of
  // reading outside the lines.
  EXPECT_EQ(Dispor(GetParam().codigo, b).at(static_cast<size_t>(GetParam().linha) - 1),
            GetParam().esperada);
}

// The last argument names each test after its nome, as in
// Casos/ColocacaoTest.PlacesTheLine/NoDm356, so names must be unique and made of letters and
// digits. Pieces given to Linha overwrite earlier ones, so their order states which text wins.
// Linha counts bytes, so the accented case joins its 17 columns of text to 63 columns built apart,
// where column 38 becomes 17 + 38 = 55.
INSTANTIATE_TEST_SUITE_P(
    Casos, ColocacaoTest,
    ::testing::Values(
        // The due date replaces columns 55 to 64; what follows it stays.
        CasoColocacao{"PaymentPlaceUnderTheDueDate", "347",
                      [](Bloqueto& b) { b.local_pagamento = kLocalLongo; }, 3,
                      Linha({{1, kLocalLongo}, {55, kVencimento}})},
        CasoColocacao{"PaymentPlaceCutAtColumn80", "347",
                      [](Bloqueto& b) { b.local_pagamento = std::string(100, 'X'); }, 3,
                      std::string(54, 'X') + kVencimento + std::string(16, 'X')},
        // "DM" and "nao" replace their columns; the rest of the number stays.
        CasoColocacao{"BillNumberUnderDmAndNao", "347",
                      [](Bloqueto& b) { b.duplicata = kDuplicataLonga; }, 8,
                      Linha({{1, "10/03/2005"}, {17, kDuplicataLonga}, {32, "DM"}, {38, "nao"}})},
        // Accented characters take one column each.
        CasoColocacao{"AccentedTextKeepsTheColumns", "347",
                      [](Bloqueto& b) { b.local_pagamento = "Praça João Pessoa"; }, 3,
                      "Praça João Pessoa" + Linha({{38, kVencimento}}).substr(0, 63)},
        // Line breaks, form feeds and printer commands in the data print as blanks.
        CasoColocacao{"ControlCharactersInTheBillNumber", "347",
                      [](Bloqueto& b) {
                        // The literal is split because E is a hexadecimal digit and would
                        // otherwise be read as part of the \x1b escape. CR and LF give one blank
                        // each, hence the two blanks between 12 and 34.
                        b.duplicata =
                            "12\r\n34\f5\x1b"
                            "E";
                      },
                      8, Linha({{1, "10/03/2005"}, {17, "12  34 5 E"}, {32, "DM"}, {38, "nao"}})},
        CasoColocacao{"ControlCharactersInThePaymentPlace", "347",
                      [](Bloqueto& b) {
                        // Split so that the 1 is not taken into the \x7f escape. U+0085 is one
                        // character though UTF-8 stores it in two bytes, so it and the delete
                        // character leave two blanks, not three.
                        b.local_pagamento =
                            "NA\tLOJA\u0085\x7f"
                            "1";
                      },
                      3, Linha({{1, "NA LOJA  1"}, {55, kVencimento}})},
        CasoColocacao{"ControlCharactersInCustomerData", "347",
                      [](Bloqueto& b) { b.cliente = "MARIA\nDA SILVA\f"; }, 20,
                      Linha({{2, "MARIA DA SILVA "}})},
        CasoColocacao{"ControlCharactersInAnInstruction", "347",
                      [](Bloqueto& b) {
                        // One of the two blanks expected after PROTESTAR replaces the control
                        // character; the other is the space that was already there.
                        b.instrucoes[0] = "PROTESTAR\x0f APOS 5 DIAS" + std::string(18, ' ');
                      },
                      12, Linha({{1, "PROTESTAR  APOS 5 DIAS"}})},
        CasoColocacao{"AddressCutAtColumn80", "347",
                      [](Bloqueto& b) { b.endereco = std::string(85, 'E'); }, 21,
                      " " + std::string(79, 'E')},
        // The fee goes over whatever the instruction (or the note) left in its columns.
        CasoColocacao{"FeeOverwritesTheNoteFromItsColumnOn", "347",
                      [](Bloqueto& b) {
                        b.instrucoes[4] = kNota;
                        // The ten leading blanks of the fee count as text. Written from column 51,
                        // they wipe the final "SO." of the note, so the line reads "ATRA" up to
                        // column 50 and then the fee.
                        b.taxa = "          2,50";
                      },
                      16, Linha({{1, kNota}, {51, "          2,50"}})},
        CasoColocacao{"NoFeeLeavesTheNote", "347", [](Bloqueto& b) { b.instrucoes[4] = kNota; }, 16,
                      Linha({{1, kNota}})},
        // Banks without a payment place print none, whatever the job passes.
        CasoColocacao{"NoPaymentPlace356", "356", [](Bloqueto&) {}, 2, Linha({{54, kVencimento}})},
        CasoColocacao{"NoPaymentPlace748", "748", [](Bloqueto&) {}, 3, Linha({{55, kVencimento}})},
        CasoColocacao{"NoPaymentPlace641", "641", [](Bloqueto&) {}, 2, Linha({{54, kVencimento}})},
        CasoColocacao{"PaymentPlace104", "104", [](Bloqueto&) {}, 2,
                      Linha({{1, kLocal}, {54, kVencimento}})},
        CasoColocacao{"PaymentPlace041", "041", [](Bloqueto&) {}, 3,
                      Linha({{1, kLocal}, {59, kVencimento}})},
        // No "DM" in 356, no "nao" in 008.
        CasoColocacao{"NoDm356", "356", [](Bloqueto& b) { b.data_documento = "10/03/05"; }, 6,
                      Linha({{1, "10/03/05"}, {13, kDuplicata}, {36, "nao"}})},
        CasoColocacao{"NoNao008", "008", [](Bloqueto&) {}, 7,
                      Linha({{1, "10/03/2005"}, {13, kDuplicata}, {30, "DM"}})},
        CasoColocacao{"Document104", "104", [](Bloqueto&) {}, 6,
                      Linha({{1, "10/03/2005"}, {13, kDuplicata}, {26, "DM"}, {31, "nao"}})},
        CasoColocacao{"Document041", "041", [](Bloqueto&) {}, 7,
                      Linha({{1, "10/03/2005"}, {14, kDuplicata}, {33, "DM"}, {37, "nao"}})},
        // Fixed texts on the amount line of 041 only.
        CasoColocacao{"AmountLine041", "041", [](Bloqueto&) {}, 9,
                      Linha({{14, "CR"}, {20, "R$"}, {55, kValor}})},
        CasoColocacao{"AmountLine237", "237", [](Bloqueto&) {}, 8, Linha({{50, kValor}})},
        // 409 starts three columns further right.
        CasoColocacao{"DueDateLine409", "409", [](Bloqueto&) {}, 3,
                      Linha({{4, kLocal}, {57, kVencimento}})},
        CasoColocacao{"DocumentLine409", "409", [](Bloqueto& b) { b.data_documento = "10/03/05"; },
                      8, Linha({{4, "10/03/05"}, {16, kDuplicata}, {34, "DM"}, {40, "nao"}})},
        CasoColocacao{"AmountLine409", "409", [](Bloqueto&) {}, 10, Linha({{53, kValor}})},
        CasoColocacao{"Line20Blank409", "409", [](Bloqueto&) {}, 20, " "},
        CasoColocacao{"Payer409", "409", [](Bloqueto&) {}, 21, Linha({{7, kCliente}})},
        CasoColocacao{"Address409", "409", [](Bloqueto&) {}, 22, Linha({{7, kEndereco}})},
        // 347 prints payer and address one line higher.
        CasoColocacao{"Line22Blank347", "347", [](Bloqueto&) {}, 22, " "},
        CasoColocacao{"Payer641", "641", [](Bloqueto&) {}, 21, Linha({{4, kCliente}})},
        CasoColocacao{"Address641", "641", [](Bloqueto&) {}, 22, Linha({{4, kEndereco}})}),
    [](const ::testing::TestParamInfo<CasoColocacao>& info) { return info.param.nome; });

TEST(LayOutBloquetoTest, FeeStandsOnEachBanksFeeLineUnderTheAmount) {
  Bloqueto b = Exemplo();
  // Clears the sample instruction, so that the fee is the one text left in the block and any other
  // line there must be blank.
  b.instrucoes[0] = std::string(42, ' ');
  b.taxa = "          2,50";
  for (const LayoutBanco& layout : LayoutsBancos()) {
    SCOPED_TRACE(std::string(layout.Codigo));
    const LinhasDoBloqueto linhas = LayOutBloqueto(layout, b);
    for (int n = 12; n <= 17; ++n) {
      EXPECT_EQ(linhas[n - 1],
                n == layout.LinhaTaxa ? Linha({{layout.ColunaTaxa, "          2,50"}}) : kBranco)
          << "line " << n;
    }
  }
}

// ---- Money boxes ----

TEST(MoneyFieldTest, RightAlignedInFourteenColumnsOrAFailure) {
  const struct {
    Moeda valor;
    std::string campo;  // empty: does not fit
    std::string texto;  // of the failure
  } casos[] = {
      {Moeda::FromTenThousandths(0), "          0,00", ""},
      {Moeda::FromTenThousandths(25000), "          2,50", ""},
      {Moeda::FromUnits(1250000), "  1.250.000,00", ""},
      {Moeda::FromTenThousandths(9999999999900), "999.999.999,99", ""},
      // Cutting the leading digits off would print a wrong amount.
      {Moeda::FromUnits(1000000000), "", "1.000.000.000,00"},
      {Moeda::FromTenThousandths(-9999999999900), "", "-999.999.999,99"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.campo + caso.texto);
    if (!caso.campo.empty()) {
      EXPECT_EQ(MoneyField(caso.valor), caso.campo);
      continue;
    }
    try {
      MoneyField(caso.valor);
      // Reached only when MoneyField returns instead of throwing, which would let an amount too
      // wide for its box through.
      ADD_FAILURE() << "no failure";
    } catch (const Failure& falha) {
      EXPECT_EQ(falha.number, err::kOverflow);
      EXPECT_EQ(falha.description,
                "O valor " + caso.texto + " não cabe no campo de 14 colunas do bloqueto");
    }
  }
}

// ---- Sending ----

class PrintBloquetoTest : public ::testing::Test {
 protected:
  // Opening the printer already sends a lone carriage return, so the job's bytes start with it in
  // these tests. EXPECT is used because the ASSERT macros return from the function, which a
  // constructor does not allow.
  PrintBloquetoTest() { EXPECT_EQ(impressora.OpenPrinter("EPSON LX-300"), 1); }

  // Must be declared before the printer, which is built on it: members are constructed in this
  // order and destroyed in reverse.
  FakeSpooler spooler;
  MPrinter impressora{spooler};
};

TEST_F(PrintBloquetoTest, SetUpFoldedLinesAndFormFeed) {
  const LinhasDoBloqueto linhas = Dispor("347");
  PrintBloqueto(impressora, linhas);

  std::string esperado = std::string("\r").append(kPreparoSlip);
  for (const std::string& linha : linhas) {
    std::string dobrada = linha;
    // The printer channel sends letters in capitals, so the "nao" of the layout arrives as "NAO".
    // The cast is needed because toupper is undefined for negative char values.
    for (char& c : dobrada) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    esperado += dobrada + "\r\n";
  }
  esperado += "\f";
  // Both sides are made readable first, so a mismatch shows as lines of text with codes such as
  // <0C> and not as raw control bytes.
  EXPECT_EQ(testing::BytesLegiveis(spooler.jobs.at(0).bytes), testing::BytesLegiveis(esperado));
  // Set-up, then one write per line, then the form feed.
  EXPECT_EQ(spooler.jobs.at(0).write_counts.size(), 1u + 3u + 25u + 1u);
}

// A slip that stops above a box it could not fill still ends with its form
// feed, so the next one keeps to its form.
TEST_F(PrintBloquetoTest, LinesAboveAFailedBoxThenTheFormFeed) {
  const LinhasDoBloqueto linhas = Dispor("347");
  PrintBloqueto(impressora, std::span(linhas).first(19));
  PrintBloqueto(impressora, linhas);

  const std::vector<SlipImpresso> slips = SepararSlips(spooler.jobs.at(0).bytes);
  // An ASSERT, since the checks below index both slips.
  ASSERT_EQ(slips.size(), 2u);
  EXPECT_EQ(slips[0].preparo, kPreparoSlip);
  EXPECT_EQ(slips[0].linhas.size(), 19u);
  EXPECT_TRUE(slips[0].avanco_de_pagina);
  EXPECT_EQ(slips[1].preparo, kPreparoSlip);
  EXPECT_EQ(slips[1].linhas.size(), 25u);
  EXPECT_EQ(slips[1].linhas.at(20 - 1), Linha({{2, kCliente}}));
  EXPECT_TRUE(slips[1].avanco_de_pagina);
}

TEST_F(PrintBloquetoTest, FailureWhileSendingStillFeedsThePaper) {
  // Five lines bring the counter to 2147483647, the largest int, and counting the sixth overflows.
  impressora.vContadorLinhas = 2147483647 - 5;  // the sixth line cannot be counted
  try {
    PrintBloqueto(impressora, Dispor("347"));
    ADD_FAILURE() << "no failure";
  } catch (const Failure& falha) {
    // The error that stopped the sending is the one the caller receives, even though the paper is
    // fed before it gets there.
    EXPECT_EQ(falha.number, err::kOverflow);
  }
  const std::vector<SlipImpresso> slips = SepararSlips(spooler.jobs.at(0).bytes);
  ASSERT_EQ(slips.size(), 1u);
  // Six and not five: the text of the sixth line had reached the spooler before its count failed.
  EXPECT_EQ(slips[0].linhas.size(), 6u);
  EXPECT_TRUE(slips[0].avanco_de_pagina);
}

}  // namespace
}  // namespace banslip
