// banslip_handin [--conferido] ARQUIVO
// banslip_handin
// banslip_handin --help | --version
//
// Hands in, exactly once, a job an earlier run left on this machine (a
// spool folder's hidden job file, or a print journal whose job the print
// server did not take whole): its whole slips, whose bills are marked, go to
// its printer through the installation's own spooler, built as the programs
// build it from their folder, and the file goes once the printer's side holds
// them. Without a file it lists those that wait. Each hand-in, done or
// failed, is one line in the programs' log.
//
// Exit status: 0 handed in (listing: nothing waits); 1 it failed, the file
// is as it was; 2 wrong arguments; 3 nothing to hand in; 4 the paper must be
// checked first; 5 listing: jobs wait.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "job/error_log.h"
#include "job/hand_in.h"
#include "job/help_version.h"
#include "platform/installation.h"
#include "platform/interruption_watch.h"
#include "platform/program_location.h"
#include "platform/system_services.h"
#include "values/failure.h"
#include "values/text.h"

namespace {

using namespace banslip;

std::string Help(bool portugues) {
  if (portugues) {
    return "Uso: banslip_handin [--conferido] ARQUIVO\n"
           "     banslip_handin\n"
           "     banslip_handin --help | --version\n"
           "\n"
           "Entrega, uma vez só, o trabalho que uma execução anterior deixou no ARQUIVO\n"
           "(o arquivo oculto de uma pasta de impressora, ou a cópia local de um trabalho\n"
           "que o servidor de impressão não recebeu inteiro): os bloquetos inteiros, de\n"
           "duplicatas já marcadas, vão para a impressora dele pelo caminho dos programas,\n"
           "e o arquivo sai só quando a impressora os tem. Sem ARQUIVO, lista os que\n"
           "esperam, cada um com o seu comando. --conferido: os formulários impressos foram\n"
           "olhados e os bloquetos do arquivo não estão lá. Cada entrega vai para o log.\n"
           "\n"
           "Código de saída: 0 entregue (sem ARQUIVO: nada espera); 1 falhou, o arquivo\n"
           "ficou como estava; 2 argumentos errados; 3 nada a entregar; 4 confira o papel\n"
           "e rode de novo com --conferido; 5 sem ARQUIVO: há trabalhos pendentes.\n"
           "Veja banslip(1).\n";
  }
  return "Usage: banslip_handin [--conferido] FILE\n"
         "       banslip_handin\n"
         "       banslip_handin --help | --version\n"
         "\n"
         "Hands in, exactly once, the job an earlier run left in FILE (a spool folder's\n"
         "hidden job file, or the journal of a job the print server did not take whole):\n"
         "its whole slips, whose bills are marked, go to its printer by the programs'\n"
         "route, and the file goes only once the printer's side holds them. Without\n"
         "FILE, lists those that wait, each with its command. --conferido: the printed\n"
         "forms were looked at and the file's slips are not there. Each hand-in is\n"
         "logged. It reports in Portuguese, the operators' language.\n"
         "\n"
         "Exit status: 0 handed in (without FILE: nothing waits); 1 it failed, the file\n"
         "is as it was; 2 wrong arguments; 3 nothing to hand in; 4 check the paper and\n"
         "run again with --conferido; 5 without FILE: jobs wait. See banslip(1).\n";
}

std::optional<std::string> Environment(const char* name) { return EnvironmentValue(name); }

int Run(const std::vector<std::string>& arguments, InterruptionWatch& paradas) {
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  pointers.push_back(nullptr);
  const int argc = static_cast<int>(arguments.size());
  if (auto status = AnswerHelpOrVersion(argc, pointers.data(), "banslip_handin",
                                        Help(HelpInPortuguese()), std::cout)) {
    return *status;
  }
  const std::optional<HandInRequest> request =
      ParseHandInArguments(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
  if (!request) {
    std::cerr << Help(HelpInPortuguese());
    return kHandInWrongArguments;
  }
  const ProgramLocation programa = CurrentProgramLocation(argc > 0 ? pointers[0] : nullptr);
  const InstallationSettings instalacao = ReadInstallationSettings(Environment, programa.folder);
  if (instalacao.invalid_setting) {
    std::cout << WithoutControls(FailureMessage(*instalacao.invalid_setting)) << "!\n";
    return kHandInFailed;
  }
  // A log that cannot be written says so on the terminal and waits for no one.
  const std::unique_ptr<UserInterface> console =
      ChooseUserInterface(UiChoice::kConsole, programa.folder, paradas);
  const std::unique_ptr<FileSystem> arquivos = MakeFileSystem();
  const std::unique_ptr<Clock> relogio = MakeClock();
  ErrorLog log(*console, *arquivos, *relogio, programa);
  const std::unique_ptr<Spooler> spooler =
      SpoolerForInstallation(instalacao, programa.folder, &paradas);
  return HandInPending(*request, *spooler, log, programa.name, std::cout);
}

}  // namespace

int main(int argc, char** argv) {
  // First of all, as in the programs: a stop request cuts the hand-in's
  // waits short instead of killing it between two of its steps.
  std::unique_ptr<InterruptionWatch> paradas;
  try {
    paradas = WatchStopRequests();
  } catch (...) {
    std::cerr << "banslip_handin: "
              << WithoutControls(FailureMessage(FailureFromCurrentException())) << "!\n";
    return kHandInFailed;
  }
  // Whatever fails, the tool says it and ends with its status.
  try {
    // As UTF-8 on every system, as the programs read them.
    return Run(ProgramArguments(argc, argv), *paradas);
  } catch (...) {
    std::cerr << "banslip_handin: "
              << WithoutControls(FailureMessage(FailureFromCurrentException())) << "!\n";
    return kHandInFailed;
  }
}
