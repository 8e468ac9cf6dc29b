// Pieces shared by the SQLite database and its cursors: the connection they
// share, prepared statements and the engine's failures.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/interruption_watch.h"
#include "values/failure.h"
#include "values/value.h"

namespace banslip::sqlite {

// The SQL function that upper-cases text as the program does (Unicode simple
// mapping), for seeks that ignore letter case. Other values pass unchanged.
inline constexpr const char* kUpperFunction = "banslip_upper";

// How a connection waits for a lock another user holds: at most `limit_ms`
// a statement, and, once a stop signal is seen, no longer than the grace
// after it (platform/interruption_watch.h).
struct LockWait {
  int limit_ms = 0;
  InterruptionWatch* watch = nullptr;        // may be null
  std::optional<InterruptibleWait> current;  // the statement's wait under way
  bool interrupted = false;                  // the last wait gave up for a stop signal
};

// One open SQLite connection, shared by a database and the cursors opened on
// it. `file` is the path as the caller gave it, for descriptions.
struct Connection {
  Connection(sqlite3* handle, std::string file_as_given)
      : db(handle), file(std::move(file_as_given)) {}
  ~Connection() { Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Rolls back a write left open and releases the handle. Harmless twice.
  void Close();
  bool IsOpen() const { return db != nullptr; }

  sqlite3* db = nullptr;
  std::string file;
  // The cursor whose edit holds the connection's write transaction, if any.
  const void* editor = nullptr;
  LockWait lock_wait;
};

// Makes every statement on `connection` wait for another connection's lock as
// LockWait says, instead of failing at once. Gives SQLite's result code.
int WaitForLocks(Connection& connection, int limit_ms, InterruptionWatch* watch);

// The failure of a statement that found the file locked: `locked` when the
// wait ran out, the interrupted wait (18) when a stop signal ended it.
Failure LockFailure(const Connection& connection, Failure locked);

// A prepared statement, finalized (and its read lock released) when it goes.
class Statement {
 public:
  // Throws the engine's failure when `sql` does not prepare.
  Statement(Connection& connection, std::string_view sql);
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds `value` to parameter `index` (from 1): text, numbers and null as
  // such, a Moeda as its decimal text with a "." point, a Date as ISO text.
  Statement& Bind(int index, const Value& value);

  // True when a row is ready, false when done; throws 3260 when another
  // connection's lock outlasted the busy wait (18 when a stop signal ended
  // the wait), else the engine's failure.
  bool Step();
  // The raw result of one step, for callers that tell codes apart.
  int StepCode() { return sqlite3_step(stmt_); }
  // Makes the statement ready to run again, its parameters cleared; a read it
  // was in the middle of ends, and with it the lock it held.
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

  int ColumnCount() const { return sqlite3_column_count(stmt_); }
  bool IsNullAt(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  int64_t IntAt(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string TextAt(int column) const;
  // The column as SQLite stores it: Null, int64_t, double or text (a blob
  // gives the text of its bytes).
  Value StoredAt(int column) const;

  sqlite3_stmt* get() const { return stmt_; }

 private:
  Connection& connection_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs `sql`, which must return no rows; gives SQLite's result code.
int ExecCode(Connection& connection, const char* sql);

// The engine's current error on `connection` as failure 3146, naming the file.
Failure EngineFailure(const Connection& connection);

// Registers kUpperFunction on `db`; returns SQLite's result code.
int RegisterUpperFunction(sqlite3* db);

}  // namespace banslip::sqlite
