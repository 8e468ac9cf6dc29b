// A bill replaced while its slip is printed: the host's customers have no
// complement, so every slip shows an error box half-way; while the box waits
// for the operator, another user deletes the bill and adds another that takes
// its rowid. The mark must not land on the newcomer. The job driver on a real
// SQLCipher file; tests/job/replaced_bill_window_test.cpp does the same with
// the real program on a display.
#include <gtest/gtest.h>

#include <fstream>

#include "sqlite/sqlite_database.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_file_system.h"
#include "tests/fakes/fake_spooler.h"
#include "tests/fakes/fake_user_interface.h"
#include "tests/slip/slip_stream.h"
#include "tests/support/host_database.h"
#include "tests/support/job_bench.h"
#include "tests/support/temp_folder.h"

namespace banslip {
namespace {

using testing::HostDatabase;
using testing::TempFolder;

constexpr const char* kSenha = "troca";

// The operator's screen: at the first box, lets `meanwhile` run (another
// user at work while the box waits), then presses OK.
class OperatorAway : public FakeUserInterface {
 public:
  std::function<void()> meanwhile;
  void ShowError(const std::string& text) override {
    FakeUserInterface::ShowError(text);
    if (meanwhile) std::exchange(meanwhile, nullptr)();
  }
};

class ReplacedBillTest : public ::testing::Test {
 protected:
  ReplacedBillTest() : host_(folder_.File("Base.db"), kSenha) {
    std::ofstream(folder_.File("Cfg.ini")) << "[Imprime Bloqueto]\r\nNome=EPSON LX-300\r\n";
    // Customers without Endereco_Complemento (this SQLite has no DROP COLUMN).
    host_.sql().Execute(
        "CREATE TABLE Clientes AS SELECT Codigo_Cliente, Nome, CNPJ, CIC, Endereco_Logradouro, "
        "Endereco_Numero, Cidade, CEP FROM TABELA_CLI;"
        "DROP TABLE TABELA_CLI; ALTER TABLE Clientes RENAME TO TABELA_CLI;"
        "CREATE UNIQUE INDEX ID_CLI ON TABELA_CLI (Codigo_Cliente);");
    host_.sql().Execute(
        "INSERT INTO TABELA_CLI (Codigo_Cliente, Nome, Endereco_Logradouro, Endereco_Numero) "
        "VALUES (15, 'José da Silva', 'Rua das Flores', '12')");
    host_.AddRate(Null{});
    host_.AddBill(Bill("A0001"));
  }

  static testing::HostBill Bill(const std::string& id) {
    return {.id = id,
            .cliente = int64_t{15},
            .vencimento = Date{2004, 5, 10},
            .dia = Date{2004, 4, 20},
            .duplicata = "471",
            .valor_total = Moeda::FromUnits(100)};
  }

  void Run(const std::string& lista) {
    const std::string comando = host_.path() + ";" + folder_.File("Cfg.ini") + ";B;D;" + lista;
    EXPECT_EQ(bench_.Run(engine_, spooler_, comando, kSenha).end, JobEnd::kCompleted);
  }

  TempFolder folder_;
  HostDatabase host_;
  SqliteEngine engine_{200};
  FakeSpooler spooler_;
  OperatorAway ui_;
  FakeClock clock_{Date{2005, 3, 14, 10, 0, 0}};
  testing::JobBench bench_{folder_.path(), ui_, clock_};
  FakeFileSystem& files_ = bench_.files;
};

TEST_F(ReplacedBillTest, TheBillIsMarkedWhenNothingChangedWhileTheBoxWaited) {
  Run("A0001;");
  ASSERT_EQ(ui_.errors.size(), 1u);
  EXPECT_EQ(ui_.errors[0].rfind("Ocorreu o erro 3265 - ", 0), 0u) << ui_.errors[0];
  // The address joining's own report; the slip goes on without the street.
  EXPECT_NE(ui_.errors[0].find("\r\n(Rotinas_All.Func_Get_Endereco_Formatado)"), std::string::npos);
  ASSERT_EQ(files_.files.size(), 1u);
  EXPECT_NE(
      files_.files.begin()->second.find("(banslip347:Rotinas_All.Func_Get_Endereco_Formatado)"),
      std::string::npos);
  EXPECT_EQ(host_.BillField("A0001", "Banco"), Value("347"));
}

TEST_F(ReplacedBillTest, ABillReplacedWhileTheBoxWaitedIsNotMarkedAndTheJobStops) {
  ui_.meanwhile = [&] {
    // Same customer, due date, amount and number; another bill all the same.
    host_.sql().Execute("DELETE FROM TABELA_CADERNO WHERE Codigo_Duplicata = 'A0001'");
    host_.AddBill(Bill("B0001"));
    EXPECT_EQ(
        host_.sql().QueryValue("SELECT rowid FROM TABELA_CADERNO WHERE Codigo_Duplicata = 'B0001'"),
        Value(int64_t{1}));
  };
  Run("A0001;A0001;");

  EXPECT_EQ(host_.BillField("B0001", "Banco"), Value(Null{}));
  EXPECT_EQ(host_.BillField("B0001", "DATA_ATUALIZADO"), Value(Null{}));
  ASSERT_EQ(ui_.errors.size(), 2u);
  EXPECT_EQ(ui_.errors[1].rfind("Ocorreu o erro 3167 - ", 0), 0u) << ui_.errors[1];
  EXPECT_NE(ui_.errors[1].find("alterado ou excluído por outro usuário"), std::string::npos);
  EXPECT_NE(ui_.errors[1].find("(RotinasBloquetosMatriciais.pImpressaoDuplicatas)"),
            std::string::npos);
  // Its slip printed; the job stopped there, before the second identifier.
  ASSERT_EQ(spooler_.jobs.size(), 1u);
  EXPECT_EQ(testing::SepararSlips(spooler_.jobs[0].bytes).size(), 1u);
  EXPECT_TRUE(spooler_.jobs[0].ended);
}

}  // namespace
}  // namespace banslip
