// The window `ImprimeBloqueto`: the program's start-up object. Its activation
// takes the command line, fixes the bank and runs the one job of the run.
#pragma once

#include <string>

#include "job/rotinas_bloquetos.h"
#include "slip/layout_banco.h"

namespace banslip {

class ImprimeBloqueto {
 public:
  // `layout` and everything in `servicos` must outlive the window; the window
  // and its boxes are `servicos.ui`.
  ImprimeBloqueto(const LayoutBanco& layout, JobServices servicos)
      : layout_(layout), servicos_(std::move(servicos)) {}

  // The deliverable's three-digit bank code, set at activation.
  std::string vBanco;

  // Shows the window, runs the job for the command line `argv[1..]` and
  // returns the program's exit status (job/exit_status.h).
  int Run(int argc, const char* const* argv);

 private:
  int Form_Activate(int argc, const char* const* argv);

  const LayoutBanco& layout_;
  JobServices servicos_;
};

}  // namespace banslip
