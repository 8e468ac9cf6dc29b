// Opening the printer the settings name, and telling the operator why it
// cannot be opened: a run that ends without printing must never end unseen.
#pragma once

#include <optional>
#include <string>

#include "job/print_settings.h"
#include "platform/profile_reader.h"
#include "printer/m_printer.h"
#include "values/failure.h"

namespace banslip {

// Opens `impressora` on `config.Impressora`. Nothing when it opened; else the
// failure to report, naming the printer and the reason: the settings file
// `arquivo_configuracao` missing, or fitting several files that differ only
// in case (76, with the path it was looked for at), the file giving no
// "Nome" (5), or what the spooler answered (no such queue or printer folder,
// the print server out of reach, its module missing).
std::optional<Failure> OpenConfiguredPrinter(MPrinter& impressora, const ConfigImpressao& config,
                                             ProfileReader& perfil,
                                             const std::string& arquivo_configuracao);

}  // namespace banslip
