// An ODBC connection string read as the driver manager reads it: KEY=value
// pairs separated by ';', a value in braces taken whole ('}' doubled inside),
// keys without regard to letter case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace banslip::odbc {

// The value of `key` in `connection_string` (the last one given wins, as the
// driver manager takes it), braces taken off; nullopt when it has none.
std::optional<std::string> KeyValue(std::string_view connection_string, std::string_view key);

// `connection_string` with PWD set to `password`, when it has no password
// key of its own (kPasswordKeys: PWD, PASSWORD) and `password` is not
// empty; else as it is.
std::string WithPassword(std::string connection_string, const std::string& password);

// `connection_string` as this program gives it to the driver it names, for
// each key the string does not set itself: the SQLite driver told not to
// create a missing file (NoCreat), to sync each commit whole (SyncPragma
// FULL), and to wait for another's lock only briefly (Timeout, in
// milliseconds), the backend waiting on in steps that a stop signal ends;
// the PostgreSQL driver told to keep no log (CommLog, Debug);
// the MariaDB (MySQL) driver told to count the rows an UPDATE finds rather
// than those it changes (OPTION's flag 2, added to the string's own), and to
// give up on a server that does not answer, connecting within
// `login_timeout_s` and any answer within `answer_wait_s` (it takes no login
// timeout for the server's greeting).
std::string ForDriver(std::string connection_string, int answer_wait_s, int login_timeout_s);

// `connection_string` with DRIVER set to `driver` first.
std::string WithDriver(const std::string& driver, const std::string& connection_string);

}  // namespace banslip::odbc
