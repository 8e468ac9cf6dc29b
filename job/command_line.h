// The job's command line (`vComando`), consumed field by field from the front.
#pragma once

#include <string>
#include <string_view>

namespace banslip {

// The text the job reads: the program's arguments joined by single spaces,
// with leading and trailing spaces removed and every letter in capitals
// (accented letters too).
std::string PrepararComando(int argc, const char* const* argv);
std::string PrepararComando(std::string_view texto);

// Takes the field at the front of `vComando` (the text before the first ";")
// and removes it together with its ";". Fields are not trimmed; ";;" gives an
// empty field. Throws Failure 5 when there is no ";", leaving `vComando` as it
// was.
std::string TomarCampo(std::string& vComando);

}  // namespace banslip
