#include "printer/text_folding.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

#include "printer/m_printer.h"
#include "values/regional.h"
#include "values/text.h"

namespace banslip {
namespace {

// Characters `inicio` (from 1) to `inicio` + `quantos` - 1; positions past the
// end give nothing.
std::u32string Characters(const std::u32string& texto, size_t inicio, size_t quantos) {
  if (inicio - 1 >= texto.size()) return {};
  return texto.substr(inicio - 1, quantos);
}

// A whole number of at least `digitos` digits, zeros on the left; a fraction
// is rounded half away from zero, as the number pattern "000..." prints it.
std::string ZeroPaddedNumber(double numero, size_t digitos) {
  const double inteiro = std::round(numero);
  const bool negativo = inteiro < 0;
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.0f", std::fabs(inteiro));
  std::string algarismos = buffer;
  if (algarismos.size() < digitos) algarismos.insert(0, digitos - algarismos.size(), '0');
  return negativo ? "-" + algarismos : algarismos;
}

// The text formatted with a pattern of `digitos` zeros: a number is written
// zero-padded, any other text stays as it is.
std::string ZeroPadded(const std::string& texto, size_t digitos) {
  const std::optional<double> numero = TextToNumber(texto);
  if (!numero || !std::isfinite(*numero)) return texto;
  return ZeroPaddedNumber(*numero, digitos);
}

bool IsBlank(std::string_view texto) {
  return TrimBlanks(texto).empty();
}

// Whether `texto` is a CPF written 999.999.999-99 or a CNPJ written
// 99.999.999/9999-99: digits where the pattern has '9', the marks elsewhere.
bool IsPunctuated(std::string_view texto) {
  constexpr std::string_view kCpf = "999.999.999-99";
  constexpr std::string_view kCnpj = "99.999.999/9999-99";
  const auto segue = [&](std::string_view modelo) {
    if (texto.size() != modelo.size()) return false;
    for (size_t i = 0; i < modelo.size(); ++i) {
      const bool digito = texto[i] >= '0' && texto[i] <= '9';
      if (modelo[i] == '9' ? !digito : texto[i] != modelo[i]) return false;
    }
    return true;
  };
  return segue(kCpf) || segue(kCnpj);
}

}  // namespace

std::string fRemoverAcentos(std::string_view texto) {
  // The channel's table without its acute accent row: the accent is kept here
  // and only becomes an apostrophe when the line is printed.
  return Fold(texto, false);
}

std::string fFormatarCpfCnpj(const Value& documento) {
  if (IsNull(documento)) return "";
  const std::string texto = ValueToText(documento);
  if (IsBlank(texto)) return "";

  // Many hosts store the number already punctuated: printed as stored, it
  // must not be punctuated a second time.
  if (const std::string_view aparado = TrimBlanks(texto); IsPunctuated(aparado)) {
    return std::string(aparado);
  }

  const std::u32string caracteres = Utf8ToUtf32(texto);
  if (caracteres.size() <= 11) {  // CPF
    const std::string formatado = ZeroPadded(texto, 11);
    const std::u32string n = Utf8ToUtf32(formatado);
    return Utf32ToUtf8(Characters(n, 1, 3) + U"." + Characters(n, 4, 3) + U"." + Characters(n, 7, 3) + U"-" +
                       Characters(n, 10, 2));
  }
  // CNPJ: characters past the fourteenth are dropped before formatting.
  const std::string formatado = ZeroPadded(Utf32ToUtf8(caracteres.substr(0, 14)), 14);
  const std::u32string n = Utf8ToUtf32(formatado);
  return Utf32ToUtf8(Characters(n, 1, 2) + U"." + Characters(n, 3, 3) + U"." + Characters(n, 6, 3) + U"/" +
                     Characters(n, 9, 4) + U"-" + Characters(n, 13, 2));
}

std::string Func_Get_Endereco_Formatado(std::string logradouro, const std::string& numero,
                                        const std::string& complemento) {
  logradouro = std::string(TrimBlanks(logradouro));
  if (!IsBlank(numero) && !numero.starts_with(',') && !logradouro.ends_with(',')) {
    logradouro += ",";
  }

  std::string resultado = logradouro + " " + numero;

  if (!IsBlank(complemento)) {
    const std::string aparado(TrimBlanks(complemento));
    if (!complemento.starts_with('/') && !numero.ends_with('/')) {
      // A number that already holds a slash (12/14) is set apart by spaces.
      // A '/' byte never lies inside a multi-byte character, so searching
      // from the second byte finds a slash at the second character or later.
      const bool barra_no_numero = numero.find('/', 1) != std::string::npos;
      resultado += barra_no_numero ? " / " : "/";
    }
    resultado += aparado;
  }
  return resultado;
}

}  // namespace banslip
