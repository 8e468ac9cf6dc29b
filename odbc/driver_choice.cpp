#include "odbc/driver_choice.h"

#include "values/failure.h"
#include "values/text.h"

namespace banslip::odbc {

std::string ChooseOdbcDriver(const std::vector<std::string>& listed, const char* const* drivers,
                             const std::string& needed) {
  std::string wanted;
  for (const char* const* driver = drivers; driver != nullptr && *driver != nullptr; ++driver) {
    for (const std::string& name : listed) {
      if (SameIgnoringCase(name, *driver)) return name;
    }
    wanted += std::string(wanted.empty() ? "" : " ou ") + "\"" + *driver + "\"";
  }
  throw Failure{err::kFileNotFound, "Nenhum driver ODBC para " + needed +
                                        " está instalado neste computador: instale o driver " +
                                        wanted};
}

}  // namespace banslip::odbc
