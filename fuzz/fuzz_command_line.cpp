// The command line as the job driver takes it: the arguments joined, trimmed
// and upper-cased, then the header's four fields and either the list of bills
// or the six fields of one slip, each field converted as the driver converts
// it. The input is the raw command line; NUL bytes split it into arguments.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "job/command_line.h"
#include "values/regional.h"
#include "values/text.h"

namespace banslip::fuzz {
namespace {

// CommandFields::Take, checked: the field and its ";" are exactly what left
// the front.
std::string Tomar(CommandFields& comando) {
  const std::string antes(comando.Rest());
  try {
    std::string campo = comando.Take();
    FUZZ_CHECK(campo.find(';') == std::string::npos);
    FUZZ_CHECK(antes == campo + ";" + std::string(comando.Rest()));
    return campo;
  } catch (const Failure& falha) {
    CheckFailure(falha);
    FUZZ_CHECK(falha.number == err::kInvalidArgument);
    FUZZ_CHECK(comando.Rest() == antes);
    FUZZ_CHECK(antes.find(';') == std::string::npos);
    throw;
  }
}

template <typename Conversao>
auto Converter(Conversao conversao, const std::string& campo) {
  try {
    return conversao(campo);
  } catch (const Failure& falha) {
    CheckConversionFailure(falha);
    throw;
  }
}

void ModoLista(CommandFields& comando) {
  while (comando.HasField()) {
    const size_t antes = comando.Rest().size();
    const std::string identificador = Tomar(comando);
    FUZZ_CHECK(comando.Rest().size() == antes - identificador.size() - 1);
  }
  // A last piece without its ";" is dropped.
  FUZZ_CHECK(comando.Rest().find(';') == std::string_view::npos);
}

void ModoDireto(CommandFields& comando) {
  Converter(TextToWholeNumber, Tomar(comando));
  const Date vencimento = Converter(TextToDate, Tomar(comando));
  FUZZ_CHECK(IsValidDate(vencimento));
  const Date dia = Converter(TextToDate, Tomar(comando));
  FUZZ_CHECK(IsValidDate(dia));
  Tomar(comando);
  Converter(TextToMoeda, Tomar(comando));
  Tomar(comando);
}

// The steps of the job that read the command line, in the driver's order.
void Job(const std::string& vComando) {
  if (vComando.empty()) return;
  CommandFields comando(vComando);
  try {
    Tomar(comando);
    Tomar(comando);
    Tomar(comando);
    const bool lista = Tomar(comando) == "D";
    if (lista) {
      ModoLista(comando);
    } else {
      ModoDireto(comando);
    }
  } catch (const Failure&) {
    // Checked where it was thrown; the driver reports it and cleans up.
  } catch (...) {
    UnexpectedException();
  }
}

void CheckPrepared(std::string_view preparado, std::string_view origem) {
  FUZZ_CHECK(TrimBlanks(preparado) == preparado);
  FUZZ_CHECK(CharacterCount(preparado) == CharacterCount(TrimBlanks(origem)));
  FUZZ_CHECK(ToUpper(preparado) == preparado);
}

}  // namespace
}  // namespace banslip::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace banslip;
  const std::string_view texto(reinterpret_cast<const char*>(data), size);

  // As one text: upper-casing keeps every character, bad bytes included.
  const std::string direto = PrepararComando(texto);
  fuzz::CheckPrepared(direto, texto);
  if (IsValidUtf8(texto)) FUZZ_CHECK(PrepararComando(direto) == direto);

  // As the process hands it over: arguments, possibly in the desktop code page.
  std::vector<std::string> argumentos = {"banslip347"};
  size_t inicio = 0;
  while (true) {
    const size_t fim = texto.find('\0', inicio);
    argumentos.emplace_back(texto.substr(inicio, fim - inicio));
    if (fim == std::string_view::npos) break;
    inicio = fim + 1;
  }
  std::vector<const char*> argv;
  for (const std::string& argumento : argumentos) argv.push_back(argumento.c_str());
  argv.push_back(nullptr);
  const std::string vComando = PrepararComando(static_cast<int>(argumentos.size()), argv.data());
  FUZZ_CHECK(IsValidUtf8(vComando));
  FUZZ_CHECK(TrimBlanks(vComando) == vComando);
  FUZZ_CHECK(ToUpper(vComando) == vComando);

  fuzz::Job(vComando);
  fuzz::Job(direto);
  return 0;
}
