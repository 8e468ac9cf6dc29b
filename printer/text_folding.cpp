#include "printer/text_folding.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/failure.h"
#include "platform/regional.h"
#include "platform/text.h"
#include "printer/m_printer.h"

namespace banslip {
namespace {

// Characters `inicio` (from 1) to `inicio` + `quantos` - 1; positions past the
// end give nothing.
std::u32string Trecho(const std::u32string& texto, size_t inicio, size_t quantos) {
  if (inicio - 1 >= texto.size()) return {};
  return texto.substr(inicio - 1, quantos);
}

// A whole number of at least `digitos` digits, zeros on the left; a fraction
// is rounded half away from zero, as the number pattern "000..." prints it.
std::string NumeroComZeros(double numero, size_t digitos) {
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
std::string FormatarComZeros(const std::string& texto, size_t digitos) {
  const std::optional<double> numero = TextToNumber(texto);
  if (!numero || !std::isfinite(*numero)) return texto;
  return NumeroComZeros(*numero, digitos);
}

bool SoBrancos(std::string_view texto) {
  return TrimBlanks(texto).empty();
}

// A field value as the address pieces take it: null is the empty text.
std::string TextoDoCampo(TableCursor& tabela, const std::string& campo) {
  const Value valor = tabela.Field(campo);
  return IsNull(valor) ? std::string() : ValueToText(valor);
}

}  // namespace

std::string fRemoverAcentos(std::string& sTexto) {
  // The channel's table without its acute accent row: the accent is kept here
  // and only becomes an apostrophe when the line is printed.
  sTexto = Dobrar(sTexto, false);
  return sTexto;
}

std::string fFormatarCpfCnpj(Value& vDocumento) {
  if (IsNull(vDocumento)) return "";
  const std::string texto = ValueToText(vDocumento);
  if (SoBrancos(texto)) return "";

  const std::u32string caracteres = Utf8ToUtf32(texto);
  if (caracteres.size() <= 11) {  // CPF
    const std::string formatado = FormatarComZeros(texto, 11);
    vDocumento = formatado;
    const std::u32string n = Utf8ToUtf32(formatado);
    return Utf32ToUtf8(Trecho(n, 1, 3) + U"." + Trecho(n, 4, 3) + U"." + Trecho(n, 7, 3) + U"-" +
                       Trecho(n, 10, 2));
  }
  // CNPJ: characters past the fourteenth are dropped before formatting.
  const std::string formatado = FormatarComZeros(Utf32ToUtf8(caracteres.substr(0, 14)), 14);
  vDocumento = formatado;
  const std::u32string n = Utf8ToUtf32(formatado);
  return Utf32ToUtf8(Trecho(n, 1, 2) + U"." + Trecho(n, 3, 3) + U"." + Trecho(n, 6, 3) + U"/" +
                     Trecho(n, 9, 4) + U"-" + Trecho(n, 13, 2));
}

std::string Func_Get_Endereco_Formatado(std::string sLogradouro, std::string sNumero,
                                        std::string sComplemento, TableCursor* tabela,
                                        ErrorLog& log) {
  try {
    if (SoBrancos(sLogradouro + sNumero + sComplemento) && tabela != nullptr) {
      sLogradouro = TextoDoCampo(*tabela, "Endereco_Logradouro");
      sNumero = TextoDoCampo(*tabela, "Endereco_Numero");
      sComplemento = TextoDoCampo(*tabela, "Endereco_Complemento");
    }

    sLogradouro = std::string(TrimBlanks(sLogradouro));
    if (!SoBrancos(sNumero) && !sNumero.starts_with(',') && !sLogradouro.ends_with(',')) {
      sLogradouro += ",";
    }

    std::string resultado = sLogradouro + " " + sNumero;

    if (!SoBrancos(sComplemento)) {
      const std::string complemento(TrimBlanks(sComplemento));
      if (!sComplemento.starts_with('/') && !sNumero.ends_with('/')) {
        // A number that already holds a slash (12/14) is set apart by spaces.
        // A '/' byte never lies inside a multi-byte character, so searching
        // from the second byte finds a slash at the second character or later.
        const bool barra_no_numero = sNumero.find('/', 1) != std::string::npos;
        resultado += barra_no_numero ? " / " : "/";
      }
      resultado += complemento;
    }
    return resultado;
  } catch (const Failure& failure) {
    log.Sub_MsgErr_GravaLog(FailureMessage(failure), "Rotinas_All.Func_Get_Endereco_Formatado");
    return "";
  }
}

}  // namespace banslip
