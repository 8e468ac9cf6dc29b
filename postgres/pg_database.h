// The host database on a PostgreSQL server, as a connection file names it.
//
// The host's tables are found in the connection's search path with letter case
// ignored (an ERP that created them without quotes has them in lower case);
// their columns read as the desktop engine gave them: date and timestamp as
// dates, numeric and money as amounts (a whole numeric as a number), integers
// as whole numbers, text, varchar and char(n) as text (char(n) with its
// trailing blanks), NULL as Null. See PgCursor for seeks and marks.
#pragma once

#include <memory>
#include <string>

#include "platform/database.h"
#include "postgres/pg_connection.h"

namespace banslip::pg {

// Connects as `connection_string` says; `shown_name` (the connection file as
// the command line named it) names the database in every description. The
// password is libpq's own business (the string, PGPASSWORD, the password
// file); none ever appears in a description. Throws as Connection does.
// `interruptions` (may be null) bounds every wait once a stop signal comes,
// as Connection says; it must outlive the database.
std::unique_ptr<Database> OpenDatabase(const std::string& shown_name,
                                       const std::string& connection_string, Bounds bounds,
                                       InterruptionWatch* interruptions = nullptr);

}  // namespace banslip::pg
