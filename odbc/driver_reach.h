// Which of the drivers that open a database this edition of the programs
// reaches, and, when none, what to install: a driver of the other bitness
// is no use to these programs, but is to their other edition.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/odbc_drivers.h"
#include "values/failure.h"

namespace banslip {

struct DriverReach {
  std::optional<std::string> chosen;  // the first of the wanted this edition reaches
  // Wanted drivers installed for the other bitness only, in the wanted order.
  std::vector<std::string> other_edition;
};

// Among `wanted` (the preferred first, ended by a null), those `installed`
// for programs of `program_bits`.
DriverReach ReachOdbcDriver(const char* const* wanted,
                            const std::vector<InstalledOdbcDriver>& installed, int program_bits);

// The refusal (48) to open `shown_name` (empty: the database, unnamed),
// which is `needed` ("um arquivo do Access ..."), when `reach` chose none: the drivers that open it, the
// edition of the programs that would reach one installed, and what to
// install: the Microsoft Access Database Engine of the programs' bitness,
// which exists for Windows only.
Failure NoOdbcDriver(const std::string& shown_name, const char* needed, const char* const* wanted,
                     const DriverReach& reach, int program_bits);

}  // namespace banslip
