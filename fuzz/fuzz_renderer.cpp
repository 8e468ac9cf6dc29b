// One slip of any bank for an arbitrary customer record, bill and settings:
// gathered into its boxes, laid out on the bank's form and printed through
// MPrinter into a fake spooler. The layout is 25 lines, each " " or 80
// characters without a control character; the slip sent is the set-up bytes,
// the lines above any box that failed (all 25 when none did), each ended by
// CR LF, and a form feed, so that later slips keep to their forms. A failure
// carries a number and a description.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "job/gather_bloqueto.h"
#include "job/print_settings.h"
#include "printer/m_printer.h"
#include "slip/layout_banco.h"
#include "slip/renderer.h"
#include "tests/fakes/fake_spooler.h"
#include "tests/fakes/fake_table_cursor.h"
#include "values/text.h"

namespace banslip::fuzz {
namespace {

constexpr std::string_view kPreparo = "\x1b\x30\x1b\x43\x20\x12";
constexpr size_t kLinhas = 25;
constexpr size_t kLargura = 80;

// An instruction line as the settings reader leaves it: 42 characters.
std::string Instrucao(FuzzedDataProvider& input) {
  std::u32string linha = Utf8ToUtf32(input.ConsumeRandomLengthString(60));
  linha.resize(kLarguraInstrucao, U' ');
  return Utf32ToUtf8(linha);
}

// The customer record: each field missing, null or of any kind.
FakeTableCursor::Record Cliente(FuzzedDataProvider& input) {
  FakeTableCursor::Record registro;
  for (const char* campo : {"Nome", "CNPJ", "CIC", "Endereco_Logradouro", "Endereco_Numero",
                            "Endereco_Complemento", "Cidade", "CEP"}) {
    switch (input.ConsumeIntegralInRange(0, 15)) {
      case 0:
        break;  // missing
      case 1:
        registro[campo] = ConsumeValue(input, 90);
        break;
      default:
        registro[campo] = input.ConsumeRandomLengthString(90);
        break;
    }
  }
  return registro;
}

// A laid-out line as the channel gets it: " ", or 80 characters of which
// none is a control character.
void CheckLine(const std::string& linha) {
  if (linha == " ") return;
  const std::u32string caracteres = Utf8ToUtf32(linha);
  FUZZ_CHECK(caracteres.size() == kLargura);
  for (char32_t c : caracteres) FUZZ_CHECK(c >= 0x20 && !(c >= 0x7F && c <= 0x9F));
}

// Splits what one slip sent into lines and checks their shape; returns the
// count of lines. `bytes` starts after the set-up and must end with the form
// feed.
size_t Linhas(std::string_view bytes) {
  FUZZ_CHECK(!bytes.empty() && bytes.back() == '\f');
  bytes.remove_suffix(1);
  size_t linhas = 0;
  while (!bytes.empty()) {
    const size_t fim = bytes.find("\r\n");
    FUZZ_CHECK(fim != std::string_view::npos);
    const std::string_view linha = bytes.substr(0, fim);
    FUZZ_CHECK(linha == " " || linha.size() == kLargura);
    for (char c : linha) {
      const auto byte = static_cast<unsigned char>(c);
      FUZZ_CHECK(byte >= 0x20 && byte != 0x7f);  // no control code inside a line
    }
    bytes.remove_prefix(fim + 2);
    ++linhas;
  }
  return linhas;
}

}  // namespace
}  // namespace banslip::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace banslip;
  FuzzedDataProvider input(data, size);

  const auto bancos = LayoutsBancos();
  const LayoutBanco& layout = bancos[input.ConsumeIntegralInRange<size_t>(0, bancos.size() - 1)];
  ConfigImpressao config;
  config.TaxaJuros = fuzz::ConsumeMoeda(input);
  config.Limite = fuzz::ConsumeMoeda(input);
  config.Taxa = fuzz::ConsumeMoeda(input);
  for (std::string& linha : config.Instrucoes) {
    if (input.ConsumeBool()) linha = fuzz::Instrucao(input);
  }
  DuplicataValues duplicata;
  duplicata.valor = fuzz::ConsumeMoeda(input);
  duplicata.vencimento = fuzz::ConsumeDate(input);
  duplicata.dia = fuzz::ConsumeDate(input);
  duplicata.bancario = input.ConsumeBool();
  duplicata.duplicata = input.ConsumeRandomLengthString(40);
  duplicata.local_pagamento = input.ConsumeRandomLengthString(90);
  FakeTableCursor clientes({fuzz::Cliente(input)});

  FakeSpooler spooler;
  MPrinter impressora(spooler);
  FUZZ_CHECK(impressora.OpenPrinter("EPSON LX-300") == 1);
  const size_t aberto = spooler.jobs.at(0).bytes.size();

  GatheredBloqueto gathered;
  try {
    gathered = GatherBloqueto(layout, config, clientes, duplicata);
    const LinhasDoBloqueto linhas = LayOutBloqueto(layout, gathered.bloqueto);
    for (const std::string& linha : linhas) fuzz::CheckLine(linha);
    FUZZ_CHECK(gathered.lines_ready >= 0 &&
               static_cast<size_t>(gathered.lines_ready) <= fuzz::kLinhas);
    PrintBloqueto(impressora, std::span(linhas).first(static_cast<size_t>(gathered.lines_ready)));
  } catch (const Failure& falha) {
    fuzz::UnexpectedFailure(falha);
  } catch (...) {
    fuzz::UnexpectedException();
  }

  const std::string_view slip = std::string_view(spooler.jobs.at(0).bytes).substr(aberto);
  FUZZ_CHECK(slip.starts_with(fuzz::kPreparo));
  const size_t linhas = fuzz::Linhas(slip.substr(fuzz::kPreparo.size()));
  FUZZ_CHECK(linhas == static_cast<size_t>(gathered.lines_ready));
  if (gathered.failure) {
    fuzz::CheckFailure(*gathered.failure);
    FUZZ_CHECK(linhas < fuzz::kLinhas);
    // Nothing below the failed box was gathered.
    FUZZ_CHECK(gathered.bloqueto.endereco.empty());
  } else {
    FUZZ_CHECK(linhas == fuzz::kLinhas);
  }
  if (gathered.address_failure) fuzz::CheckFailure(*gathered.address_failure);
  return 0;
}
