/*
 * Formats an amount for its money box, throwing when it cannot fit.
 */
#include "slip/bloqueto.h"

#include "values/failure.h"
#include "values/regional.h"
#include "values/text.h"

namespace banslip {

std::string MoneyField(Moeda valor) {
  const std::string numero = FormatNumber(valor);
  if (CharacterCount(numero) > static_cast<size_t>(kLarguraCampoValor)) {
    throw Failure{err::kOverflow,
                  "O valor " + numero + " não cabe no campo de 14 colunas do bloqueto"};
  }
  // Ten blanks suffice because the shortest text, like 0.00, has four characters.
  const std::string campo = std::string(10, ' ') + numero;
  return campo.substr(campo.size() - kLarguraCampoValor);
}

}  // namespace banslip
