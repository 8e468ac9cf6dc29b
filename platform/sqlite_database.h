// The host database on an SQLite file, encrypted with SQLCipher when a password
// is given.
//
// Tables, fields and indexes keep the host's names. SQLite keeps no dates or
// money, so a column's declared type tells: DATE, DATETIME or TIMESTAMP columns
// hold ISO-8601 text and read as dates; CURRENCY or MONEY columns read as Moeda
// whatever their storage. Dates are written as 'YYYY-MM-DD' (with ' hh:mm:ss'
// when they carry a time of day).
//
// The file is found through ResolvePath, so an upper-cased path reaches it. It
// is shared: the host may read and write it meanwhile. Edit takes the file's
// write lock (waiting at most the busy timeout) and Update commits at once, so
// that each update is on disk when it returns and the lock is held only from
// Edit to Update. Exact keys go through the index; text keys that match only
// in other letters are sought by walking the index, one character at a time,
// where its order is that of the characters (a BINARY collation on text), and
// by reading the whole table otherwise.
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
