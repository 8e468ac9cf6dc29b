// What a driver's answers mean, as the database seam numbers its failures:
// the diagnostics (SQLSTATE, native error) each driver gives for the same
// event, read once. Pure: nothing here talks to a driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "odbc/odbc_handles.h"
#include "odbc/odbc_sql.h"

namespace banslip::odbc {

enum class Meaning {
  kWrongPassword,  // 3031: the password (or the user) was refused
  kMissing,        // 3024: no such file or database
  kNoDriver,       // 3024: the driver named is not installed
  kHeld,           // 3260: a row or file another user holds, or its wait's end
  kCannotWrite,    // 3027: a read-only file, server or session, no right to write
  kLost,           // 3043: the server cannot be reached, or went away
  kOther,          // 3146
};

// The meaning of the diagnostics a failed call on a driver of `engine` left.
Meaning MeaningOf(const std::vector<Diagnostic>& diagnostics, Engine engine);

// The seam's failure number for `meaning`.
int32_t FailureNumber(Meaning meaning);

// True when a statement that returned `rc` and reported `row_count` changed
// no row: drivers say it by SQL_NO_DATA or by a count of 0.
bool NoRowChanged(SQLRETURN rc, SQLLEN row_count);

// The driver's first message in one line, for a description ("" when none);
// the prefixes that only name the driver ("[unixODBC][Driver]") kept off.
std::string DriverMessage(const std::vector<Diagnostic>& diagnostics);

}  // namespace banslip::odbc
