// Customer data made fit for the printed slip.
#pragma once

#include <string>
#include <string_view>

#include "values/value.h"

namespace banslip {

// `texto` upper-cased, with accented capitals and the signs º ª § (not the
// acute accent) replaced by plain ones.
std::string fRemoverAcentos(std::string_view texto);

// A CPF (11 characters or fewer) or a CNPJ (more) punctuated: a number is
// zero-padded to 11 or 14 digits first (a CNPJ's characters past the
// fourteenth dropped); null or blanks give "". A value already punctuated as
// a CPF (999.999.999-99) or a CNPJ (99.999.999/9999-99), blanks around it
// aside, is returned as it is.
std::string fFormatarCpfCnpj(const Value& documento);

// Street, number and complement joined into one address text: a comma
// before a number that has none, a slash before a complement (set apart by
// spaces after a number that holds a slash itself).
std::string Func_Get_Endereco_Formatado(std::string logradouro, const std::string& numero,
                                        const std::string& complemento);

// The routine text a failure to read the address (its street, number or
// complement) is reported with.
inline constexpr const char* kRotinaEndereco = "Rotinas_All.Func_Get_Endereco_Formatado";

}  // namespace banslip
