// `pImprimir`: one slip, 25 lines of 80 columns at the bank's lines and
// columns, then a form feed.
#pragma once

#include <string>

#include "job/error_log.h"
#include "job/print_settings.h"
#include "platform/database.h"
#include "platform/date.h"
#include "platform/moeda.h"
#include "printer/m_printer.h"
#include "slip/layout_banco.h"

namespace banslip {

// What a slip is printed with besides its own values; all owned by the job.
struct ContextoImpressao {
  MPrinter& impressora;
  TableCursor& clientes;    // standing on the slip's customer
  ConfigImpressao& config;  // its instruction lines are folded in place
  ErrorLog& log;
};

class SlipRenderer {
 public:
  explicit SlipRenderer(const LayoutBanco& layout) : layout_(layout) {}

  // Prints one slip. A failure is reported through the log as
  // "ImprimeBloqueto.pImprimir"; the slip then still ends with its form feed,
  // so later slips keep to their forms. True when the whole slip was printed.
  bool pImprimir(ContextoImpressao& contexto, const Date& Vencimento, const Date& Dia,
                 const std::string& Duplicata, Moeda Valor, bool Bancario,
                 const std::string& LocalPagamento) const;

 private:
  const LayoutBanco& layout_;
};

}  // namespace banslip
