#include "banks/run_bank_program.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "job/error_log.h"
#include "job/exit_status.h"
#include "job/imprime_bloqueto.h"
#include "platform/console_user_interface.h"
#include "platform/failure.h"
#include "platform/folder_spooler.h"
#include "platform/ini_profile_reader.h"
#include "platform/installation.h"
#include "platform/program_location.h"
#include "platform/real_file_system.h"
#include "platform/service_modules.h"
#include "platform/sqlite_database.h"
#include "platform/system_clock.h"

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
std::unique_ptr<UserInterface> EscolherInterface(UiChoice escolha, const std::string& pasta) {
  const bool tem_tela = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY");
  auto console = std::make_unique<ConsoleUserInterface>(std::cerr);
  if (escolha == UiChoice::kWindow || (escolha == UiChoice::kAuto && tem_tela)) {
    try {
      if (auto janela = LoadWindow(pasta)) return janela;
    } catch (const Failure& falha) {
      console->ShowError(FailureMessage(falha) + "!");
    }
  }
  return console;
}

}  // namespace

int RunBankProgram(std::string_view codigo_banco, int argc, char** argv) {
  // A log that meets a file-size limit must fail its write, not kill the job.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);

  const LayoutBanco* layout = LayoutDoBanco(codigo_banco);
  if (layout == nullptr) {
    std::fprintf(stderr, "Nenhum formulário para o banco %.*s\n",
                 static_cast<int>(codigo_banco.size()), codigo_banco.data());
    return kSaidaBancoDesconhecido;
  }
  const ProgramLocation programa = CurrentProgramLocation(argc > 0 ? argv[0] : nullptr);
  const InstallationSettings instalacao = ReadInstallationSettings(Ambiente, programa.folder);

  std::unique_ptr<UserInterface> ui = EscolherInterface(instalacao.ui, programa.folder);
  RealFileSystem arquivos;
  SystemClock relogio;
  ErrorLog log(*ui, arquivos, relogio, programa);
  SqliteEngine motor;
  IniProfileReader perfil(instalacao.system_folder);
  std::unique_ptr<Spooler> spooler;
  if (instalacao.spool_folder) {
    spooler = std::make_unique<FolderSpooler>(*instalacao.spool_folder);
  } else {
    try {
      spooler = LoadCupsSpooler(programa.folder);
    } catch (const Failure& falha) {
      ui->ShowError(FailureMessage(falha) + "!");
      return kSaidaFalhaNaAtivacao;
    }
  }

  ImprimeBloqueto janela(
      *layout, ServicosDoJob{motor, perfil, *spooler, log, relogio, instalacao.database_password});
  return janela.Executar(argc, argv);
}

}  // namespace banslip
