#include "job/print_settings.h"

#include <string_view>

#include "job/host_records.h"
#include "printer/text_folding.h"
#include "values/regional.h"
#include "values/text.h"

namespace banslip {
namespace {

constexpr char kSecao[] = "Imprime Bloqueto";
// Buffer sizes of the desktop call, the terminating null included.
constexpr size_t kTamanhoTexto = kLarguraInstrucao + 1;
constexpr size_t kTamanhoValor = 14;

// `text` left-aligned in exactly `width` characters, cut or filled with spaces.
std::string LeftAligned(std::string_view text, size_t width) {
  std::u32string chars = Utf8ToUtf32(text);
  chars.resize(width, U' ');
  return Utf32ToUtf8(chars);
}

}  // namespace

void pLerConfiguracao(ProfileReader& perfil, const std::string& arquivo_configuracao,
                      ConfigImpressao& config) {
  config.Impressora = perfil.GetString(kSecao, "Nome", " ", kTamanhoTexto, arquivo_configuracao);
  for (size_t i = 0; i < config.Instrucoes.size(); ++i) {
    const std::string linha = perfil.GetString(kSecao, "Linha" + std::to_string(i), " ",
                                               kTamanhoTexto, arquivo_configuracao);
    // Folded here, once: every slip prints them as they are now.
    config.Instrucoes[i] = fRemoverAcentos(LeftAligned(linha, kLarguraInstrucao));
  }
  config.Limite =
      TextToMoeda(perfil.GetString(kSecao, "Limite", "0", kTamanhoValor, arquivo_configuracao));
  config.Taxa =
      TextToMoeda(perfil.GetString(kSecao, "Taxa", "0", kTamanhoValor, arquivo_configuracao));
}

void pLerTaxaJuros(Database& base_dados, ConfigImpressao& config) {
  config.TaxaJuros = ReadTaxaJuros(base_dados);
}

}  // namespace banslip
