// The program for bank 347 on the X display that $DISPLAY names (Xvfb in CI),
// on a host whose customers have no complement: every slip brings up an error
// box half-way, which holds the job until the operator presses OK (xdotool
// here). While the box waits, another user of the host deletes the bill being
// printed and adds another that takes its rowid. After OK the program must
// not mark the newcomer: it reports the record changed and stops. Skipped
// without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/reliability.h"
#include "tests/support/host_database.h"
#include "tests/support/run_program.h"
#include "tests/support/screen.h"
#include "tests/support/temp_folder.h"

namespace banslip {
namespace {

using testing::CommandOutput;
using testing::HostDatabase;
using testing::TempFolder;

constexpr const char* kSenha = "janela";

// The next box of the program not in `seen`, once it is on the screen; empty
// when none comes within `patience`.
std::string NextBox(std::set<std::string>& seen, std::chrono::seconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    std::istringstream ids(
        CommandOutput("xdotool search --onlyvisible --name '^Imprime Bloqueto$' 2>/dev/null"));
    for (std::string id; std::getline(ids, id);) {
      if (!id.empty() && seen.insert(id).second) return id;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

void PressOk(const std::string& box) {
  CommandOutput("xdotool windowfocus --sync " + box + " key Return");
}

testing::HostBill Bill(const std::string& id) {
  return {.id = id,
          .cliente = int64_t{15},
          .vencimento = Date{2004, 5, 10},
          .dia = Date{2004, 4, 20},
          .duplicata = "471",
          .valor_total = Moeda::FromUnits(100)};
}

TEST(ReplacedBillWindowTest, ABillReplacedWhileAnErrorBoxWaitsIsNotMarked) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
  std::optional<testing::ScreenLock> screen(display);

  TempFolder folder;
  HostDatabase host(folder.File("Base.db"), kSenha);
  // Customers without Endereco_Complemento (this SQLite has no DROP COLUMN).
  host.sql().Execute(
      "CREATE TABLE Clientes AS SELECT Codigo_Cliente, Nome, CNPJ, CIC, Endereco_Logradouro, "
      "Endereco_Numero, Cidade, CEP FROM TABELA_CLI;"
      "DROP TABLE TABELA_CLI; ALTER TABLE Clientes RENAME TO TABELA_CLI;"
      "CREATE UNIQUE INDEX ID_CLI ON TABELA_CLI (Codigo_Cliente);"
      "INSERT INTO TABELA_CLI (Codigo_Cliente, Nome, Endereco_Logradouro, Endereco_Numero) "
      "VALUES (15, 'Comércio São João Ltda', 'Rua das Flores', '123');");
  host.AddRate(Null{});
  host.AddBill(Bill("A0001"));
  std::ofstream(folder.File("Cfg.ini")) << "[Imprime Bloqueto]\r\nNome=Matricial\r\n";
  std::filesystem::create_directories(folder.File("spool/MATRICIAL"));
  std::filesystem::create_directories(folder.File("app"));
  // A copy of its own, so that its log (beside it) is this test's alone.
  const std::string program = reliability::CopyProgram("banslip347", folder.File("app"));

  std::vector<std::string> boxes;  // their titles, in order
  std::string failure;             // what went wrong at the screen
  std::thread operator_at_screen([&] {
    std::set<std::string> seen;
    const std::string address_box = NextBox(seen, std::chrono::seconds(30));
    if (address_box.empty()) {
      failure = "no box for the missing complement";
      return;
    }
    boxes.push_back(CommandOutput("xdotool getwindowname " + address_box));
    // The program holds no lock while its box waits: the host works freely.
    testing::SqlConnection other(host.path(), kSenha, false, /*busy_timeout_ms=*/0);
    other.Execute("DELETE FROM TABELA_CADERNO WHERE Codigo_Duplicata = 'A0001'");
    other.Execute(
        "INSERT INTO TABELA_CADERNO (Codigo_Duplicata, Cliente, Vencimento, Dia, Duplicata, "
        "valor_total) VALUES ('B0001', 15, '2004-05-10', '2004-04-20', '471', '100.0000')");
    if (other.QueryValue("SELECT rowid FROM TABELA_CADERNO WHERE Codigo_Duplicata = 'B0001'") !=
        Value(int64_t{1})) {
      failure = "the newcomer did not take the bill's rowid";
    }
    PressOk(address_box);
    const std::string changed_box = NextBox(seen, std::chrono::seconds(30));
    if (changed_box.empty()) return;
    boxes.push_back(CommandOutput("xdotool getwindowname " + changed_box));
    PressOk(changed_box);
  });
  const testing::ProgramRun run = testing::RunProgram(
      program, {folder.File("Base.db") + ";" + folder.File("Cfg.ini") + ";B;D;A0001;"},
      {{"DISPLAY", display},
       {"BANSLIP_UI", "window"},
       {"BANSLIP_DB_PASSWORD", kSenha},
       {"BANSLIP_SPOOL_DIR", folder.File("spool")}});
  operator_at_screen.join();
  screen.reset();

  ASSERT_TRUE(failure.empty()) << failure;
  EXPECT_EQ(run.exit_status, 1) << run.output;
  EXPECT_EQ(boxes, (std::vector<std::string>{"Imprime Bloqueto", "Imprime Bloqueto"}))
      << "a box for the complement, one for the changed record\n"
      << run.output;
  // The newcomer carries no mark; the slip of A0001 was printed.
  EXPECT_EQ(host.BillField("B0001", "Banco"), Value(Null{}));
  EXPECT_EQ(host.BillField("B0001", "DATA_ATUALIZADO"), Value(Null{}));
  EXPECT_TRUE(std::filesystem::exists(folder.File("spool/MATRICIAL/Tavlo-000001.prn")));
  // The log beside the program tells both: the complement, then the change.
  const reliability::LogFile log = reliability::ReadLog(folder.File("app/LOGs/Log_Err.txt"));
  ASSERT_EQ(log.lines.size(), 2u) << run.output;
  EXPECT_NE(log.lines[0].find("Ocorreu o erro 3265 - "), std::string::npos) << log.lines[0];
  EXPECT_NE(log.lines[1].find("Ocorreu o erro 3167 - "), std::string::npos) << log.lines[1];
  EXPECT_NE(log.lines[1].find("RotinasBloquetosMatriciais.pImpressaoDuplicatas"), std::string::npos)
      << log.lines[1];
}

}  // namespace
}  // namespace banslip
