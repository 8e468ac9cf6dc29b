#include "odbc/driver_choice.h"

#include "odbc/driver_reach.h"
#include "platform/odbc_drivers.h"
#include "values/failure.h"
#include "values/text.h"

namespace banslip::odbc {

std::string ChooseOdbcDriver(const std::vector<std::string>& listed, const char* const* drivers,
                             const std::string& needed) {
  for (const char* const* driver = drivers; driver != nullptr && *driver != nullptr; ++driver) {
    for (const std::string& name : listed) {
      if (SameIgnoringCase(name, *driver)) return name;
    }
  }
  // The driver manager lists the drivers of this bitness only: whether the
  // other edition would reach one is not known here, so both ways are said.
  static constexpr const char* kNone[] = {nullptr};
  throw NoOdbcDriver({}, needed.c_str(), drivers != nullptr ? drivers : kNone, DriverReach{},
                     kProgramBits);
}

}  // namespace banslip::odbc
