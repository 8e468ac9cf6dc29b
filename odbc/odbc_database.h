// The host database reached through an ODBC driver: an Access file, a File
// DSN, any connection string that names its driver.
//
// The host's tables, columns and indexes are found by the driver's catalogue
// (letter case ignored); text is read and bound as UTF-16, amounts read as
// text into Moeda, dates bound as the column's own date or timestamp type.
// See OdbcCursor for seeks and marks.
#pragma once

#include <memory>
#include <string>

#include "platform/database.h"
#include "platform/interruption_watch.h"

namespace banslip::odbc {

// The time limits of a connection.
struct Bounds {
  int lock_wait_ms = 30000;    // a row or file another user holds
  int answer_wait_ms = 45000;  // any one call on the driver
  int login_timeout_s = 10;    // reaching the server
};

// The bounds a run uses for a lock wait of `lock_wait_ms`: a call that is no
// lock wait may take a little longer before the server counts as silent.
Bounds BoundsForLockWait(int lock_wait_ms);

// Connects with `connection_string` (which names the driver), adding
// `password` as PWD when the string has none and it is not empty, without
// ever letting the driver prompt. `shown` (the database as the command line
// named it) names it in every description; neither the connection string nor
// the password ever appears in one. Throws 3031 (password refused), 3024
// (no such file or database), 3043 (server unreachable or silent within the
// bounds), 3146 (anything else the driver refuses). Once `interruptions`
// (may be null; it must outlive the database) sees a stop signal, a wait on
// the driver lasts at most the grace after it, and then fails with 18.
std::unique_ptr<Database> OpenDatabase(const std::string& shown,
                                       const std::string& connection_string,
                                       const std::string& password, Bounds bounds,
                                       InterruptionWatch* interruptions = nullptr);

}  // namespace banslip::odbc
