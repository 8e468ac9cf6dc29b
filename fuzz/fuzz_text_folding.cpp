// The folding of customer data for the slip on arbitrary bytes (UTF-8 or not):
// SemAcentos and fRemoverAcentos keep the length in characters and a second
// folding changes no more than the case of what the ordinal signs became; fFormatarCpfCnpj
// punctuates any field value without failing, but for a number no format can show (infinite,
// NaN), whose conversion's failure it passes on; the address joining takes its pieces from a
// customer record, and fails (for its caller to report) only when it cannot read
// that record or a piece of it has no text.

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
#include "tests/fakes/fake_table_cursor.h"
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

  std::string variavel = texto;
  const std::string removido = fRemoverAcentos(variavel);
  FUZZ_CHECK(removido == variavel);
  FUZZ_CHECK(CharacterCount(removido) == CharacterCount(texto));
  std::string de_novo = removido;
  FUZZ_CHECK(fRemoverAcentos(de_novo) == ToUpper(removido));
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

void CpfCnpj(Value documento) {
  const Value original = documento;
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
    FUZZ_CHECK(IsNull(documento));
    return;
  }
  const std::string texto = ValueToText(original);
  if (TrimBlanks(texto).empty()) {
    FUZZ_CHECK(resultado.empty());
    FUZZ_CHECK(documento == original);
    return;
  }
  if (Pontuado(TrimBlanks(texto))) {
    // Already punctuated: printed as stored, the value left alone.
    FUZZ_CHECK(resultado == TrimBlanks(texto));
    FUZZ_CHECK(documento == original);
    return;
  }
  // The value is replaced by its zero-padded text; the result punctuates it.
  FUZZ_CHECK(std::holds_alternative<std::string>(documento));
  const std::u32string formatado = Utf8ToUtf32(std::get<std::string>(documento));
  const std::u32string pontuado = Utf8ToUtf32(resultado);
  if (CharacterCount(texto) <= 11) {
    FUZZ_CHECK(pontuado.size() <= 14);
    if (formatado.size() >= 11) {
      FUZZ_CHECK(pontuado.size() == 14);
      FUZZ_CHECK(pontuado[3] == U'.' && pontuado[7] == U'.' && pontuado[11] == U'-');
    }
  } else {
    FUZZ_CHECK(pontuado.size() <= 18);
    if (formatado.size() >= 14) {
      FUZZ_CHECK(pontuado.size() == 18);
      FUZZ_CHECK(pontuado[2] == U'.' && pontuado[6] == U'.' && pontuado[10] == U'/' &&
                 pontuado[15] == U'-');
    }
  }
}

void Endereco(FuzzedDataProvider& input) {
  std::string logradouro, numero, complemento;
  if (input.ConsumeBool()) {
    logradouro = input.ConsumeRandomLengthString(60);
    numero = input.ConsumeRandomLengthString(20);
    complemento = input.ConsumeRandomLengthString(30);
  }
  FakeTableCursor::Record registro;
  bool falta_campo = false;
  for (const char* campo : {"Endereco_Logradouro", "Endereco_Numero", "Endereco_Complemento"}) {
    if (input.ConsumeIntegralInRange(0, 7) == 0) {
      falta_campo = true;
    } else {
      registro[campo] = ConsumeValue(input, 40);
    }
  }
  const int cursor = input.ConsumeIntegralInRange(0, 2);  // 0 none, 1 on the record, 2 off it
  FakeTableCursor tabela({registro});
  if (cursor == 2) tabela.LeaveRecord();

  const bool le_o_cursor = cursor != 0 && TrimBlanks(logradouro + numero + complemento).empty();
  // A number no format can show (infinite, NaN) has no text either.
  bool sem_texto = false;
  for (const auto& [campo, valor] : registro) {
    const double* numero = std::get_if<double>(&valor);
    if (numero != nullptr && !std::isfinite(*numero)) sem_texto = true;
  }
  const bool deve_falhar = le_o_cursor && (cursor == 2 || falta_campo || sem_texto);
  std::string resultado;
  try {
    resultado = Func_Get_Endereco_Formatado(logradouro, numero, complemento,
                                            cursor == 0 ? nullptr : &tabela);
  } catch (const Failure& falha) {
    // The caller reports it and goes on; only a record it cannot read fails.
    FUZZ_CHECK(deve_falhar);
    CheckFailure(falha);
    return;
  }
  FUZZ_CHECK(!deve_falhar);
  if (le_o_cursor) {
    const auto texto = [&](const char* campo) {
      const Value& valor = registro.at(campo);
      return IsNull(valor) ? std::string() : ValueToText(valor);
    };
    logradouro = texto("Endereco_Logradouro");
    numero = texto("Endereco_Numero");
    complemento = texto("Endereco_Complemento");
  }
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
