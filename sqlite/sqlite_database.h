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
// write lock (waiting at most the busy timeout), then reads the record again
// to make sure it is still the one read, and Update commits at once, so
// that each update is on disk when it returns and the lock is held only from
// Edit to Update. Every seek goes through the index the caller chose, whatever
// its collation (BINARY, NOCASE, RTRIM), direction or uniqueness: the exact
// key first, then, for a text key stored in other letters, a walk of the index
// that skips from key to next possible key (sqlite_folded_seek.h).
#pragma once

#include "platform/database.h"
#include "platform/interruption_watch.h"

namespace banslip {

class SqliteEngine : public DatabaseEngine {
 public:
  // `busy_timeout_ms` bounds how long an open, a read or an Edit waits for
  // another connection's lock before it fails (the installation sets it).
  // Once `interruptions` (may be null; it must outlive every database
  // opened) sees a stop signal, such a wait lasts at most the grace after it
  // and then fails as interrupted (18) rather than locked.
  explicit SqliteEngine(int busy_timeout_ms, InterruptionWatch* interruptions = nullptr)
      : busy_timeout_ms_(busy_timeout_ms), interruptions_(interruptions) {}

  std::unique_ptr<Database> OpenDatabase(const std::string& path,
                                         const std::string& password) override;

 private:
  int busy_timeout_ms_;
  InterruptionWatch* interruptions_;
};

}  // namespace banslip
