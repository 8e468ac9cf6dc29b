// The job driver end to end on real SQLCipher files, a real settings file and a
// spooler that keeps what it is sent.
#include <gtest/gtest.h>

#include <fstream>

#include "job/error_log.h"
#include "job/rotinas_bloquetos.h"
#include "platform/fakes/fake_clock.h"
#include "platform/fakes/fake_file_system.h"
#include "platform/fakes/fake_spooler.h"
#include "platform/fakes/fake_user_interface.h"
#include "platform/ini_profile_reader.h"
#include "platform/sqlite_database.h"
#include "slip/layout_banco.h"
#include "slip/renderer.h"
#include "tests/slip/slip_stream.h"
#include "tests/support/host_database.h"
#include "tests/support/temp_folder.h"

namespace banslip {
namespace {

using testing::HostDatabase;
using testing::SqlConnection;
using testing::TempFolder;

constexpr const char* kSenha = "s3nh@-do-teste";
constexpr const char* kRotina = "(RotinasBloquetosMatriciais.pImpressaoDuplicatas)";
constexpr const char* kNaoEncontrada = " não foi encontrada para a impressão do bloqueto!";

// A clock that moves one hour on at every reading, so that bills marked later
// in a run may carry a later date.
class TickingClock : public Clock {
 public:
  explicit TickingClock(Date start) : now_(start) {}
  Date Now() override {
    const Date now = now_;
    if (++now_.hour == 24) now_.hour = 0, ++now_.day;
    return now;
  }

 private:
  Date now_;
};

class DriverTest : public ::testing::Test {
 protected:
  DriverTest() : host_(folder_.File("Base.db"), kSenha) {
    std::ofstream(folder_.File("Cfg.ini")) << "[Imprime Bloqueto]\r\nNome=EPSON LX-300\r\n";
    host_.AddCustomer({.codigo = 15, .nome = "José da Silva", .cnpj = "12345678000195"});
    host_.AddCustomer({.codigo = 27, .nome = "Maria", .cic = "12345678901"});
    for (const char* id : {"A0001", "a0002", "A0003"}) {
      host_.AddBill({.id = id,
                     .cliente = int64_t{15},
                     .vencimento = Date{2004, 5, 10},
                     .dia = Date{2004, 4, 20},
                     .duplicata = std::string("N") + id,
                     .valor_total = Moeda::FromUnits(100)});
    }
    host_.AddBill({.id = "SEMCLI",
                   .cliente = int64_t{99},
                   .vencimento = Date{2004, 5, 10},
                   .dia = Date{2004, 4, 20},
                   .duplicata = "1",
                   .valor_total = Moeda::FromUnits(1)});
    host_.AddBill({.id = "NULO", .cliente = int64_t{15}, .duplicata = "2"});
    host_.AddRate(Null{});
    files_.folders.insert("/opt/app");
  }

  // Runs one job on `comando` (already trimmed and upper-cased).
  FimDoJob Run(const std::string& comando, const std::string& senha = kSenha) {
    RotinasBloquetosMatriciais rotinas(
        ServicosDoJob{engine_, perfil_, spooler_, log_, clock_, senha}, renderer_, vBanco_);
    rotinas.vComando = comando;
    const FimDoJob fim = rotinas.pImpressaoDuplicatas();
    avisos_ = rotinas.Avisos();
    return fim;
  }

  std::string Header(const std::string& tipo = "B", const std::string& modo = "D") {
    return host_.path() + ";" + folder_.File("Cfg.ini") + ";" + tipo + ";" + modo + ";";
  }

  std::string PrintedBytes() const {
    return spooler_.jobs.empty() ? "" : spooler_.jobs.back().bytes;
  }
  size_t SlipsPrinted() const { return teste::SepararSlips(PrintedBytes()).size(); }
  Value Mark(const std::string& id, const char* field = "Banco") {
    return host_.BillField(id, field);
  }

  TempFolder folder_;
  HostDatabase host_;
  SqliteEngine engine_{200};
  IniProfileReader perfil_{folder_.path()};
  FakeSpooler spooler_;
  FakeUserInterface ui_;
  FakeFileSystem files_;
  TickingClock clock_{Date{2005, 3, 14, 22, 0, 0}};
  ErrorLog log_{ui_, files_, clock_, ProgramLocation{"/opt/app", "banslip347"}};
  SlipRenderer renderer_{*LayoutDoBanco("347")};
  std::string vBanco_ = "347";
  int avisos_ = 0;
};

TEST_F(DriverTest, EmptyCommandOpensNothing) {
  EXPECT_EQ(Run(""), FimDoJob::kVazio);
  EXPECT_TRUE(spooler_.calls.empty());
  EXPECT_TRUE(ui_.errors.empty());
}

TEST_F(DriverTest, ListModePrintsAndMarksEachBillInOrder) {
  EXPECT_EQ(Run(Header() + "A0001;A0002;A0001;"), FimDoJob::kConcluido);
  EXPECT_TRUE(ui_.errors.empty()) << ui_.errors[0];
  ASSERT_EQ(spooler_.jobs.size(), 1u);
  EXPECT_EQ(spooler_.jobs[0].document_name, "Tavlo");
  EXPECT_TRUE(spooler_.jobs[0].ended);
  EXPECT_TRUE(spooler_.jobs[0].closed);
  const auto slips = teste::SepararSlips(PrintedBytes());
  ASSERT_EQ(slips.size(), 3u);  // the repeated bill prints again
  EXPECT_NE(slips[0].linhas[7].find("NA0001"), std::string::npos);
  EXPECT_NE(slips[1].linhas[7].find("NA0002"), std::string::npos) << "stored in small letters";

  EXPECT_EQ(Mark("A0001"), Value("347"));
  EXPECT_EQ(Mark("a0002"), Value("347"));
  EXPECT_EQ(Mark("A0003"), Value(Null{}));
  // The clock moves an hour per mark: A0001 22h, a0002 23h, A0001 again past
  // midnight, so its latest print carries the next day.
  EXPECT_EQ(Mark("a0002", "DATA_ATUALIZADO"), Value("2005-03-14"));
  EXPECT_EQ(Mark("A0001", "DATA_ATUALIZADO"), Value("2005-03-15"));
}

TEST_F(DriverTest, ListModeEdgesOfTheIdentifierList) {
  struct Case {
    const char* name;
    std::string list;
    size_t slips;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"nothing after the mode", "", 0, {}},
      {"last piece without separator dropped", "A0001;A0003", 1, {}},
      {"empty identifier", "A0001;;A0003;", 2, {"A duplicata " + std::string() + kNaoEncontrada}},
      {"missing bill, then the next",
       "X9;A0003;",
       1,
       {"A duplicata X9" + std::string(kNaoEncontrada)}},
      {"customer missing",
       "SEMCLI;A0003;",
       1,
       {"Cliente não encontrado para impressão do bloqueto!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spooler_.jobs.clear();
    ui_.errors.clear();
    EXPECT_EQ(Run(Header() + c.list), FimDoJob::kConcluido);
    ASSERT_EQ(spooler_.jobs.size(), 1u);
    EXPECT_TRUE(spooler_.jobs[0].closed);
    EXPECT_EQ(SlipsPrinted(), c.slips);
    EXPECT_EQ(ui_.errors, c.messages);
  }
  EXPECT_EQ(Mark("SEMCLI"), Value(Null{}));
  EXPECT_EQ(ui_.errors.size(), 1u);
  EXPECT_EQ(log_.Relatos(), 0) << "messages are shown, not logged";
}

TEST_F(DriverTest, DoubleSeparatorMessageHasTwoBlanks) {
  Run(Header() + ";");
  ASSERT_EQ(ui_.errors.size(), 1u);
  EXPECT_EQ(ui_.errors[0], "A duplicata  não foi encontrada para a impressão do bloqueto!");
}

TEST_F(DriverTest, NullBillFieldStopsTheJobThere) {
  Run(Header() + "A0001;NULO;A0003;");
  EXPECT_EQ(SlipsPrinted(), 1u);
  EXPECT_EQ(Mark("A0001"), Value("347"));
  EXPECT_EQ(Mark("NULO"), Value(Null{}));
  EXPECT_EQ(Mark("A0003"), Value(Null{}));
  ASSERT_EQ(ui_.errors.size(), 1u);
  EXPECT_EQ(ui_.errors[0].rfind("Ocorreu o erro 94 - ", 0), 0u) << ui_.errors[0];
  EXPECT_NE(ui_.errors[0].find(kRotina), std::string::npos);
  EXPECT_TRUE(spooler_.jobs[0].closed) << "the clean-up closes the printer";
}

TEST_F(DriverTest, SlipThatFailsLeavesItsBillUnmarked) {
  host_.AddCustomer({.codigo = 40});  // no name: the payer line cannot be printed
  host_.AddBill({.id = "SEMNOME",
                 .cliente = int64_t{40},
                 .vencimento = Date{2004, 5, 10},
                 .dia = Date{2004, 4, 20},
                 .duplicata = "3",
                 .valor_total = Moeda::FromUnits(5)});
  Run(Header() + "SEMNOME;A0003;");
  EXPECT_EQ(Mark("SEMNOME"), Value(Null{}));
  EXPECT_EQ(Mark("A0003"), Value("347"));
  const auto slips = teste::SepararSlips(PrintedBytes());
  ASSERT_EQ(slips.size(), 2u);
  EXPECT_TRUE(slips[0].avanco_de_pagina) << "a failed slip still feeds to the next form";
  ASSERT_EQ(ui_.errors.size(), 1u);
  EXPECT_NE(ui_.errors[0].find("(ImprimeBloqueto.pImprimir)"), std::string::npos);
}

TEST_F(DriverTest, LockedBillStopsTheJobPrintedButUnmarked) {
  SqlConnection other(host_.path(), kSenha);
  Run(Header() + "A0001;");  // marks A0001 while nobody holds the file
  other.Execute("BEGIN IMMEDIATE");
  Run(Header() + "A0003;A0001;");
  other.Execute("ROLLBACK");
  EXPECT_EQ(Mark("A0003"), Value(Null{}));
  ASSERT_EQ(ui_.errors.size(), 1u);
  EXPECT_EQ(ui_.errors[0].rfind("Ocorreu o erro 3260 - ", 0), 0u) << ui_.errors[0];
  EXPECT_EQ(teste::SepararSlips(spooler_.jobs.back().bytes).size(), 1u) << "A0003 printed";
}

TEST_F(DriverTest, DirectModePrintsOneSlipAndMarksNothing) {
  EXPECT_EQ(Run(Header("C", " D") + "15;10/05/2004;20/04/2004;471;234,56;NA LOJA;IGNORADO"),
            FimDoJob::kConcluido);
  EXPECT_TRUE(ui_.errors.empty());
  const auto slips = teste::SepararSlips(PrintedBytes());
  ASSERT_EQ(slips.size(), 1u);
  EXPECT_EQ(slips[0].linhas[2].substr(0, 7), "NA LOJA");
  EXPECT_NE(slips[0].linhas[2].find("10/05/2004"), std::string::npos);
  EXPECT_NE(slips[0].linhas[9].find("234,56"), std::string::npos);
  for (const char* id : {"A0001", "a0002", "A0003"}) EXPECT_EQ(Mark(id), Value(Null{}));
}

TEST_F(DriverTest, DirectModeFailures) {
  struct Case {
    const char* name;
    std::string fields;
    std::string start;  // of the one box shown
  };
  const Case cases[] = {
      {"customer not found", "99;10/05/2004;20/04/2004;1;1,00;X;",
       "Cliente não encontrado para impressão do bloqueto."},
      {"sixth field without separator", "15;10/05/2004;20/04/2004;1;1,00;X", "Ocorreu o erro 5 - "},
      {"customer not a number", "A;10/05/2004;20/04/2004;1;1,00;X;", "Ocorreu o erro 13 - "},
      {"customer out of range", "2147483648;10/05/2004;20/04/2004;1;1,00;X;",
       "Ocorreu o erro 6 - "},
      {"not a date", "15;31/02/2004;20/04/2004;1;1,00;X;", "Ocorreu o erro 13 - "},
      {"not an amount", "15;10/05/2004;20/04/2004;1;UM;X;", "Ocorreu o erro 13 - "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spooler_.jobs.clear();
    ui_.errors.clear();
    Run(Header("B", "X") + c.fields);
    ASSERT_EQ(ui_.errors.size(), 1u);
    EXPECT_EQ(ui_.errors[0].substr(0, c.start.size()), c.start);
    ASSERT_EQ(spooler_.jobs.size(), 1u);
    EXPECT_EQ(PrintedBytes(), "\r") << "only what the open sent";
    EXPECT_TRUE(spooler_.jobs[0].closed);
  }
}

TEST_F(DriverTest, HeaderWithoutSeparatorOpensNothing) {
  Run(host_.path() + ";" + folder_.File("Cfg.ini") + ";B");
  ASSERT_EQ(ui_.errors.size(), 1u);
  EXPECT_EQ(ui_.errors[0].rfind("Ocorreu o erro 5 - ", 0), 0u);
  EXPECT_NE(ui_.errors[0].find(kRotina), std::string::npos);
  EXPECT_TRUE(spooler_.calls.empty());
  EXPECT_EQ(log_.Relatos(), 1);
}

TEST_F(DriverTest, DatabaseFailuresTakeTheErrorPath) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string command;
    std::string password;
    int number;
  };
  const std::string cfg = folder_.File("Cfg.ini");
  const Case cases[] = {
      {"wrong password", [] {}, host_.path() + ";" + cfg + ";B;D;A0001;", "errada", 3031},
      {"missing file", [] {}, folder_.File("NADA.DB") + ";" + cfg + ";B;D;A0001;", kSenha, 3024},
      {"missing table", [&] { host_.sql().Execute("DROP TABLE Tabela_config"); },
       host_.path() + ";" + cfg + ";B;D;A0001;", kSenha, 3078},
      {"missing index", [&] { host_.sql().Execute("DROP INDEX ID_CLI"); },
       host_.path() + ";" + cfg + ";B;D;A0001;", kSenha, 3800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_.errors.clear();
    c.prepare();
    Run(c.command, c.password);
    ASSERT_EQ(ui_.errors.size(), 1u);
    EXPECT_EQ(ui_.errors[0].rfind("Ocorreu o erro " + std::to_string(c.number) + " - ", 0), 0u)
        << ui_.errors[0];
    EXPECT_EQ(ui_.errors[0].find(c.password), std::string::npos);
    EXPECT_TRUE(spooler_.calls.empty());
  }
  for (const auto& [path, text] : files_.files) EXPECT_EQ(text.find(kSenha), std::string::npos);
}

TEST_F(DriverTest, UnknownPrinterEndsSilentlyBeforeTheModeFields) {
  std::ofstream(folder_.File("Cfg.ini"), std::ios::trunc) << "[Imprime Bloqueto]\nNome=NENHUMA\n";
  EXPECT_EQ(Run(Header("B", "X") + "nonsense"), FimDoJob::kSemImpressora);
  EXPECT_TRUE(ui_.errors.empty());
  EXPECT_TRUE(spooler_.jobs.empty());
  EXPECT_EQ(Mark("A0001"), Value(Null{}));
}

TEST_F(DriverTest, UpperCasedPathsAreFound) {
  std::string header = Header();
  for (char& c : header) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Run(header + "A0001;");
  EXPECT_TRUE(ui_.errors.empty()) << ui_.errors[0];
  EXPECT_EQ(Mark("A0001"), Value("347"));
}

}  // namespace
}  // namespace banslip
