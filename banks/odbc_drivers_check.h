// What banslip_check says of the ODBC drivers: those installed, by the
// edition of the programs that reaches each, and, when the command line
// names an Access file, the driver it would be opened with or that none
// of this edition can.
#pragma once

#include <string>
#include <vector>

#include "platform/odbc_drivers.h"

namespace banslip {

struct OdbcDriversFinding {
  bool failed = false;  // the command line's Access file has no driver here
  std::string finding;  // one line's words
};

// `database_field`: the command line's database field as given; `installed`:
// InstalledOdbcDrivers; `program_bits`: kProgramBits.
OdbcDriversFinding CheckOdbcDrivers(const std::string& database_field,
                                    const std::vector<InstalledOdbcDriver>& installed,
                                    int program_bits);

}  // namespace banslip
