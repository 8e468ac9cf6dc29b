// Customer data made fit for the printed slip.
#pragma once

#include <string>
#include <vector>

#include "platform/database.h"
#include "values/value.h"

namespace banslip {

// Upper-cases `texto` in place and replaces accented capitals and the signs
// º ª § (not the acute accent) by plain ones; returns the result.
std::string fRemoverAcentos(std::string& texto);

// Punctuates a CPF (11 characters or fewer) or a CNPJ (more): replaces a value
// that is neither null nor blank by its zero-padded form and returns the
// punctuated text; null or blanks give "". A value already punctuated as a
// CPF (999.999.999-99) or a CNPJ (99.999.999/9999-99), blanks around it
// aside, is returned as it is, the value untouched.
std::string fFormatarCpfCnpj(Value& documento);

// The fields Func_Get_Endereco_Formatado reads of a cursor's current record:
// the cursor must have been opened with them.
std::vector<std::string> CamposDoEndereco();

// Joins street, number and complement. When the three texts are blank and a
// cursor is given, they are read from the cursor's current record. Throws
// Failure when they cannot be read (no current record, a missing field); the
// caller reports it as kRotinaEndereco and goes on with "".
std::string Func_Get_Endereco_Formatado(std::string logradouro, std::string numero,
                                        std::string complemento, TableCursor* tabela);

// The routine text a failure of the address joining is reported with.
inline constexpr const char* kRotinaEndereco = "Rotinas_All.Func_Get_Endereco_Formatado";

}  // namespace banslip
