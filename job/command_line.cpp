#include "job/command_line.h"

#include "values/failure.h"
#include "values/text.h"

namespace banslip {

std::string PrepararComando(int argc, const char* const* argv) {
  std::string texto;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) texto += ' ';
    texto += argv[i];
  }
  // Hosts that still speak the desktop code page hand over Windows-1252 bytes;
  // read those as such rather than as broken UTF-8.
  if (!IsValidUtf8(texto)) texto = Cp1252ToUtf8(texto);
  return PrepararComando(texto);
}

std::string PrepararComando(std::string_view texto) {
  return ToUpper(TrimBlanks(texto));
}

std::string CommandFields::Take() {
  const size_t separador = comando_.find(';', inicio_);
  if (separador == std::string::npos) {
    throw Failure{err::kInvalidArgument,
                  "Chamada de procedimento ou argumento inválido: falta o \";\" depois de \"" +
                      std::string(Rest()) + "\""};
  }
  std::string campo = comando_.substr(inicio_, separador - inicio_);
  inicio_ = separador + 1;
  return campo;
}

bool CommandFields::HasField() const {
  return comando_.find(';', inicio_) != std::string::npos;
}

}  // namespace banslip
