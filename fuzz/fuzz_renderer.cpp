// One slip of any bank for an arbitrary customer record, bill and settings,
// printed through MPrinter into a fake spooler. The slip is the set-up bytes,
// 25 lines of at most 80 printable characters each ended by CR LF, and a form
// feed; or the failure is reported in a box, the lines sent so far are whole,
// and the slip still ends with its form feed so that later slips keep to
// their forms.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "job/error_log.h"
#include "job/print_settings.h"
#include "platform/fakes/fake_clock.h"
#include "platform/fakes/fake_file_system.h"
#include "platform/fakes/fake_spooler.h"
#include "platform/fakes/fake_table_cursor.h"
#include "platform/fakes/fake_user_interface.h"
#include "platform/text.h"
#include "printer/m_printer.h"
#include "slip/layout_banco.h"
#include "slip/renderer.h"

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
  const Moeda valor = fuzz::ConsumeMoeda(input);
  const Date vencimento = fuzz::ConsumeDate(input);
  const Date dia = fuzz::ConsumeDate(input);
  const bool bancario = input.ConsumeBool();
  const std::string duplicata = input.ConsumeRandomLengthString(40);
  const std::string local = input.ConsumeRandomLengthString(90);
  FakeTableCursor clientes({fuzz::Cliente(input)});

  FakeSpooler spooler;
  MPrinter impressora(spooler);
  FUZZ_CHECK(impressora.OpenPrinter("EPSON LX-300") == 1);
  const size_t aberto = spooler.jobs.at(0).bytes.size();
  FakeUserInterface ui;
  FakeFileSystem arquivos;
  arquivos.folders = {"/opt", "/opt/app"};
  FakeClock relogio;
  ErrorLog log(ui, arquivos, relogio, ProgramLocation{"/opt/app", "banslip347"});
  ContextoImpressao contexto{impressora, clientes, config, log};

  bool impresso = false;
  try {
    impresso = SlipRenderer(layout).pImprimir(contexto, vencimento, dia, duplicata, valor, bancario,
                                              local);
  } catch (const Failure& falha) {
    fuzz::UnexpectedFailure(falha);
  } catch (...) {
    fuzz::UnexpectedException();
  }

  const std::string_view slip = std::string_view(spooler.jobs.at(0).bytes).substr(aberto);
  FUZZ_CHECK(slip.starts_with(fuzz::kPreparo));
  const size_t linhas = fuzz::Linhas(slip.substr(fuzz::kPreparo.size()));
  if (impresso) {
    FUZZ_CHECK(linhas == fuzz::kLinhas);
    // Only the address joining may have reported a failure of its own.
    FUZZ_CHECK(ui.errors.size() <= 1);
  } else {
    FUZZ_CHECK(linhas < fuzz::kLinhas);
    FUZZ_CHECK(!ui.errors.empty());
    FUZZ_CHECK(ui.errors.back().find("ImprimeBloqueto.pImprimir") != std::string::npos);
  }
  for (const std::string& caixa : ui.errors) FUZZ_CHECK(caixa.starts_with("Ocorreu o erro "));
  return 0;
}
