#include "job/imprime_bloqueto.h"

#include "job/command_line.h"
#include "job/exit_status.h"
#include "platform/failure.h"

namespace banslip {

int ImprimeBloqueto::Executar(int argc, const char* const* argv) {
  int saida = kSaidaConcluido;
  servicos_.log.ui().Run([&] { saida = Form_Activate(argc, argv); });
  return saida;
}

int ImprimeBloqueto::Form_Activate(int argc, const char* const* argv) {
  try {
    RotinasBloquetosMatriciais rotinas(servicos_, renderer_, vBanco);
    rotinas.vComando = PrepararComando(argc, argv);
    vBanco = std::string(layout_.Codigo);
    const int relatos_antes = servicos_.log.Relatos();
    const FimDoJob fim = rotinas.pImpressaoDuplicatas();
    if (fim == FimDoJob::kSemImpressora) return kSaidaSemImpressora;
    const bool avisou = rotinas.Avisos() > 0 || servicos_.log.Relatos() > relatos_antes;
    return avisou ? kSaidaComAvisos : kSaidaConcluido;
  } catch (...) {
    // Shown, not logged: the log is for failures of the job itself.
    servicos_.log.ui().ShowError(FailureMessage(FailureFromCurrentException()) + "!");
    return kSaidaFalhaNaAtivacao;
  }
}

}  // namespace banslip
