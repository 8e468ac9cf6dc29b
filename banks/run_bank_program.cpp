#include "banks/run_bank_program.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "banks/bank_program_help.h"
#include "banks/host_database_engine.h"
#include "job/error_log.h"
#include "job/exit_status.h"
#include "job/help_version.h"
#include "job/imprime_bloqueto.h"
#include "platform/installation.h"
#include "posix/console_user_interface.h"
#include "posix/ini_profile_reader.h"
#include "posix/program_location.h"
#include "posix/real_file_system.h"
#include "posix/service_modules.h"
#include "posix/signalfd_watch.h"
#include "posix/system_clock.h"
#include "values/failure.h"
#include "values/text.h"

namespace banslip {
namespace {

std::optional<std::string> Ambiente(const char* nome) {
  const char* valor = std::getenv(nome);
  if (valor == nullptr) return std::nullopt;
  return std::string(valor);
}

// The window when chosen, or by default when there is a display; else the
// console. A window module that cannot be loaded is reported on the console,
// and the job goes on there.
std::unique_ptr<UserInterface> EscolherInterface(UiChoice escolha, const std::string& pasta,
                                                 InterruptionWatch& interrupcoes) {
  const bool tem_tela = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY");
  auto console = std::make_unique<ConsoleUserInterface>(STDERR_FILENO, &interrupcoes);
  if (escolha == UiChoice::kWindow || (escolha == UiChoice::kAuto && tem_tela)) {
    try {
      if (auto janela = LoadWindow(pasta, &interrupcoes)) return janela;
    } catch (const Failure& falha) {
      console->ShowError(WithoutControls(FailureMessage(falha)) + "!");
    }
  }
  return console;
}

// The run once the stop signals are watched: the installation, the services
// and the job.
int Executar(const LayoutBanco& layout, int argc, char** argv, SignalfdWatch& interrupcoes) {
  const ProgramLocation programa = CurrentProgramLocation(argc > 0 ? argv[0] : nullptr);
  const InstallationSettings instalacao = ReadInstallationSettings(Ambiente, programa.folder);

  std::unique_ptr<UserInterface> ui =
      EscolherInterface(instalacao.ui, programa.folder, interrupcoes);
  if (instalacao.invalid_setting) {
    // The setting's value, as the environment gave it, is quoted.
    ui->ShowError(WithoutControls(FailureMessage(*instalacao.invalid_setting)) + "!");
    return kSaidaFalhaNaAtivacao;
  }
  RealFileSystem arquivos;
  SystemClock relogio;
  ErrorLog log(*ui, arquivos, relogio, programa);
  HostDatabaseEngine motor(instalacao.database_lock_wait_ms, programa.folder, &interrupcoes);
  IniProfileReader perfil(instalacao.system_folder);
  // The print server's module is loaded only when the job opens the printer;
  // when it cannot be, that is reported as the reason the printer could not
  // be opened.
  const std::unique_ptr<Spooler> spooler =
      SpoolerForInstallation(instalacao, programa.folder, &interrupcoes);

  ImprimeBloqueto janela(layout, ServicosDoJob{motor, perfil, *spooler, *ui, log, relogio,
                                               interrupcoes, instalacao.database_password});
  return janela.Executar(argc, argv);
}

// RunBankProgram, but for the exceptions it lets through.
int Iniciar(std::string_view codigo_banco, int argc, char** argv) {
  // "--help" and "--version" answer before anything is opened: no window, no
  // log line, no job. Any other first argument is the host's command line.
  if (const LayoutBanco* banco = LayoutDoBanco(codigo_banco)) {
    const std::string program = "banslip" + std::string(codigo_banco);
    if (auto status = AnswerHelpOrVersion(argc, argv, program,
                                          BankProgramHelp(*banco, HelpInPortuguese()), std::cout)) {
      return *status;
    }
  }
  // First of all, before any library can start a thread: SIGTERM, SIGHUP and
  // SIGINT stop the job between two slips instead of killing it with a slip
  // marked but never handed to the printer.
  std::unique_ptr<SignalfdWatch> interrupcoes;
  try {
    interrupcoes = std::make_unique<SignalfdWatch>();
  } catch (const Failure& falha) {
    std::fprintf(stderr, "%s!\n", FailureMessage(falha).c_str());
    return kSaidaFalhaNaAtivacao;
  }
  // A log that meets a file-size limit must fail its write, not kill the job.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);

  const LayoutBanco* layout = LayoutDoBanco(codigo_banco);
  if (layout == nullptr) {
    std::fprintf(stderr, "Nenhum formulário para o banco %.*s\n",
                 static_cast<int>(codigo_banco.size()), codigo_banco.data());
    return kSaidaBancoDesconhecido;
  }
  return Executar(*layout, argc, argv, *interrupcoes);
}

}  // namespace

int RunBankProgram(std::string_view codigo_banco, int argc, char** argv) {
  // The job reports its own failures; whatever fails around it (the window,
  // the settings) is said on standard error, and the program ends with its
  // status rather than on an exception.
  try {
    return Iniciar(codigo_banco, argc, argv);
  } catch (...) {
    std::fprintf(stderr, "%s!\n",
                 WithoutControls(FailureMessage(FailureFromCurrentException())).c_str());
    return kSaidaFalhaNaAtivacao;
  }
}

}  // namespace banslip
