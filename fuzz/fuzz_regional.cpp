// The regional conversions of text to a whole number, a date and an amount,
// on arbitrary text. Each gives a value in range or reports a type mismatch or
// an overflow; a value read back from its own printed forms is the same value;
// the three agree with the plain number reading of the same text. The first
// eight bytes also go through the serial-date conversion of database values.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "values/regional.h"

namespace banslip::fuzz {
namespace {

// True within the rounding that a decimal text read as a double allows.
bool Close(double a, double b, double tolerance) {
  return std::fabs(a - b) <= tolerance + std::fabs(b) * 1e-12;
}

void WholeNumber(std::string_view texto) {
  int32_t numero = 0;
  try {
    numero = TextToWholeNumber(texto);
  } catch (const Failure& falha) {
    CheckConversionFailure(falha);
    return;
  }
  FUZZ_CHECK(TextToWholeNumber(std::to_string(numero)) == numero);
  const std::optional<double> lido = TextToNumber(texto);
  FUZZ_CHECK(lido.has_value());
  FUZZ_CHECK(Close(*lido, numero, 0.5));
}

void DateOf(std::string_view texto) {
  Date data;
  try {
    data = TextToDate(texto);
  } catch (const Failure& falha) {
    CheckConversionFailure(falha);
    return;
  }
  FUZZ_CHECK(IsValidDate(data));
  FUZZ_CHECK(TextToDate(FormatDate(data, "dd/mm/yyyy hh:mm:ss")) == data);
  FUZZ_CHECK(TextToDate(FormatDate(data, "yyyy-mm-dd hh:mm:ss")) == data);
  FUZZ_CHECK(TextToDate(FormatDate(data, "dd/mm/yyyy")) == DateOnly(data));
}

void Amount(std::string_view texto) {
  Moeda valor;
  try {
    valor = TextToMoeda(texto);
  } catch (const Failure& falha) {
    CheckConversionFailure(falha);
    return;
  }
  FUZZ_CHECK(TextToMoeda(MoedaToText(valor)) == valor);
  const std::optional<double> lido = TextToNumber(texto);
  FUZZ_CHECK(lido.has_value());
  FUZZ_CHECK(Close(*lido, valor.ToDouble(), 0.00005));

  Moeda centavos;
  try {
    centavos = valor.Rounded(2);
  } catch (const Failure& falha) {
    CheckFailure(falha);  // the last cents of the range round out of it
    return;
  }
  FUZZ_CHECK(TextToMoeda(FormatNumber(valor)) == centavos);
  FUZZ_CHECK(TextToMoeda(FormatCurrency(valor)) == centavos);
}

// A number of days since 1899-12-30, as date fields may hold.
void Serial(double serial) {
  Date data;
  try {
    data = ValueToDate(Value{serial});
  } catch (const Failure& falha) {
    CheckFailure(falha);
    FUZZ_CHECK(falha.number == err::kOverflow);
    return;
  }
  FUZZ_CHECK(IsValidDate(data));
  FUZZ_CHECK(SerialToDate(DateToSerial(data)) == data);
  // Between -1 and 0 the serial names the same moments as between 0 and 1.
  if (serial >= 0 || serial <= -1) FUZZ_CHECK(Close(DateToSerial(data), serial, 1.0 / 86400));
}

}  // namespace
}  // namespace banslip::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace banslip;
  const std::string_view texto(reinterpret_cast<const char*>(data), size);
  try {
    fuzz::WholeNumber(texto);
    fuzz::DateOf(texto);
    fuzz::Amount(texto);
    if (size >= sizeof(uint64_t)) {
      uint64_t bits = 0;
      std::memcpy(&bits, data, sizeof bits);
      fuzz::Serial(std::bit_cast<double>(bits));
    }
  } catch (const Failure& falha) {
    fuzz::UnexpectedFailure(falha);
  } catch (...) {
    fuzz::UnexpectedException();
  }
  return 0;
}
