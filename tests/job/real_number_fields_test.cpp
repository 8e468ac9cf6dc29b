// A host that keeps the document number as a fractional number (a REAL
// column): the slip shows it as the regional settings write numbers, and a
// value no number format can show stops the job at its bill, which is neither
// printed nor marked. The real program, as the host runs it.
#include <gtest/gtest.h>

#include "tests/reliability/reliability.h"

namespace banslip::reliability {
namespace {

TEST(RealNumberFieldsTest, DocumentNumbersHeldAsRealsPrintInTheRegionalForm) {
  Installation site(3);
  site.host.sql().Execute(
      // The bills' table again, its Duplicata REAL (this SQLite cannot
      // change a column in place).
      "CREATE TABLE Contas (Codigo_Duplicata TEXT NOT NULL, Cliente INTEGER, Vencimento DATE,"
      " Dia DATE, Duplicata REAL, valor_total CURRENCY, Banco TEXT, DATA_ATUALIZADO DATE);"
      "INSERT INTO Contas SELECT Codigo_Duplicata, Cliente, Vencimento, Dia, NULL, valor_total,"
      " Banco, DATA_ATUALIZADO FROM TABELA_CADERNO;"
      "DROP TABLE TABELA_CADERNO; ALTER TABLE Contas RENAME TO TABELA_CADERNO;"
      "CREATE INDEX ID_DUPLIC ON TABELA_CADERNO (Codigo_Duplicata);"
      "UPDATE TABELA_CADERNO SET Duplicata = 471.0 WHERE Codigo_Duplicata = 'B0001';"
      "UPDATE TABELA_CADERNO SET Duplicata = 4.7e20 WHERE Codigo_Duplicata = 'B0002';"
      "UPDATE TABELA_CADERNO SET Duplicata = 1e999 WHERE Codigo_Duplicata = 'B0003';");
  ASSERT_EQ(site.host.sql().QueryValue(
                "SELECT typeof(Duplicata) FROM TABELA_CADERNO WHERE Codigo_Duplicata = 'B0003'"),
            Value("real"));

  const Ended ended = RunToEnd(site.Job());

  EXPECT_EQ(ended.status, 1) << ended.output;
  const std::vector<std::string> slips = site.PrintedSlips();
  ASSERT_EQ(slips.size(), 2u) << ended.output;
  // The document line: its date, then the number from column 17.
  EXPECT_NE(slips[0].find("20/04/2004      471            DM"), std::string::npos) << slips[0];
  EXPECT_NE(slips[1].find("20/04/2004      4,7E+20        DM"), std::string::npos) << slips[1];
  EXPECT_EQ(site.Marked(), (std::vector<std::string>{"B0001", "B0002"}));
  const LogFile log = ReadLog(site.log());
  ASSERT_EQ(log.lines.size(), 1u) << ended.output;
  EXPECT_NE(log.lines[0].find("Ocorreu o erro 6 - Estouro: o número é infinito"), std::string::npos)
      << log.lines[0];
  EXPECT_EQ(ended.output.find("INF"), std::string::npos) << ended.output;
}

}  // namespace
}  // namespace banslip::reliability
