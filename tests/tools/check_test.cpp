// banslip_check run as a technician runs it before the first job: on a site
// that is ready, on the usual mistakes, through a print server's queues, and
// as a user who is not the file's owner. It never prints, marks or logs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <regex>

#include "tests/reliability/reliability.h"
#include "platform/odbc_drivers.h"
#include "tests/support/odbc_drivers.h"
#include "tests/support/print_server.h"

namespace banslip::reliability {
namespace {

// An installation with banslip_check beside the program, checked on the
// command line a job on every bill would get.
struct CheckSite {
  CheckSite() { tool = CopyProgram("banslip_check", site.app()); }

  Launch Check() const {
    Launch check = site.Job();
    check.program = tool;
    return check;
  }
  // Nothing a job leaves behind: no slip, no mark, no log line.
  void ExpectNothingDone() {
    EXPECT_TRUE(Entries(site.printer()).empty());
    EXPECT_TRUE(site.Marked().empty());
    if (Exists(site.log())) {
      EXPECT_EQ(ReadFile(site.log()), "");
    }
  }

  Installation site{3};
  std::string tool;
};

// The line the tool gives `subject`: "ok", "FALHA" or "--", and the rest.
std::string LineOf(const std::string& output, const std::string& subject) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("  " + subject + ": ");
    if (at != std::string::npos && at <= 5) return line;
  }
  return "";
}

TEST(CheckTest, AReadySiteChecksWholeAndNothingIsDone) {
  CheckSite check;
  const Ended run = RunToEnd(check.Check());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(LineOf(run.output, "Edição"), "ok     Edição: Linux, 64 bits") << run.output;
  for (const char* subject : {"Instalação", "Linha de comando", "Base de dados",
                              "Tabela TABELA_CADERNO", "Tabela TABELA_CLI", "Marcas",
                              "Taxa de juros", "Arquivo de configuração", "Impressora",
                              "Trabalhos pendentes", "Log",
                              "Módulos", "Drivers ODBC"}) {
    SCOPED_TRACE(subject);
    EXPECT_TRUE(LineOf(run.output, subject).starts_with("ok ")) << run.output;
  }
  EXPECT_NE(run.output.find("Tudo pronto"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(Installation::kSenha), std::string::npos) << "the password is shown";
  check.ExpectNothingDone();

  // The same job then runs.
  const Ended job = RunToEnd(check.site.Job());
  EXPECT_EQ(job.status, 0) << job.output;
}

struct Mistake {
  const char* name;
  std::function<void(CheckSite&, Launch&)> make;
  const char* subject;  // the line that fails
  std::string says;     // part of what it says
  std::vector<const char*> not_checked = {};
};

TEST(CheckTest, EachMistakeFailsItsLineAndSaysWhatToDo) {
  const Mistake mistakes[] = {
      {"wrong password",
       [](CheckSite&, Launch& check) { check.environment["BANSLIP_DB_PASSWORD"] = "outra"; },
       "Base de dados", "A senha vem de BANSLIP_DB_PASSWORD",
       {"Tabela TABELA_CADERNO", "Marcas"}},
      {"no such database",
       [](CheckSite& c, Launch& check) {
         check.arguments = {ListCommand(c.site.folder.File("Nada.db"), c.site.settings(), {"B0001"})};
       },
       "Base de dados", "NADA.DB"},
      {"index missing",
       [](CheckSite& c, Launch&) { c.site.host.Execute("DROP INDEX ID_DUPLIC"); },
       "Tabela TABELA_CADERNO", "ID_DUPLIC"},
      {"customers' table missing",
       [](CheckSite& c, Launch&) { c.site.host.Execute("DROP TABLE TABELA_CLI"); },
       "Tabela TABELA_CLI", "TABELA_CLI"},
      {"settings file named without a folder, not where it is looked for",
       [](CheckSite& c, Launch& check) {
         check.environment["BANSLIP_SYSTEM_DIR"] = c.site.spool();
         check.arguments = {ListCommand(c.site.host.path(), "CFG.INI", {"B0001"})};
       },
       "Arquivo de configuração", "na pasta de BANSLIP_SYSTEM_DIR", {"Impressora"}},
      {"a fee that is not an amount",
       [](CheckSite& c, Launch&) {
         WriteFile(c.site.settings(), "[Imprime Bloqueto]\r\nNome=Matricial\r\nTaxa=dois\r\n");
       },
       "Arquivo de configuração", "Ocorreu o erro 13"},
      {"no printer named",
       [](CheckSite& c, Launch&) { WriteFile(c.site.settings(), "[Imprime Bloqueto]\r\nTaxa=1\r\n"); },
       "Impressora", "não dá a impressora (chave Nome da seção [Imprime Bloqueto])"},
      {"a printer that does not exist",
       [](CheckSite& c, Launch&) {
         WriteFile(c.site.settings(), Settings("Laser"));
         std::filesystem::create_directory(c.site.spool() + "/EPSON");
       },
       "Impressora", "as impressoras que existem (pastas de impressora em"},
      {"a log folder that cannot be made",
       [](CheckSite& c, Launch&) { WriteFile(c.site.app() + "/LOGs", "not a folder"); },
       "Log", "LOGs"},
      {"the print server's module missing",
       [](CheckSite& c, Launch& check) {
         check.environment.erase("BANSLIP_SPOOL_DIR");
         std::filesystem::remove(c.site.app() + "/" + kCupsModule);
       },
       "Módulos", "banslip-cups.so"},
      {"an installation setting it cannot take",
       [](CheckSite&, Launch& check) { check.environment["BANSLIP_DB_LOCK_WAIT"] = "muito"; },
       "Instalação", "BANSLIP_DB_LOCK_WAIT"},
      {"a command line without its fields",
       [](CheckSite&, Launch& check) { check.arguments = {"base.db"}; },
       "Linha de comando", "BASE;CONFIGURACAO;", {"Base de dados", "Impressora"}},
  };
  for (const Mistake& mistake : mistakes) {
    SCOPED_TRACE(mistake.name);
    CheckSite check;
    Launch launch = check.Check();
    mistake.make(check, launch);
    const Ended run = RunToEnd(launch);
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string line = LineOf(run.output, mistake.subject);
    EXPECT_TRUE(line.starts_with("FALHA")) << run.output;
    EXPECT_NE(line.find(mistake.says), std::string::npos) << mistake.says << "\n" << run.output;
    for (const char* later : mistake.not_checked) {
      EXPECT_TRUE(LineOf(run.output, later).starts_with("--")) << later << "\n" << run.output;
    }
    EXPECT_NE(run.output.find("não seria executado"), std::string::npos) << run.output;
    check.ExpectNothingDone();
  }
}

// A direct-mode line marks nothing, so a file nobody may write serves it;
// a list does not. Run as a user who is not the owner, as the ERP's users are.
TEST(CheckTest, MarksAndLogAsAUserWhoCannotWriteThem) {
  const std::string why = CannotRunAsNobody();
  if (!why.empty()) GTEST_SKIP() << "needs to run as nobody: " << why;
  CheckSite check;
  check.site.OpenToNobody();
  ::chmod(check.site.host.path().c_str(), 0444);
  std::filesystem::create_directory(check.site.app() + "/LOGs");
  ::chmod((check.site.app() + "/LOGs").c_str(), 0755);
  Launch list = check.Check();
  list.as_nobody = true;
  const Ended run = RunToEnd(list);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(LineOf(run.output, "Marcas").starts_with("FALHA")) << run.output;
  const std::string log = LineOf(run.output, "Log");
  EXPECT_TRUE(log.starts_with("FALHA")) << run.output;
  EXPECT_NE(log.find("adduser USUARIO banslip"), std::string::npos) << run.output;

  ::chmod((check.site.app() + "/LOGs").c_str(), 0777);
  Launch direct = list;
  direct.arguments = {check.site.host.path() + ";" + check.site.settings() +
                      ";B;C;15;10/05/2004;20/04/2004;N1;100,00;Local;"};
  const Ended direct_run = RunToEnd(direct);
  EXPECT_EQ(direct_run.status, 0) << direct_run.output;
  EXPECT_NE(LineOf(direct_run.output, "Marcas").find("o modo direto não marca"), std::string::npos)
      << direct_run.output;
}

// Through a print server: its queue is found without a job being made on
// it, and a name that is none of its queues is told with those there are.
TEST(CheckTest, PrintServerQueuesAreFoundAndListed) {
  PrinterListener printer;
  ASSERT_EQ(printer.error(), "");
  CheckSite check;
  ::chmod(check.site.folder.path().c_str(), 0755);
  PrivatePrintServer server(check.site.folder.File("cupsd"), printer.port());
  if (!server.why_not().empty()) GTEST_SKIP() << "no print server: " << server.why_not();

  Launch launch = check.Check();
  launch.environment.erase("BANSLIP_SPOOL_DIR");
  launch.environment["CUPS_SERVER"] = server.socket();
  WriteFile(check.site.settings(), Settings(PrivatePrintServer::kQueue));
  const Ended ready = RunToEnd(launch);
  EXPECT_EQ(ready.status, 0) << ready.output;
  EXPECT_TRUE(LineOf(ready.output, "Impressora").starts_with("ok ")) << ready.output;
  EXPECT_EQ(server.EndedJobState(1, std::chrono::milliseconds(0)), 0) << "a job was made";

  WriteFile(check.site.settings(), Settings("Laser"));
  const Ended missing = RunToEnd(launch);
  EXPECT_EQ(missing.status, 1) << missing.output;
  const std::string line = LineOf(missing.output, "Impressora");
  EXPECT_TRUE(line.starts_with("FALHA")) << missing.output;
  EXPECT_NE(line.find(std::string("'") + PrivatePrintServer::kQueue + "'"), std::string::npos)
      << missing.output;

  // The local copy a job keeps until the server holds it needs its folder.
  WriteFile(check.site.settings(), Settings(PrivatePrintServer::kQueue));
  WriteFile(check.site.app() + "/Copias", "not a folder");
  const Ended no_journal = RunToEnd(launch);
  EXPECT_EQ(no_journal.status, 1) << no_journal.output;
  EXPECT_NE(LineOf(no_journal.output, "Impressora").find("cópia local"), std::string::npos)
      << no_journal.output;
  std::filesystem::remove(check.site.app() + "/Copias");

  ASSERT_EQ(server.Command(std::string("cupsreject ") + PrivatePrintServer::kQueue), 0);
  const Ended refusing = RunToEnd(launch);
  EXPECT_EQ(refusing.status, 1) << refusing.output;
  EXPECT_NE(LineOf(refusing.output, "Impressora").find("cupsaccept"), std::string::npos)
      << refusing.output;
  check.ExpectNothingDone();
}

// The modules line: the system's own modules this installation may load,
// then each database backend's module, whose absence fails no check (only a
// database of its kind needs it).
TEST(CheckTest, ModulesLineListsTheSystemsModulesThenTheBackends) {
  if (!Exists(BuiltProgram(kPostgresModule))) GTEST_SKIP() << "no PostgreSQL module built";
  if (!Exists(BuiltProgram(kOdbcModule))) GTEST_SKIP() << "no ODBC module built";
  const std::string odbc = std::string(kOdbcModule) + " carrega; ";
  const std::string postgres = odbc + kPostgresModule;
  const struct {
    const char* name;
    std::function<void(CheckSite&, Launch&)> make;
    std::string line;
  } cases[] = {
      {"as installed", [](CheckSite&, Launch&) {}, postgres + " carrega"},
      {"the PostgreSQL module missing",
       [](CheckSite& c, Launch&) { std::filesystem::remove(c.site.app() + "/" + kPostgresModule); },
       postgres + " ausente (só uma base num servidor PostgreSQL precisa dele)"},
      {"the ODBC module missing",
       [](CheckSite& c, Launch&) { std::filesystem::remove(c.site.app() + "/" + kOdbcModule); },
       std::string(kOdbcModule) +
           " ausente (só um arquivo do Access ou um DSN de arquivo precisa dele, e, no Linux, do "
           "unixODBC, libodbc.so.2); " + kPostgresModule + " carrega"},
      {"the window asked for",
       [](CheckSite&, Launch& check) { check.environment["BANSLIP_UI"] = "window"; },
       std::string(kWindowModule) + " carrega; " + postgres + " carrega"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckSite check;
    Launch launch = check.Check();
    c.make(check, launch);
    const Ended run = RunToEnd(launch);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(LineOf(run.output, "Módulos"), "ok     Módulos: " + c.line) << run.output;
  }
}

// The ODBC routes as the check sees them: the drivers by the edition that
// reaches each, the one an Access file would be opened with or the refusal
// that says what to install, a File DSN's password others may read refused
// unshown, and the driver manager missing under the module.
TEST(CheckTest, OdbcRoutesNameTheirDriversAndRefusals) {
  if (!Exists(BuiltProgram(kOdbcModule))) GTEST_SKIP() << "no ODBC module built";
  const std::string ace_driver = "Microsoft Access Driver (*.mdb, *.accdb)";
  const std::string bits = std::to_string(kProgramBits);
  std::string access_page("\x00\x01\x00\x00Standard ACE DB\x00", 20);
  access_page.resize(4096, '\0');
  const struct {
    const char* name;
    std::vector<RegisteredDriver> drivers;
    std::string database;  // its content; the file is DADOS
    mode_t mode;
    std::vector<std::pair<std::string, std::string>> lines;  // subject, what it starts with or holds
  } cases[] = {
      {"an Access file, no driver",
       {{"SQLite3", kProgramBits}},
       access_page,
       0644,
       {{"Drivers ODBC", "FALHA  Drivers ODBC: para programas de " + bits +
                             " bits, como estes: 'SQLite3'; nenhum abre o arquivo do Access"},
        {"Base de dados", "Microsoft Access Database Engine de " + bits + " bits"}}},
      {"an Access file, its driver registered",
       {{ace_driver, kProgramBits}},
       access_page,
       0644,
       {{"Drivers ODBC", "seria aberto com '" + ace_driver + "'"}}},
      {"a File DSN's password every user may read",
       {},
       "[ODBC]\r\nDRIVER=SQLite3\r\nPWD=Segr3do-do-DSN\r\n",
       0644,
       {{"Base de dados", "qualquer usuário desta máquina pode lê-lo"},
        {"Drivers ODBC", "ok     Drivers ODBC: nenhum registrado neste computador"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckSite check;
    const std::string database = check.site.folder.File("DADOS");
    WriteFile(database, c.database);
    ::chmod(database.c_str(), c.mode);
    RegisteredOdbcDrivers drivers(c.drivers);
    Launch launch = check.Check();
    launch.arguments = {ListCommand(database, check.site.settings(), check.site.ids)};
    for (const auto& [name, value] : drivers.Environment()) launch.environment[name] = value;
    const Ended run = RunToEnd(launch);
    EXPECT_EQ(run.status, 1) << run.output;
    for (const auto& [subject, says] : c.lines) {
      EXPECT_NE(LineOf(run.output, subject).find(says), std::string::npos)
          << subject << ": " << says << "\n" << run.output;
    }
    EXPECT_EQ(run.output.find("Segr3do"), std::string::npos) << run.output;
    check.ExpectNothingDone();
  }

  // A site ready on a File DSN: the driver connected, the tables and marks
  // checked through it.
  {
    CheckSite check;
    HostDatabase plain(check.site.folder.File("Plain.db"), "");
    const std::vector<std::string> ids = AddOffice(plain, 2);
    const std::string dsn = check.site.folder.File("Base.dsn");
    WriteFile(dsn, "[ODBC]\r\nDRIVER=SQLite3\r\nDatabase=" + plain.path() + "\r\n");
    Launch launch = check.Check();
    launch.arguments = {ListCommand(dsn, check.site.settings(), ids)};
    const Ended run = RunToEnd(launch);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Tudo pronto"), std::string::npos) << run.output;
    EXPECT_TRUE(LineOf(run.output, "Marcas").starts_with("ok ")) << run.output;
    EXPECT_TRUE(plain.BillField(ids[0], "Banco") == Value(Null{})) << "nothing marked";
  }

  // The module there, the driver manager it needs not.
  CheckSite check;
  const std::string module = check.site.app() + "/" + kOdbcModule;
  std::string bytes = ReadFile(module);
  const size_t at = bytes.find(std::string("libodbc.so.2\0", 13));
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 13, std::string("libodbc.so.0\0", 13));
  WriteFile(module, bytes);
  const Ended run = RunToEnd(check.Check());
  EXPECT_EQ(run.status, 0) << "only a database of its kind needs it\n" << run.output;
  const std::string modules = LineOf(run.output, "Módulos");
  EXPECT_NE(modules.find(std::string(kOdbcModule) + " não carrega: "), std::string::npos) << run.output;
  EXPECT_NE(modules.find("libodbc.so.0"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace banslip::reliability
