// Which installed ODBC driver opens a database the command line names without
// naming a driver (an Access file: whichever of the Access drivers this
// machine has).
#pragma once

#include <string>
#include <vector>

namespace banslip::odbc {

// The first of `drivers` (ended by a null) that `listed` (the driver
// manager's drivers, as ListDrivers gives them) holds, letter case ignored,
// spelled as the driver manager lists it. Throws NoOdbcDriver's refusal (48:
// the drivers that open `needed`, what the database is, as the message names
// it; what to install, and the programs' other edition) when none is
// installed.
std::string ChooseOdbcDriver(const std::vector<std::string>& listed, const char* const* drivers,
                             const std::string& needed);

}  // namespace banslip::odbc
