/*
 * Runs the job inside the window's activation and turns its outcome into the exit status. A
 * failure that gets out of the job becomes an error box and kExitActivationFailed.
 */
#include "job/imprime_bloqueto.h"

#include "job/command_line.h"
#include "job/exit_status.h"
#include "values/failure.h"
#include "values/text.h"

namespace banslip {

int ImprimeBloqueto::Run(int argc, const char* const* argv) {
  int saida = kExitCompleted;
  // `saida` is captured by reference because the window's callback hands nothing back.
  servicos_.ui.Run([&] { saida = Form_Activate(argc, argv); });
  return saida;
}

int ImprimeBloqueto::Form_Activate(int argc, const char* const* argv) {
  try {
    vBanco = std::string(layout_.Codigo);
    RotinasBloquetosMatriciais rotinas(servicos_, layout_, vBanco);
    rotinas.vComando = PrepararComando(argc, argv);
    return ExitStatus(rotinas.pImpressaoDuplicatas());
  } catch (...) {
    // Shown, not logged: the log is for failures of the job itself.
    servicos_.ui.ShowError(WithoutControls(FailureMessage(FailureFromCurrentException())) + "!");
    return kExitActivationFailed;
  }
}

}  // namespace banslip
