// banslip_align BANK SETTINGS_FILE
// banslip_align --help | --version
//
// Prints one alignment slip for the form of BANK (its three-digit code, or
// the program's name, banslip347) on the printer SETTINGS_FILE names, by the
// same route as the programs: the settings file read as they read it (a name
// without a folder is looked for in BANSLIP_SYSTEM_DIR, or beside this tool),
// the printer a folder of BANSLIP_SPOOL_DIR when it is set and a CUPS queue
// otherwise. Every box of the form is filled with "1234567890..." as wide as
// the box, and nothing else is printed but the form's fixed texts, so that
// the operator can line the paper up before a run. It touches no database
// and writes no log.
//
// Exit status: 0 when the slip was handed to the printer whole; 1 when it
// was not (the settings or the printer failed: said on standard error); 2
// when the arguments are wrong.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "job/help_version.h"
#include "job/open_printer.h"
#include "job/print_settings.h"
#include "platform/installation.h"
#include "platform/program_location.h"
#include "platform/system_services.h"
#include "printer/m_printer.h"
#include "slip/alignment.h"
#include "slip/layout_banco.h"
#include "slip/renderer.h"
#include "values/failure.h"

namespace {

using namespace banslip;

int Usage() {
  std::cerr << "usage: banslip_align BANK SETTINGS_FILE\n"
               "Prints one slip with every box of BANK's form filled with 1234567890..., on the\n"
               "printer the settings file names, to line the forms up in the printer.\n"
               "BANK is the three-digit code (or the program's name):";
  for (const LayoutBanco& layout : LayoutsBancos()) std::cerr << ' ' << layout.Codigo;
  std::cerr << "\n";
  return 2;
}

// The text of --help: the usage, the banks it knows and the exit statuses.
std::string Help(bool portugues) {
  std::string codes;
  for (const LayoutBanco& layout : LayoutsBancos()) codes += " " + std::string(layout.Codigo);
  if (portugues) {
    return "Uso: banslip_align BANCO ARQUIVO_DE_CONFIGURACAO\n"
           "     banslip_align --help | --version\n"
           "\n"
           "Imprime um bloqueto com todos os campos do formulário do BANCO preenchidos\n"
           "com 1234567890..., na impressora que o arquivo de configuração indica, pelo\n"
           "mesmo caminho dos programas, para alinhar os formulários na impressora.\n"
           "BANCO é o código de três dígitos ou o nome do programa (banslip347):\n" +
           codes +
           ".\n"
           "\n"
           "Código de saída: 0 entregue à impressora; 1 não entregue (o motivo na saída\n"
           "de erros); 2 argumentos errados. Veja banslip(1).\n";
  }
  return "Usage: banslip_align BANK SETTINGS_FILE\n"
         "       banslip_align --help | --version\n"
         "\n"
         "Prints one slip with every box of BANK's form filled with 1234567890..., on\n"
         "the printer the settings file names, by the programs' own route, to line the\n"
         "forms up in the printer. BANK is the three-digit code or the program's name\n"
         "(banslip347):" +
         codes +
         ".\n"
         "\n"
         "Exit status: 0 handed to the printer; 1 not (the reason on standard error);\n"
         "2 wrong arguments. See banslip(1).\n";
}

int Failed(const Failure& failure) {
  std::cout.flush();
  std::cerr << "banslip_align: " << FailureMessage(failure) << "!\n";
  return 1;
}

std::optional<std::string> Environment(const char* name) { return EnvironmentValue(name); }

int Align(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
  // Whatever fails, the tool says it and ends with its status.
  try {
    return Align(argc, argv);
  } catch (...) {
    return Failed(FailureFromCurrentException());
  }
}

namespace {

int Align(int argc, char** argv) {
  if (auto status =
          AnswerHelpOrVersion(argc, argv, "banslip_align", Help(HelpInPortuguese()), std::cout)) {
    return *status;
  }
  if (argc != 3) return Usage();
  std::string_view banco = argv[1];
  if (banco.starts_with("banslip")) banco.remove_prefix(std::string_view("banslip").size());
  const LayoutBanco* layout = LayoutDoBanco(banco);
  if (layout == nullptr || std::string_view(argv[2]).empty()) return Usage();
#ifdef SIGPIPE
  // A print server that drops the connection must fail the write, not end the tool.
  std::signal(SIGPIPE, SIG_IGN);
#endif

  const ProgramLocation programa = CurrentProgramLocation(argv[0]);
  const InstallationSettings instalacao = ReadInstallationSettings(Environment, programa.folder);
  if (instalacao.invalid_setting) return Failed(*instalacao.invalid_setting);

  const std::string arquivo = argv[2];
  const std::unique_ptr<ProfileReader> leitor = MakeProfileReader(instalacao);
  ProfileReader& perfil = *leitor;
  ConfigImpressao config;
  try {
    pLerConfiguracao(perfil, arquivo, config);
  } catch (const Failure& failure) {
    return Failed(failure);
  }

  const std::unique_ptr<Spooler> spooler = SpoolerForInstallation(instalacao, programa.folder);
  MPrinter impressora(*spooler);
  if (const std::optional<Failure> failure =
          OpenConfiguredPrinter(impressora, config, perfil, arquivo)) {
    return Failed(*failure);
  }
  std::optional<Failure> failure;
  try {
    PrintBloqueto(impressora, LayOutBloqueto(*layout, AlignmentBloqueto(*layout)));
  } catch (const Failure& send_failure) {
    failure = send_failure;
  }
  impressora.ClosePrinter();
  if (!failure) failure = impressora.Flush();
  if (failure) return Failed(*failure);
  std::cout << "Bloqueto de alinhamento do banco " << layout->Codigo << " (" << layout->Nome
            << ") entregue à impressora '" << config.Impressora << "'.\n";
  return 0;
}

}  // namespace
