// The print settings of one run (`ConfigImpressao`) and their two readers.
#pragma once

#include <array>
#include <string>

#include "platform/database.h"
#include "platform/profile_reader.h"
#include "slip/bloqueto.h"
#include "values/moeda.h"

namespace banslip {

// Filled once by the two readers below, then only read.
struct ConfigImpressao {
  std::string Impressora;  // 0 to 42 characters
  // Each exactly 42 characters, left-aligned and filled up with spaces;
  // upper-cased and without accents (fRemoverAcentos) once read.
  std::array<std::string, 6> Instrucoes{
      std::string(kLarguraInstrucao, ' '), std::string(kLarguraInstrucao, ' '),
      std::string(kLarguraInstrucao, ' '), std::string(kLarguraInstrucao, ' '),
      std::string(kLarguraInstrucao, ' '), std::string(kLarguraInstrucao, ' ')};
  Moeda Limite;
  Moeda Taxa;
  Moeda TaxaJuros;  // percentage of the amount per day of delay
};

// Reads "Nome", "Linha0" to "Linha5", "Limite" and "Taxa" of the section
// "Imprime Bloqueto" of `arquivo_configuracao`; folds the instruction lines
// (fRemoverAcentos). Throws Failure when "Limite" or
// "Taxa" is not an amount (13) or out of range (6); values stored before the
// failure stay.
void pLerConfiguracao(ProfileReader& perfil, const std::string& arquivo_configuracao,
                      ConfigImpressao& config);

// Reads the host's interest rate into `config` (ReadTaxaJuros,
// job/host_records.h). Throws its Failure.
void pLerTaxaJuros(Database& base_dados, ConfigImpressao& config);

}  // namespace banslip
