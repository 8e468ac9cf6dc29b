/*
 * Runs one command line through the driver on the bench's services; the log, its files and the
 * interruption watch carry over from run to run.
 */
#include "tests/support/job_bench.h"

#include "job/rotinas_bloquetos.h"
#include "slip/layout_banco.h"

namespace banslip::testing {

JobBench::JobBench(const std::string& settings_folder, UserInterface& ui, ::banslip::Clock& clock)
    : ui_(ui),
      clock_(clock),
      perfil_(settings_folder),
      log_(ui, files, clock, ProgramLocation{"/opt/app", "banslip347"}) {
  files.folders.insert("/opt/app");
}

JobOutcome JobBench::Run(DatabaseEngine& engine, Spooler& spooler, const std::string& comando,
                         const std::string& senha) {
  // Built afresh for each run, so nothing the driver holds reaches the next one.
  RotinasBloquetosMatriciais rotinas(
      JobServices{engine, perfil_, spooler, ui_, log_, clock_, interrupcoes, senha},
      *LayoutDoBanco(banco_), banco_);
  rotinas.vComando = comando;
  return rotinas.pImpressaoDuplicatas();
}

}  // namespace banslip::testing
