// Every way a run can fail to open its printer, through the real programs: a
// settings file that is not where the command line says, one named without a
// folder and not in the folder it is looked for in, a settings file without
// "Nome", a name no queue can have, a queue the server does not have, a
// print server that is not running, a missing printer or spool folder, the
// print server's module missing. Under a host that reads nothing back each
// must show a box and leave one log line that names the printer (or the
// settings file) and the reason; nothing is printed or marked, and the exit
// status stays 2. Only a blank command line ends without a word.
#include <gtest/gtest.h>

#include "tests/reliability/reliability.h"
#include "tests/support/print_server.h"

namespace banslip::reliability {
namespace {

// What a case sets up beside the installation, and which printer route it
// takes.
struct Where {
  Installation& site;
  Launch& job;
  PrivatePrintServer& server;
};

// The run through the private print server instead of the spool folder.
void ThroughTheServer(Where& at) {
  at.job.environment.erase("BANSLIP_SPOOL_DIR");
  at.job.environment["CUPS_SERVER"] = at.server.socket();
}

// `settings` as the job's settings file.
void Settle(Where& at, const std::string& settings) {
  WriteFile(at.site.settings(), settings);
}

// The job's command line with `settings` in place of the settings file.
void NameSettings(Where& at, const std::string& settings) {
  at.job.arguments = {ListCommand(at.site.host.path(), settings, at.site.ids)};
}

TEST(UnopenedPrinterTest, EveryCauseIsReportedAndNothingIsMarked) {
  TempFolder servers;
  PrivatePrintServer server(servers.File("cupsd"), 9143);
  if (!server.why_not().empty()) GTEST_SKIP() << "no print server: " << server.why_not();
  TempFolder stopped_folder;
  PrivatePrintServer stopped(stopped_folder.File("cupsd"), 9144);
  const std::string stopped_socket = stopped.socket();
  stopped.Stop();

  const struct {
    const char* name;
    std::function<void(Where&)> prepare;
    std::function<std::string(const Installation&)> reason;  // in the box and the log line
  } cases[] = {
      {"mistyped settings path",
       [](Where& at) { NameSettings(at, at.site.folder.File("CFGG.INI")); },
       [](const Installation& site) {
         return "Ocorreu o erro 76 - Caminho não encontrado: o arquivo de configuração '" +
                site.folder.File("CFGG.INI") + "' não existe";
       }},
      {"settings named without a folder, not beside the program",
       [](Where& at) { NameSettings(at, "CFG.INI"); },
       [](const Installation& site) {
         return "o arquivo de configuração '" + site.app() + "/CFG.INI' não existe";
       }},
      {"settings named without a folder, not in BANSLIP_SYSTEM_DIR",
       [](Where& at) {
         at.job.environment["BANSLIP_SYSTEM_DIR"] = at.site.spool();
         NameSettings(at, "CFG.INI");
       },
       [](const Installation& site) {
         return "o arquivo de configuração '" + site.spool() + "/CFG.INI' não existe";
       }},
      {"settings that cannot be read (a file the system refuses to read)",
       [](Where& at) { NameSettings(at, "/proc/self/mem"); },
       [](const Installation&) {
         return std::string(
             "Ocorreu o erro 76 - Caminho não encontrado: o arquivo de configuração "
             "'/proc/self/mem' não existe ou não pode ser lido");
       }},
      {"settings without Nome",
       [](Where& at) { Settle(at, "[Imprime Bloqueto]\r\nLimite=100,00\r\n"); },
       [](const Installation& site) {
         return "Ocorreu o erro 5 - Chamada de procedimento ou argumento inválido: o arquivo de "
                "configuração '" +
                site.settings() + "' não dá a impressora (chave Nome";
       }},
      {"a Nome no queue can have",
       [](Where& at) {
         ThroughTheServer(at);
         Settle(at, Settings("EPSON LX-300"));
       },
       [](const Installation&) {
         return std::string(
             "Ocorreu o erro 57 - Erro de E/S do dispositivo: 'EPSON LX-300' não "
             "pode ser o nome de uma impressora do servidor de impressão: um nome "
             "de fila não tem espaços");
       }},
      {"a queue the server does not have",
       [](Where& at) {
         ThroughTheServer(at);
         Settle(at, Settings("EPSON_LX-300"));
       },
       [](const Installation&) {
         return std::string(
             "Ocorreu o erro 57 - Erro de E/S do dispositivo: a impressora não "
             "existe no servidor de impressão (fila 'EPSON_LX-300')");
       }},
      {"the print server not running",
       [&](Where& at) {
         ThroughTheServer(at);
         at.job.environment["CUPS_SERVER"] = stopped_socket;
         Settle(at, Settings(PrivatePrintServer::kQueue));
       },
       [&](const Installation&) {
         return std::string(
                    "Ocorreu o erro 57 - Erro de E/S do dispositivo: a impressora não "
                    "pôde ser procurada no servidor de impressão (fila '") +
                PrivatePrintServer::kQueue +
                "'): não foi possível conectar ao servidor de impressão '" + stopped_socket + "'";
       }},
      {"the print server's module missing",
       [](Where& at) {
         ThroughTheServer(at);
         Settle(at, Settings(PrivatePrintServer::kQueue));
         std::filesystem::remove(at.site.app() + "/" + kCupsModule);
       },
       [](const Installation& site) {
         return "Ocorreu o erro 48 - Erro ao carregar o módulo '" + site.app() + "/" + kCupsModule +
                "'";
       }},
      {"no printer folder", [](Where& at) { Settle(at, Settings("Laser")); },
       [](const Installation& site) {
         return "Ocorreu o erro 76 - Caminho não encontrado: não há pasta da impressora 'Laser' "
                "em '" +
                site.spool() + "'";
       }},
      {"no spool folder",
       [](Where& at) { at.job.environment["BANSLIP_SPOOL_DIR"] = at.site.folder.File("nada"); },
       [](const Installation& site) {
         return "Ocorreu o erro 76 - Caminho não encontrado: '" + site.folder.File("nada") +
                "' (a pasta de impressão, onde se procura a pasta da impressora 'Matricial')";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation site(3);
    Launch job = site.Job();
    Where at{site, job, server};
    c.prepare(at);
    const Ended run = RunToEnd(job);
    const std::string reason = c.reason(site);

    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find(reason), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(kRotinaDriver), std::string::npos) << run.output;
    const LogFile log = ReadLog(site.log());
    EXPECT_TRUE(log.faults.empty()) << log.faults.front();
    ASSERT_EQ(log.lines.size(), 1u) << run.output;
    EXPECT_NE(log.lines[0].find(reason), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find(std::string("banslip347:") + kRotinaDriver), std::string::npos)
        << log.lines[0];
    EXPECT_TRUE(site.Marked().empty());
    EXPECT_TRUE(FilesStarting(site.printer(), "").empty()) << "nothing printed";
    EXPECT_EQ(log.lines[0].find(Installation::kSenha), std::string::npos);
  }
}

// A program in a folder of its own without its modules, with
// CUPS as its route: a run that never opens a printer never needs the
// module. A blank command line still ends without a word; a header that
// fails, or a database that cannot be opened, is reported as itself.
TEST(UnopenedPrinterTest, RunsThatOpenNoPrinterNeedNoModule) {
  Installation site(3);
  std::filesystem::remove(site.app() + "/" + kCupsModule);
  std::filesystem::remove(site.app() + "/" + kWindowModule);
  const struct {
    const char* name;
    std::string command;
    int status;
    std::string reported;  // empty: nothing shown, no log
  } cases[] = {
      {"blank command line", "   ", 0, ""},
      {"no command line", "", 0, ""},
      {"header without its separators", site.host.path(), 1, "Ocorreu o erro 5 - "},
      {"missing database", site.folder.File("NADA.DB") + ";" + site.settings() + ";B;D;B0001;", 1,
       "Ocorreu o erro 3024 - "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(site.app() + "/LOGs");
    Launch job = site.Job();
    job.environment.erase("BANSLIP_SPOOL_DIR");
    job.environment["CUPS_SERVER"] = site.folder.File("no-server.sock");
    job.arguments = {c.command};
    const Ended run = RunToEnd(job);

    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_EQ(run.output.find("erro 48"), std::string::npos) << run.output;
    if (c.reported.empty()) {
      EXPECT_EQ(run.output, "");
      EXPECT_FALSE(Exists(site.app() + "/LOGs"));
    } else {
      EXPECT_NE(run.output.find(c.reported), std::string::npos) << run.output;
      const LogFile log = ReadLog(site.log());
      ASSERT_EQ(log.lines.size(), 1u);
      EXPECT_NE(log.lines[0].find(c.reported), std::string::npos) << log.lines[0];
    }
    EXPECT_TRUE(site.Marked().empty());
  }
}

}  // namespace
}  // namespace banslip::reliability
