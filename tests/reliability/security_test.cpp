// What comes from outside stays data, the password stays secret, and a run
// leaves no file but its log and its print job, all run on the programs.
#include <gtest/gtest.h>

#include "tests/reliability/reliability.h"

namespace banslip::reliability {
namespace {

constexpr const char* kNaoEncontrada = " não foi encontrada para a impressão do bloqueto!";

std::string Schema(SqlConnection& sql) {
  std::string schema;
  for (const auto& row : sql.Query("SELECT type, name, sql FROM sqlite_master ORDER BY name")) {
    for (const Value& value : row) {
      if (const auto* text = std::get_if<std::string>(&value)) schema += *text + "|";
    }
  }
  return schema;
}

int64_t Rows(SqlConnection& sql, const std::string& table) {
  return std::get<int64_t>(sql.QueryValue("SELECT count(*) FROM " + table));
}

TEST(SecurityTest, IdentifiersShapedLikeSqlAreOnlyData) {
  Installation site(3);
  // A bill whose identifier looks like an injection exists and must be found
  // as itself; a bill whose customer code is such a text finds no customer.
  const std::string odd_bill = "X' OR '1'='1";
  site.host.AddBill(Bill(odd_bill, 15));
  site.host.AddBill({.id = "CLIENTE-SQL",
                     .cliente = "15 OR 1=1",
                     .vencimento = Date{2004, 5, 10},
                     .dia = Date{2004, 4, 20},
                     .duplicata = "7",
                     .valor_total = Moeda::FromUnits(1)});
  SqlConnection& sql = site.host.sql();
  const std::string schema = Schema(sql);
  const int64_t bills = Rows(sql, "TABELA_CADERNO");
  const int64_t customers = Rows(sql, "TABELA_CLI");

  // The ";" separates identifiers, so the classic attack arrives in pieces;
  // each piece is sought as a whole identifier and found nowhere.
  const std::vector<std::string> hostile = {"A'",         " DROP TABLE TABELA_CLI",
                                            " --",        "1 OR 1=1",
                                            "' OR ''='",  "B0001\" --",
                                            "B000%",      "B000_",
                                            "*",          odd_bill,
                                            "CLIENTE-SQL"};
  const Ended run = RunToEnd(site.Job(hostile));
  EXPECT_EQ(run.status, 1) << run.output;
  for (const std::string& id : hostile) {
    if (id == odd_bill || id == "CLIENTE-SQL") continue;
    EXPECT_NE(run.output.find("A duplicata " + id + kNaoEncontrada), std::string::npos)
        << id << "\n"
        << run.output;
  }
  EXPECT_NE(run.output.find("Cliente não encontrado para impressão do bloqueto!"),
            std::string::npos);
  EXPECT_EQ(site.Marked(), std::vector<std::string>{odd_bill}) << "only the bill named, as itself";
  EXPECT_EQ(site.PrintedSlips().size(), 1u);
  EXPECT_EQ(site.MarkPromiseBroken(), "");
  EXPECT_FALSE(Exists(site.log())) << "not-found messages are shown, not logged";
  EXPECT_EQ(Schema(sql), schema);
  EXPECT_EQ(Rows(sql, "TABELA_CADERNO"), bills);
  EXPECT_EQ(Rows(sql, "TABELA_CLI"), customers);

  // Direct mode takes the customer code as a number: such a text is a failed
  // conversion, not a query.
  Launch direct = site.Job();
  direct.arguments = {site.host.path() + ";" + site.settings() +
                      ";B;X;15 OR 1=1;10/05/2004;20/04/2004;1;1,00;X' --;"};
  const Ended direct_run = RunToEnd(direct);
  EXPECT_EQ(direct_run.status, 1) << direct_run.output;
  EXPECT_NE(direct_run.output.find("Ocorreu o erro 13 - "), std::string::npos) << direct_run.output;
  EXPECT_EQ(Schema(sql), schema);
  EXPECT_EQ(IntegrityCheck(sql), "ok");
}

// Everything a run left where someone could read it: its output, the log,
// the spool folder.
std::string Traces(const Installation& site, const std::string& output) {
  std::string traces = output + ReadFile(site.log());
  for (const std::string& job : FilesStarting(site.printer(), "")) traces += ReadFile(job);
  return traces;
}

TEST(SecurityTest, PasswordAppearsNowhere) {
  Installation site(3);
  const std::string wrong = "Outra-S3nha-Errada";

  // While the program waits for a locked file, its command line is in the
  // process list for anyone to read: the password must not be in it.
  SqlConnection other(site.host.path(), Installation::kSenha);
  other.Execute("BEGIN IMMEDIATE");
  Child locked(site.Job());
  std::string cmdline;
  const auto deadline = Clock::now() + 1500ms;
  while (locked.Running() && Clock::now() < deadline) {
    cmdline = ReadFile("/proc/" + std::to_string(locked.pid()) + "/cmdline");
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(locked.Running()) << "the program did not wait for the lock";
  EXPECT_NE(cmdline.find("B0001"), std::string::npos) << "not the program's command line";
  EXPECT_EQ(cmdline.find(Installation::kSenha), std::string::npos) << cmdline;
  EXPECT_EQ(locked.WaitAtMost(60s), 1);
  other.Execute("ROLLBACK");
  const std::string locked_output = locked.Output();
  EXPECT_NE(locked_output.find("Ocorreu o erro 3260 - "), std::string::npos) << locked_output;

  // A wrong password, then a foreign file: reported without either password.
  Launch wrong_password = site.Job();
  wrong_password.environment["BANSLIP_DB_PASSWORD"] = wrong;
  const Ended refused = RunToEnd(wrong_password);
  EXPECT_NE(refused.output.find("Ocorreu o erro 3031 - "), std::string::npos) << refused.output;

  std::string traces = Traces(site, locked_output + refused.output);
  ASSERT_FALSE(ReadLog(site.log()).lines.empty());
  EXPECT_EQ(traces.find(Installation::kSenha), std::string::npos) << traces;
  EXPECT_EQ(traces.find(wrong), std::string::npos) << traces;
  // Nor is it kept in the host's file itself.
  EXPECT_EQ(ReadFile(site.host.path()).find(Installation::kSenha), std::string::npos);
}

TEST(SecurityTest, RunCreatesOnlyItsLogAndItsPrintJob) {
  TempFolder root;
  for (const char* folder : {"home", "tmp", "cwd", "app", "data", "spool", "spool/MATRICIAL"}) {
    ::mkdir(root.File(folder).c_str(), 0755);
  }
  HostDatabase host(root.File("data/Base.db"), Installation::kSenha);
  host.AddCustomer({.codigo = 15, .nome = "José da Silva", .cnpj = "12345678000195"});
  host.AddCustomer({.codigo = 40});  // no name: its slip fails and is logged
  host.AddRate(Null{});
  host.AddBill(Bill("B0001", 15));
  host.AddBill(Bill("B0002", 40));
  host.AddBill(Bill("B0003", 15));
  WriteFile(root.File("data/Cfg.ini"), Settings("Matricial"));
  Launch job;
  job.program = CopyProgram("banslip347", root.File("app"));
  job.arguments = {
      ListCommand(host.path(), root.File("data/Cfg.ini"), {"B0001", "B0002", "B0003"})};
  job.environment = {{"BANSLIP_UI", "console"},
                     {"BANSLIP_DB_PASSWORD", Installation::kSenha},
                     {"BANSLIP_SPOOL_DIR", root.File("spool")},
                     {"HOME", root.File("home")},
                     {"TMPDIR", root.File("tmp")}};
  job.working_folder = root.File("cwd");
  const std::vector<std::string> before = Tree(root.path());

  const Ended run = RunToEnd(job);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(host.BillField("B0001", "Banco"), Value("347"));
  EXPECT_EQ(host.BillField("B0003", "Banco"), Value("347"));

  std::vector<std::string> after = Tree(root.path());
  std::vector<std::string> created;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(created));
  EXPECT_EQ(created, (std::vector<std::string>{"app/LOGs/", "app/LOGs/Log_Err.txt",
                                               "spool/MATRICIAL/Tavlo-000001.prn"}));
  std::vector<std::string> removed;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                      std::back_inserter(removed));
  EXPECT_TRUE(removed.empty());
  EXPECT_EQ(ReadLog(root.File("app/LOGs/Log_Err.txt")).lines.size(), 1u);
}

}  // namespace
}  // namespace banslip::reliability
