// The window `ImprimeBloqueto`: the program's start-up object. Its activation
// takes the command line, fixes the bank and runs the one job of the run.
#pragma once

#include <string>

#include "job/rotinas_bloquetos.h"
#include "slip/layout_banco.h"
#include "slip/renderer.h"

namespace banslip {

class ImprimeBloqueto {
 public:
  // `layout` and everything in `servicos` must outlive the window.
  ImprimeBloqueto(const LayoutBanco& layout, ServicosDoJob servicos)
      : layout_(layout), renderer_(layout), servicos_(std::move(servicos)) {}

  // The deliverable's three-digit bank code, set at activation.
  std::string vBanco;

  // Shows the window, runs the job for the command line `argv[1..]` and
  // returns the program's exit status (job/exit_status.h).
  int Executar(int argc, const char* const* argv);

  // Prints one slip (see SlipRenderer).
  bool pImprimir(ContextoImpressao& contexto, const Date& Vencimento, const Date& Dia,
                 const std::string& Duplicata, Moeda Valor, bool Bancario,
                 const std::string& LocalPagamento) const {
    return renderer_.pImprimir(contexto, Vencimento, Dia, Duplicata, Valor, Bancario,
                               LocalPagamento);
  }

 private:
  int Form_Activate(int argc, const char* const* argv);

  const LayoutBanco& layout_;
  SlipRenderer renderer_;
  ServicosDoJob servicos_;
};

}  // namespace banslip
