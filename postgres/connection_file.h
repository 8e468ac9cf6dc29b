// Connection files: how a host names a database on a PostgreSQL server where
// it would name an SQLite file.
//
// A connection file is a short text file whose first line that is neither
// blank nor a "#" comment is a libpq connection string, in URI form
// ("postgresql://cobranca@db1:5432/erp?sslmode=require") or keyword/value form
// ("host=db1 dbname=erp user=cobranca"). It is told apart from an SQLite file
// by its content alone, whatever its name. It is read as the settings files
// are: UTF-8, UTF-16 with its byte-order mark, or else the Windows code page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_facts.h"
#include "values/failure.h"

namespace banslip {

// What the first bytes of a database file say it is.
struct DatabaseFileKind {
  enum Kind {
    kSqlite,      // anything that is not text: SQLite's engine takes it (and
                  // reports a file that is no database)
    kConnection,  // a connection file: `connection_string` holds its line
    kRefused,     // text that names no database: `refusal` says why
  } kind = kSqlite;
  std::string connection_string;
  // The string gives a password (ReadConnectionString's holds_password).
  bool holds_password = false;
  Failure refusal;
};

// How many bytes of a file the recognition reads: a connection file is short.
inline constexpr size_t kConnectionFileHead = 64 * 1024;

// Classifies `head`, the first bytes (at most kConnectionFileHead) of the file
// the command line named as `shown_name` (named in the refusal, 3343). An
// SQLite file (plain, with its header, or encrypted, random bytes) is never
// text, and an empty file is left to SQLite too.
DatabaseFileKind ClassifyDatabaseFile(std::string_view head, const std::string& shown_name);

// Classifies `head`, read from the file the command line named as
// `shown_name` (at most kConnectionFileHead bytes of it). A connection file
// that gives a password and that every user may read (its others-read bit)
// is refused (3031), saying how to keep the password to its users; one only its group may read is taken, as the
// package's group shares the programs' files.
DatabaseFileKind ClassifyDatabaseFile(const FileHead& head, const std::string& shown_name);

// Reads the head of the file at `path` (an existing, resolved path) and
// classifies it as above. Throws the failure of reading it (FailureFromErrno).
DatabaseFileKind ClassifyDatabaseFileAt(const std::string& path, const std::string& shown_name);

}  // namespace banslip
