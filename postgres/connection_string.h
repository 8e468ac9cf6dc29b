// A libpq connection string as its writer wrote it, read without libpq: what
// it keeps secret, and whether libpq reads it as it is written.
//
// libpq splits a URI at the first "@" or "/" and a host at the first ":",
// so a password holding a bare "/" or "@" is read as a host, a port or a
// database name, and those reach libpq's and the server's messages. Such a
// string is refused before it reaches libpq; one that reads as written has its
// secrets only where the password belongs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "values/failure.h"

namespace banslip {

struct ConnectionStringReading {
  // The string gives a password (or a key's password): "password" or
  // "sslpassword", or a password in a URI's user part.
  bool holds_password = false;
  // Every such password as written and as libpq decodes it (percent-escapes,
  // quotes and backslashes undone), longest first.
  std::vector<std::string> secrets;
  // Why libpq would not read the string as it is written, or not at all;
  // never quoting it. Nothing when it reads as written.
  std::optional<std::string> problem;
};

// Reads `line`, a URI (postgresql://, postgres://) or keyword/value string.
ConnectionStringReading ReadConnectionString(std::string_view line);

// The refusal (3343) of the connection string of the connection file
// `shown_name` for `why`: what to check, quoting nothing of the string.
Failure ConnectionStringRefused(const std::string& shown_name, const std::string& why);

}  // namespace banslip
