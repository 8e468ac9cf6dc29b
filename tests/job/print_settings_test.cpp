/*
 * Checks the two routines that fill the print settings. pLerConfiguracao reads the printer, the
 * instruction lines, the limit and the fee from a real settings file in a temporary folder;
 * pLerTaxaJuros takes the interest rate from a fake database. Both write into a ConfigImpressao
 * owned by the caller and throw a Failure for a value that does not convert, so the tests put old
 * values in first to see which are replaced. The fixtures turn a thrown Failure into its number,
 * with 0 for none.
 */
#include "job/print_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "posix/ini_profile_reader.h"
#include "tests/fakes/fake_database.h"
#include "tests/support/temp_folder.h"
#include "tests/support/utf16.h"
#include "values/failure.h"
#include "values/text.h"

namespace banslip {
namespace {

// Amounts in ten-thousandths: M(25000) is 2,50.
Moeda M(int64_t ten_thousandths) {
  return Moeda::FromTenThousandths(ten_thousandths);
}
std::string Blank() {
  return std::string(kLarguraInstrucao, ' ');
}

class LerConfiguracaoTest : public ::testing::Test {
 protected:
  // Writes the section "Imprime Bloqueto" with `keys` to the settings file.
  void WriteSettings(const std::string& keys) {
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the read. Its name is in lower case while Read asks for CFG.INI, so the reader has to
    // find it whatever the case.
    std::ofstream(folder_ + "/cfg.ini", std::ios::binary) << "[Imprime Bloqueto]\r\n" << keys;
  }

  // Reads the settings file, named as the upper-cased command line names it.
  void Read() { pLerConfiguracao(reader_, folder_ + "/CFG.INI", config_); }

  // Catches only Failure; any other exception still fails the test.
  int32_t FailureOfRead() {
    try {
      Read();
    } catch (const Failure& failure) {
      return failure.number;
    }
    return 0;
  }

  testing::TempFolder temp_;
  // A reference into temp_, which must therefore stay declared before it.
  const std::string& folder_ = temp_.path();
  IniProfileReader reader_{"/nonexistent"};
  ConfigImpressao config_;
};

TEST_F(LerConfiguracaoTest, NoSettingsFileGivesTheDefaults) {
  // Old values that the defaults must replace: a missing key resets its setting instead of leaving
  // it.
  config_.Impressora = "ANTIGA";
  config_.Instrucoes[2] = "antiga";
  config_.Limite = M(1);
  Read();
  EXPECT_EQ(config_.Impressora, "");
  for (const std::string& linha : config_.Instrucoes) EXPECT_EQ(linha, Blank());
  EXPECT_EQ(config_.Limite, M(0));
  EXPECT_EQ(config_.Taxa, M(0));
}

// One settings file as an editor may save it: UTF-8 with or without a
// byte-order mark, Windows-1252, UTF-16 with its mark in either byte order
// (Notepad's "Unicode"). Every one gives the settings the UTF-8 file gives,
// accents included.
TEST_F(LerConfiguracaoTest, EveryEncodingAnEditorSavesReadsAlike) {
  const std::string text =
      "[Imprime Bloqueto]\r\nNome=Matricial\r\nLinha0=Não receber após 30º dia\r\n"
      "Linha1=Protestar\r\nLimite=1.500,00\r\nTaxa=2,50\r\n";
  std::ofstream(folder_ + "/cfg.ini", std::ios::binary) << text;
  Read();
  // The reference for the other encodings. It is checked against fixed values first, since all
  // encodings could agree on a wrong result.
  const ConfigImpressao utf8 = config_;
  EXPECT_EQ(utf8.Impressora, "Matricial");
  // Compares the beginning only, leaving open what becomes of the "º" after the 30.
  EXPECT_EQ(utf8.Instrucoes[0].rfind("NAO RECEBER APOS 30", 0), 0u) << utf8.Instrucoes[0];
  EXPECT_EQ(utf8.Limite, M(15'000'000));
  for (const testing::SavedText& c : testing::AsEditorsSaveIt(text)) {
    SCOPED_TRACE(c.encoding);
    std::ofstream(folder_ + "/cfg.ini", std::ios::binary | std::ios::trunc) << c.bytes;
    // Reset, so that a read that finds nothing cannot pass on the values of the encoding before
    // it.
    config_ = ConfigImpressao{};
    Read();
    EXPECT_EQ(config_.Impressora, utf8.Impressora);
    EXPECT_EQ(config_.Instrucoes, utf8.Instrucoes);
    EXPECT_EQ(config_.Limite, utf8.Limite);
    EXPECT_EQ(config_.Taxa, utf8.Taxa);
  }
}

TEST_F(LerConfiguracaoTest, ReadsEveryKey) {
  // Eight characters longer than the 42 that are kept of a printer's name.
  const std::string nome50 = "IMPRESSORA MATRICIAL DO SETOR DE COBRANCA NUMERO 1";
  ASSERT_EQ(nome50.size(), 50u);
  WriteSettings("Nome=" + nome50 + "\r\n" +
                "Linha0=Não receber após o vencimento\r\n"
                "Linha1=" +
                std::string(45, 'x') +
                "\r\n"
                "Linha2=Linha dois\r\n"
                "Linha4=Linha quatro\r\n"
                "Linha5=Linha cinco\r\n"
                "Limite=1.500,00\r\n"
                "Taxa=R$ 2,50\r\n");
  Read();
  EXPECT_EQ(config_.Impressora, nome50.substr(0, 42));
  // Folded once, here; accented lines are 42 characters, not 42 bytes.
  EXPECT_EQ(config_.Instrucoes[0], "NAO RECEBER APOS O VENCIMENTO" + std::string(13, ' '));
  // Cut from 45 characters to 42 and upper-cased; shorter lines are filled with blanks to the same
  // width.
  EXPECT_EQ(config_.Instrucoes[1], std::string(42, 'X'));
  EXPECT_EQ(config_.Instrucoes[2], "LINHA DOIS" + std::string(32, ' '));
  EXPECT_EQ(config_.Instrucoes[3], Blank());  // Linha3 missing
  EXPECT_EQ(config_.Instrucoes[5], "LINHA CINCO" + std::string(31, ' '));
  EXPECT_EQ(config_.Limite, M(15000000));
  // The currency sign is accepted: "R$ 2,50" is 2.5 x 10000 = 25000.
  EXPECT_EQ(config_.Taxa, M(25000));
}

// The comma is the decimal sign and the dot only groups thousands, so "1.5" fails where "1.500,00"
// converts. In the last case the cut after 13 characters drops ",001" before the conversion.
TEST_F(LerConfiguracaoTest, AmountsThatDoNotConvertFail) {
  struct Case {
    const char* keys;
    int32_t number;
  } cases[] = {
      {"Limite=\r\n", err::kTypeMismatch},  // present but empty, unlike missing
      {"Taxa=cinco\r\n", err::kTypeMismatch},
      {"Taxa=1.5\r\n", err::kTypeMismatch},
      // Only 13 characters are read: "1.000.000.000" is an amount.
      {"Limite=1.000.000.000,001\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    WriteSettings(c.keys);
    EXPECT_EQ(FailureOfRead(), c.number);
  }
}

TEST_F(LerConfiguracaoTest, ValuesReadBeforeAFailureStay) {
  WriteSettings("Nome=EPSON\r\nLimite=100\r\nTaxa=dez\r\n");
  // Must survive: the fee is converted before it is stored, so "dez" leaves the old one in place.
  config_.Taxa = M(7);
  EXPECT_EQ(FailureOfRead(), err::kTypeMismatch);
  EXPECT_EQ(config_.Impressora, "EPSON");
  EXPECT_EQ(config_.Limite, M(1000000));
  EXPECT_EQ(config_.Taxa, M(7));
}

class LerTaxaJurosTest : public ::testing::Test {
 protected:
  // Reads the rate; the number of the failure, or 0.
  int32_t Read() {
    try {
      pLerTaxaJuros(base_, config_);
    } catch (const Failure& failure) {
      return failure.number;
    }
    return 0;
  }

  FakeDatabase base_;
  ConfigImpressao config_;
};

TEST_F(LerTaxaJurosTest, ReadsTheFirstRecordReadOnlyAndCloses) {
  // Two records with different rates, so reading the wrong one would show as 50000. Table and
  // field names vary in case on purpose.
  base_.AddTable("TABELA_CONFIG", {{{"TaxaJuros", 0.333333}}, {{"TAXAJUROS", 5.0}}});
  EXPECT_EQ(Read(), 0);
  // 0.333333 is 3333.33 ten-thousandths, stored as 3333.
  EXPECT_EQ(config_.TaxaJuros, M(3333));  // more than four places round to four
  ASSERT_EQ(base_.openings.size(), 1u);
  EXPECT_TRUE(base_.openings[0].read_only);
  EXPECT_TRUE(base_.LastCursor("Tabela_config")->closed);
}

TEST_F(LerTaxaJurosTest, NoRateGivesZero) {
  struct Case {
    const char* name;
    std::vector<FakeTableCursor::Record> records;
  } cases[] = {
      {"empty table", {}},
      {"null", {{{"TAXAJUROS", Null{}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A database of its own for each case, so that the table holds that case's records alone.
    FakeDatabase base;
    base.AddTable("Tabela_config", c.records);
    // Not zero, so the zero expected below must have been written by the call.
    config_.TaxaJuros = M(99);
    pLerTaxaJuros(base, config_);
    EXPECT_EQ(config_.TaxaJuros, M(0));
    EXPECT_TRUE(base.LastCursor("Tabela_config")->closed);
  }
}

TEST_F(LerTaxaJurosTest, MissingTableOrFieldOrABadValueFails) {
  // No table has been added yet; the next step adds one that lacks the field.
  EXPECT_EQ(Read(), err::kNoSuchTable);

  base_.AddTable("Tabela_config", {{{"OUTRO", 1.0}}});
  EXPECT_EQ(Read(), err::kNoSuchField);

  // A second database, because base_ already has a table of this name. Read works on base_ only,
  // hence the try block written out here.
  FakeDatabase texto;
  texto.AddTable("Tabela_config", {{{"TAXAJUROS", std::string("um")}}});
  config_.TaxaJuros = M(5);
  try {
    pLerTaxaJuros(texto, config_);
    // Reached only if the text "um" was accepted as a rate.
    ADD_FAILURE();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number, err::kTypeMismatch);
  }
  // The rate from before the failed read is still there.
  EXPECT_EQ(config_.TaxaJuros, M(5));
}

}  // namespace
}  // namespace banslip
