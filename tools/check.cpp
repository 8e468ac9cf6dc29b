// banslip_check COMMAND_LINE...
// banslip_check --help | --version
//
// Checks, before the first job, everything a bank program needs to run a
// job on COMMAND_LINE (the arguments the ERP would give it, or just
// "BASE;CONFIGURACAO;"), by the programs' own route and from their folder:
// its edition (the system and its width, which on Windows is the ODBC
// drivers' it reaches), the installation's settings, the command line, the database opened with
// BANSLIP_DB_PASSWORD, its tables, indexes and fields, the marks writable,
// the settings file and where it was looked for, the printer its Nome names
// (the printers that exist when it names none), the jobs earlier runs left
// whose slips wait for banslip_handin, the log writable, the modules
// beside the programs, and the ODBC drivers by the edition that reaches each. It prints nothing on a printer, marks
// nothing and writes no log line; it reports in Portuguese, one line a
// thing.
//
// Exit status: 0 when a job on that command line would run (also when jobs
// wait to be handed in: that is said last); 1 when
// something it needs fails; 2 when the arguments are wrong.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "banks/host_backends.h"
#include "banks/host_database_engine.h"
#include "banks/odbc_drivers_check.h"
#include "job/command_line.h"
#include "job/error_log.h"
#include "job/help_version.h"
#include "job/job_check.h"
#include "platform/installation.h"
#include "platform/odbc_drivers.h"
#include "platform/interruption_watch.h"
#include "platform/program_location.h"
#include "platform/system_services.h"
#include "values/failure.h"
#include "values/text.h"

namespace {

using namespace banslip;
using Outcome = CheckedItem::Outcome;

std::string Help(bool portugues) {
  if (portugues) {
    return "Uso: banslip_check LINHA_DE_COMANDO...\n"
           "     banslip_check --help | --version\n"
           "\n"
           "Verifica, antes do primeiro trabalho, tudo o que um programa de banco precisa\n"
           "para um trabalho com a LINHA_DE_COMANDO que o ERP lhe daria (ou só\n"
           "BASE;CONFIGURACAO;): as variáveis BANSLIP_*, a linha de comando, a base de dados\n"
           "aberta com BANSLIP_DB_PASSWORD, suas tabelas, índices e campos, as marcas\n"
           "graváveis, o arquivo de configuração e onde foi procurado, a impressora da chave\n"
           "Nome (com as que existem, quando não é nenhuma delas), os trabalhos pendentes\n"
           "(marcados AVISO: entregue-os com banslip_handin), o log, os módulos e os\n"
           "drivers ODBC (32 ou 64 bits; o que abriria um arquivo do Access). Rode-o com\n"
           "as mesmas variáveis e o mesmo usuário do script do ERP. Nada é impresso nem\n"
           "marcado, e nenhuma linha vai para o log.\n"
           "\n"
           "Código de saída: 0 um trabalho seria executado; 1 algo de que ele precisa\n"
           "falha (marcado FALHA); 2 argumentos errados. Veja banslip(1).\n";
  }
  return "Usage: banslip_check COMMAND_LINE...\n"
         "       banslip_check --help | --version\n"
         "\n"
         "Checks, before the first job, everything a bank program needs to run a job on\n"
         "COMMAND_LINE (the arguments the ERP would give it, or just BASE;SETTINGS;):\n"
         "the BANSLIP_* variables, the command line, the database opened with\n"
         "BANSLIP_DB_PASSWORD, its tables, indexes and fields, the marks writable, the\n"
         "settings file and where it was looked for, the printer its Nome names (with\n"
         "the printers that exist when it names none), the jobs waiting to be handed in\n"
         "(marked AVISO: hand them in with banslip_handin), the log, the modules and the\n"
         "ODBC drivers (32- or 64-bit; the one an Access file would be opened with). Run\n"
         "it with the ERP wrapper's variables and user. Nothing is printed or marked and\n"
         "no line goes to the log. It reports in Portuguese, the operators' language.\n"
         "\n"
         "Exit status: 0 a job would run; 1 something it needs fails (marked FALHA);\n"
         "2 wrong arguments. See banslip(1).\n";
}

std::optional<std::string> Environment(const char* name) { return EnvironmentValue(name); }

// The modules beside the programs: those this installation needs, and those
// a job goes without (the window: messages go to the console; a database
// backend's: only a database of its kind needs it).
CheckedItem Modules(const std::string& folder, const InstallationSettings& instalacao) {
  CheckedItem item{"Módulos", Outcome::kPassed, {}};
  std::vector<ModuleCheck> modules = CheckModules(folder, instalacao);
  for (ModuleCheck& backend : CheckBackendModules(folder)) modules.push_back(std::move(backend));
  for (const ModuleCheck& module : modules) {
    std::string text = module.module + " carrega";
    if (module.failure && module.required) {
      item.outcome = Outcome::kFailed;
      text = FailureMessage(*module.failure) + module.failed_note;
    } else if (module.failure) {
      text = module.module + module.failed_note;
    }
    item.finding += (item.finding.empty() ? "" : "; ") + text;
  }
  return item;
}

// The ODBC drivers, by the edition that reaches each, and the one an Access
// file on the command line would be opened with.
CheckedItem OdbcDrivers(const std::string& vComando) {
  const std::string base = vComando.substr(0, vComando.find(';'));
  const OdbcDriversFinding found =
      CheckOdbcDrivers(base, InstalledOdbcDrivers(Environment), kProgramBits);
  return {"Drivers ODBC", found.failed ? Outcome::kFailed : Outcome::kPassed, found.finding};
}

// The check waits on nothing a stop request should cut short: Ctrl+C ends
// it as it ends any command.
class NoStopRequests : public InterruptionWatch {
 public:
  int Interruption() override { return 0; }
  int Descriptor() const override { return -1; }
  std::chrono::steady_clock::time_point FirstSeen() const override { return {}; }
};

void Print(const CheckedItem& item) {
  const char* label = item.outcome == Outcome::kPassed    ? "ok   "
                      : item.outcome == Outcome::kFailed  ? "FALHA"
                      : item.outcome == Outcome::kWaiting ? "AVISO"
                                                          : "--   ";
  std::string finding = item.finding;
  if (item.outcome == Outcome::kNotChecked) finding = "não verificado: " + finding;
  // The findings quote the command line and files, which may hold anything.
  std::cout << label << "  " << item.subject << ": " << WithoutControls(finding) << "\n";
}

int Check(int argc, char** argv) {
  if (auto status =
          AnswerHelpOrVersion(argc, argv, "banslip_check", Help(HelpInPortuguese()), std::cout)) {
    return *status;
  }
  const std::string vComando = PrepararComando(argc, argv);
  if (vComando.empty()) {
    std::cerr << Help(HelpInPortuguese());
    return 2;
  }
  const ProgramLocation programa = CurrentProgramLocation(argc > 0 ? argv[0] : nullptr);
  const InstallationSettings instalacao = ReadInstallationSettings(Environment, programa.folder);

  // First, whatever else fails: which drivers the tool and the programs
  // beside it can reach depends on it.
  std::vector<CheckedItem> items{{"Edição", Outcome::kPassed, SystemEdition()}};
  if (instalacao.invalid_setting) {
    items.push_back({"Instalação", Outcome::kFailed, FailureMessage(*instalacao.invalid_setting)});
  } else {
    const std::optional<std::string> sistema = Environment("BANSLIP_SYSTEM_DIR");
    NoStopRequests sem_paradas;
    const std::unique_ptr<UserInterface> console =
        ChooseUserInterface(UiChoice::kConsole, programa.folder, sem_paradas);
    const std::unique_ptr<FileSystem> arquivos = MakeFileSystem();
    const std::unique_ptr<Clock> relogio = MakeClock();
    ErrorLog log(*console, *arquivos, *relogio, programa);
    HostDatabaseEngine motor(instalacao.database_lock_wait_ms, programa.folder);
    const std::unique_ptr<ProfileReader> perfil = MakeProfileReader(instalacao);
    const std::unique_ptr<Spooler> spooler = SpoolerForInstallation(instalacao, programa.folder);
    const CheckServices servicos{
        motor,
        *perfil,
        *spooler,
        log,
        instalacao.database_password,
        instalacao.spool_folder
            ? "pastas de impressora em '" + *instalacao.spool_folder + "' (BANSLIP_SPOOL_DIR)"
            : SystemPrinterRoute(),
        sistema && !sistema->empty()
            ? "na pasta de BANSLIP_SYSTEM_DIR, '" + instalacao.system_folder + "'"
            : UnnamedSystemFolder(instalacao) + ", pois BANSLIP_SYSTEM_DIR não está definida"};
    items.push_back({"Instalação", Outcome::kPassed,
                     "programas em '" + programa.folder + "', impressoras: " +
                         servicos.printer_route});
    for (CheckedItem& item : CheckJob(vComando, servicos)) items.push_back(std::move(item));
    items.push_back(Modules(programa.folder, instalacao));
    items.push_back(OdbcDrivers(vComando));
  }

  std::cout << "Verificação de um trabalho (nada é impresso nem marcado):\n";
  bool pronto = true;
  bool pendentes = false;
  for (const CheckedItem& item : items) {
    Print(item);
    pendentes = pendentes || item.outcome == Outcome::kWaiting;
    pronto = pronto && (item.outcome == Outcome::kPassed || item.outcome == Outcome::kWaiting);
  }
  if (!pronto) {
    std::cout << "Um trabalho com esta linha de comando não seria executado: corrija o que está "
                 "marcado FALHA e verifique de novo.\n";
  } else if (pendentes) {
    std::cout << "Um trabalho com esta linha de comando seria executado, mas bloquetos de "
                 "duplicatas já marcadas esperam ser entregues: entregue cada "
                 "trabalho pendente com o comando da sua linha.\n";
  } else {
    std::cout << "Tudo pronto: um trabalho com esta linha de comando seria executado.\n";
  }
  return pronto ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever fails, the tool says it and ends with its status.
  try {
    // As UTF-8 on every system, as the programs read them.
    std::vector<std::string> arguments = ProgramArguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return Check(static_cast<int>(arguments.size()), pointers.data());
  } catch (...) {
    std::cerr << "banslip_check: " << WithoutControls(FailureMessage(FailureFromCurrentException()))
              << "!\n";
    return 1;
  }
}
