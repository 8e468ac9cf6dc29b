#include "banks/run_bank_program.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "banks/bank_program_help.h"
#include "banks/host_database_engine.h"
#include "job/error_log.h"
#include "job/exit_status.h"
#include "job/help_version.h"
#include "job/imprime_bloqueto.h"
#include "platform/installation.h"
#include "platform/program_location.h"
#include "platform/system_services.h"
#include "values/failure.h"
#include "values/text.h"

namespace banslip {
namespace {

std::optional<std::string> Environment(const char* nome) { return EnvironmentValue(nome); }

// The run once the stop signals are watched: the installation, the services
// and the job.
int RunJob(const LayoutBanco& layout, int argc, char** argv, InterruptionWatch& interrupcoes) {
  const ProgramLocation programa = CurrentProgramLocation(argc > 0 ? argv[0] : nullptr);
  const InstallationSettings instalacao = ReadInstallationSettings(Environment, programa.folder);

  std::unique_ptr<UserInterface> ui =
      ChooseUserInterface(instalacao.ui, programa.folder, interrupcoes);
  if (instalacao.invalid_setting) {
    // The setting's value, as the environment gave it, is quoted.
    ui->ShowError(WithoutControls(FailureMessage(*instalacao.invalid_setting)) + "!");
    return kExitActivationFailed;
  }
  const std::unique_ptr<FileSystem> arquivos = MakeFileSystem();
  const std::unique_ptr<Clock> relogio = MakeClock();
  ErrorLog log(*ui, *arquivos, *relogio, programa);
  HostDatabaseEngine motor(instalacao.database_lock_wait_ms, programa.folder, &interrupcoes);
  const std::unique_ptr<ProfileReader> perfil = MakeProfileReader(instalacao);
  // The print server's module is loaded only when the job opens the printer;
  // when it cannot be, that is reported as the reason the printer could not
  // be opened.
  const std::unique_ptr<Spooler> spooler =
      SpoolerForInstallation(instalacao, programa.folder, &interrupcoes);

  ImprimeBloqueto janela(layout, JobServices{motor, *perfil, *spooler, *ui, log, *relogio,
                                               interrupcoes, instalacao.database_password});
  return janela.Run(argc, argv);
}

// RunBankProgram, but for the exceptions it lets through.
int Start(std::string_view codigo_banco, int argc, char** argv) {
  // "--help" and "--version" answer before anything is opened: no window, no
  // log line, no job. Any other first argument is the host's command line.
  if (const LayoutBanco* banco = LayoutDoBanco(codigo_banco)) {
    const std::string program = "banslip" + std::string(codigo_banco);
    if (auto status = AnswerHelpOrVersion(argc, argv, program,
                                          BankProgramHelp(*banco, HelpInPortuguese()), std::cout)) {
      return *status;
    }
  }
  // First of all, before any library can start a thread: a request to stop
  // (SIGTERM, SIGHUP, SIGINT; on Windows Ctrl+C, a closed console, a logoff)
  // stops the job between two slips instead of killing it with a slip marked
  // but never handed to the printer.
  std::unique_ptr<InterruptionWatch> interrupcoes;
  try {
    interrupcoes = WatchStopRequests();
  } catch (const Failure& falha) {
    std::fprintf(stderr, "%s!\n", FailureMessage(falha).c_str());
    return kExitActivationFailed;
  }

  const LayoutBanco* layout = LayoutDoBanco(codigo_banco);
  if (layout == nullptr) {
    std::fprintf(stderr, "Nenhum formulário para o banco %.*s\n",
                 static_cast<int>(codigo_banco.size()), codigo_banco.data());
    return kExitUnknownBank;
  }
  return RunJob(*layout, argc, argv, *interrupcoes);
}

}  // namespace

int RunBankProgram(std::string_view codigo_banco, int argc, char** argv) {
  // The job reports its own failures; whatever fails around it (the window,
  // the settings) is said on standard error, and the program ends with its
  // status rather than on an exception.
  try {
    std::vector<std::string> argumentos = ProgramArguments(argc, argv);
    std::vector<char*> ponteiros;
    for (std::string& argumento : argumentos) ponteiros.push_back(argumento.data());
    ponteiros.push_back(nullptr);
    return Start(codigo_banco, static_cast<int>(argumentos.size()), ponteiros.data());
  } catch (...) {
    std::fprintf(stderr, "%s!\n",
                 WithoutControls(FailureMessage(FailureFromCurrentException())).c_str());
    return kExitActivationFailed;
  }
}

}  // namespace banslip
