// The folding of customer data for the slip on arbitrary bytes (UTF-8 or not):
// SemAcentos and fRemoverAcentos keep the length in characters and a second
// folding changes no more than the case of what the ordinal signs became; fFormatarCpfCnpj
// punctuates any field value without failing, but for a number no format can show (infinite,
// NaN), whose conversion's failure it passes on; the address joining keeps the street first,
// the number as it stands and the complement last, and never fails.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "printer/m_printer.h"
#include "printer/text_folding.h"
#include "tests/fakes/fake_spooler.h"
#include "values/regional.h"
#include "values/text.h"

namespace banslip::fuzz {
namespace {

void Folding(const std::string& texto) {
  FakeSpooler spooler;
  const MPrinter impressora(spooler);
  const std::string copia = texto;
  const std::string dobrado = impressora.SemAcentos(texto);
  FUZZ_CHECK(texto == copia);
  FUZZ_CHECK(IsValidUtf8(dobrado));
  FUZZ_CHECK(CharacterCount(dobrado) == CharacterCount(texto));
  // Folding again only capitalises the "o" and "a" that the ordinal signs became.
  FUZZ_CHECK(impressora.SemAcentos(dobrado) == ToUpper(dobrado));
  // Upper case throughout, but for the two ordinal signs folded to "o" and "a".
  for (char c : dobrado) FUZZ_CHECK(c < 'a' || c > 'z' || c == 'a' || c == 'o');

  const std::string removido = fRemoverAcentos(texto);
  FUZZ_CHECK(CharacterCount(removido) == CharacterCount(texto));
  FUZZ_CHECK(fRemoverAcentos(removido) == ToUpper(removido));
  FUZZ_CHECK(impressora.SemAcentos(removido) == ToUpper(dobrado));
}

// 999.999.999-99 or 99.999.999/9999-99, written out independently of the
// routine's own test.
bool Pontuado(std::string_view texto) {
  for (const std::string_view modelo : {"ddd.ddd.ddd-dd", "dd.ddd.ddd/dddd-dd"}) {
    bool segue = texto.size() == modelo.size();
    for (size_t i = 0; segue && i < texto.size(); ++i) {
      segue = modelo[i] == 'd' ? (texto[i] >= '0' && texto[i] <= '9') : texto[i] == modelo[i];
    }
    if (segue) return true;
  }
  return false;
}

// Whether `texto` reads as a number the zero padding can write.
bool Numero(const std::string& texto) {
  const std::optional<double> numero = TextToNumber(texto);
  return numero && std::isfinite(*numero);
}

void CpfCnpj(const Value& documento) {
  const Value& original = documento;
  if (const auto* numero = std::get_if<double>(&original);
      numero != nullptr && !std::isfinite(*numero)) {
    bool falhou = false;
    try {
      fFormatarCpfCnpj(documento);
    } catch (const Failure& falha) {
      falhou = falha.number != 0 && !falha.description.empty();
    }
    FUZZ_CHECK(falhou);
    return;
  }
  const std::string resultado = fFormatarCpfCnpj(documento);
  FUZZ_CHECK(IsValidUtf8(resultado));
  if (IsNull(original)) {
    FUZZ_CHECK(resultado.empty());
    return;
  }
  const std::string texto = ValueToText(original);
  if (TrimBlanks(texto).empty()) {
    FUZZ_CHECK(resultado.empty());
    return;
  }
  if (Pontuado(TrimBlanks(texto))) {
    // Already punctuated: printed as stored.
    FUZZ_CHECK(resultado == TrimBlanks(texto));
    return;
  }
  // The result punctuates the zero-padded text: a number has all its
  // digits, any other text its own characters.
  const std::u32string pontuado = Utf8ToUtf32(resultado);
  if (CharacterCount(texto) <= 11) {
    FUZZ_CHECK(pontuado.size() <= 14);
    if (CharacterCount(texto) == 11 || Numero(texto)) {
      FUZZ_CHECK(pontuado.size() == 14);
      FUZZ_CHECK(pontuado[3] == U'.' && pontuado[7] == U'.' && pontuado[11] == U'-');
    }
  } else {
    FUZZ_CHECK(pontuado.size() <= 18);
    const std::string primeiros = Utf32ToUtf8(Utf8ToUtf32(texto).substr(0, 14));
    if (CharacterCount(primeiros) == 14 || Numero(primeiros)) {
      FUZZ_CHECK(pontuado.size() == 18);
      FUZZ_CHECK(pontuado[2] == U'.' && pontuado[6] == U'.' && pontuado[10] == U'/' &&
                 pontuado[15] == U'-');
    }
  }
}

void Endereco(FuzzedDataProvider& input) {
  const std::string logradouro = input.ConsumeRandomLengthString(60);
  const std::string numero = input.ConsumeRandomLengthString(20);
  const std::string complemento = input.ConsumeRandomLengthString(30);
  const std::string resultado = Func_Get_Endereco_Formatado(logradouro, numero, complemento);
  // Street first, the number as it stands, the complement last.
  const std::string rua(TrimBlanks(logradouro));
  FUZZ_CHECK(resultado.starts_with(rua));
  FUZZ_CHECK(resultado.find(" " + numero, rua.size()) != std::string::npos);
  FUZZ_CHECK(resultado.ends_with(TrimBlanks(complemento)));
  if (IsValidUtf8(logradouro) && IsValidUtf8(numero) && IsValidUtf8(complemento)) {
    FUZZ_CHECK(IsValidUtf8(resultado));
  }
}

}  // namespace
}  // namespace banslip::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace banslip;
  FuzzedDataProvider input(data, size);
  try {
    switch (input.ConsumeIntegralInRange(0, 2)) {
      case 0:
        fuzz::Folding(input.ConsumeRemainingBytesAsString());
        break;
      case 1:
        fuzz::CpfCnpj(fuzz::ConsumeValue(input, 40));
        break;
      default:
        fuzz::Endereco(input);
        break;
    }
  } catch (const Failure& falha) {
    fuzz::UnexpectedFailure(falha);
  } catch (...) {
    fuzz::UnexpectedException();
  }
  return 0;
}
