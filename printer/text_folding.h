// Customer data made fit for the printed slip.
#pragma once

#include <string>

#include "job/error_log.h"
#include "platform/database.h"
#include "platform/value.h"

namespace banslip {

// Upper-cases `sTexto` in place and replaces accented capitals and the signs
// º ª § (not the acute accent) by plain ones; returns the result.
std::string fRemoverAcentos(std::string& sTexto);

// Punctuates a CPF (11 characters or fewer) or a CNPJ (more): replaces a value
// that is neither null nor blank by its zero-padded form and returns the
// punctuated text; null or blanks give "".
std::string fFormatarCpfCnpj(Value& vDocumento);

// Joins street, number and complement. When the three texts are blank and a
// cursor is given, they are read from the cursor's current record. A failure
// is reported through `log` and gives "".
std::string Func_Get_Endereco_Formatado(std::string sLogradouro, std::string sNumero,
                                        std::string sComplemento, TableCursor* tabela,
                                        ErrorLog& log);

}  // namespace banslip
