// The host database on an SQLite file, encrypted with SQLCipher when a password
// is given.
//
// Tables, fields and indexes keep the host's names. SQLite keeps no dates or
// money, so a column's declared type tells: DATE, DATETIME or TIMESTAMP columns
// hold ISO-8601 text and read as dates; CURRENCY or MONEY columns read as Moeda
// whatever their storage. Dates are written as 'YYYY-MM-DD' (with ' hh:mm:ss'
// when they carry a time of day).
#pragma once

#include "platform/database.h"

namespace banslip {

class SqliteEngine : public DatabaseEngine {
 public:
  // `busy_timeout_ms` bounds how long an open or an Edit waits for another
  // connection's lock before it fails.
  explicit SqliteEngine(int busy_timeout_ms = 2000) : busy_timeout_ms_(busy_timeout_ms) {}

  std::unique_ptr<Database> OpenDatabase(const std::string& path,
                                         const std::string& password) override;

 private:
  int busy_timeout_ms_;
};

}  // namespace banslip
