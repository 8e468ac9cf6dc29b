/*
 * Runs SQL on a shared SQLite connection and turns result codes into failures. A Statement is
 * prepared, bound, stepped and then read by column, throwing when one of these steps fails, while
 * ExecCode hands the raw code back for its caller to judge. Lock waits go through the connection's
 * LockWait: SQLite calls WaitForLock while the file is held elsewhere, and LockFailure later reads
 * the flag left there to choose which failure to report.
 */
#include "sqlite/sqlite_connection.h"

#include <algorithm>
#include <iterator>

#include "sqlite/sqlite_values.h"
#include "values/text.h"

namespace banslip::sqlite {

void Connection::Close() {
  if (db == nullptr) return;
  // Autocommit is off only inside a transaction. Without the rollback, a statement still held by a
  // cursor would keep the handle, and so the write lock, alive after close_v2.
  if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  // close_v2: statements a cursor still holds are finalized later without harm.
  sqlite3_close_v2(db);
  db = nullptr;
  editor = nullptr;
}

Statement::Statement(Connection& connection, std::string_view sql) : connection_(connection) {
  if (sqlite3_prepare_v2(connection.db, sql.data(), static_cast<int>(sql.size()), &stmt_,
                         nullptr) != SQLITE_OK) {
    // A constructor that throws gets no destructor call, so the handle is released here.
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throw EngineFailure(connection);
  }
}

Statement& Statement::Bind(int index, const Value& given) {
  // StoredForm reduces the value to text, integer, real or null, so the chain below needs no case
  // for Moeda or Date.
  const Value value = StoredForm(given);
  int rc = SQLITE_OK;
  if (const auto* text = std::get_if<std::string>(&value)) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since `value` is gone when Bind returns.
    rc = sqlite3_bind_text(stmt_, index, text->data(), static_cast<int>(text->size()),
                           SQLITE_TRANSIENT);
  } else if (const auto* whole = std::get_if<int64_t>(&value)) {
    rc = sqlite3_bind_int64(stmt_, index, *whole);
  } else if (const auto* real = std::get_if<double>(&value)) {
    rc = sqlite3_bind_double(stmt_, index, *real);
  } else {
    rc = sqlite3_bind_null(stmt_, index);
  }
  if (rc != SQLITE_OK) throw EngineFailure(connection_);
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Another user's write held the file past the busy wait: the operator must
  // read "locked by another user", not an engine error.
  const int primary = rc & 0xFF;
  // The mask drops the extended part of the code: SQLITE_BUSY_SNAPSHOT, 517, becomes 5,
  // SQLITE_BUSY.
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    throw LockFailure(
        connection_,
        Failure{err::kRecordLocked, "Não foi possível ler o banco de dados '" + connection_.file +
                                        "'; ele está bloqueado no momento por outro usuário."});
  }
  throw EngineFailure(connection_);
}

std::string Statement::TextAt(int column) const {
  // The blob is fetched before its size because the fetch may convert the column. NULL and a
  // zero-length blob both give a null pointer, hence an empty string.
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  return bytes == nullptr ? std::string() : std::string(bytes, static_cast<size_t>(size));
}

Value Statement::StoredAt(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_NULL:
      return Null{};
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_column_int64(stmt_, column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt_, column);
    default:
      return TextAt(column);
  }
}

int ExecCode(Connection& connection, const char* sql) {
  return sqlite3_exec(connection.db, sql, nullptr, nullptr, nullptr);
}

Failure EngineFailure(const Connection& connection) {
  // SQLite keeps only the latest error, so call this before anything else runs on the connection.
  const char* message = connection.db != nullptr ? sqlite3_errmsg(connection.db) : "";
  return Failure{err::kDatabaseError,
                 "Erro no banco de dados '" + connection.file + "': " + message + "."};
}

namespace {

// SQLite's busy handler: called again and again while a lock is held
// elsewhere, `tries` counting the calls of one statement's wait; 0 gives up.
// Pauses as SQLite's own busy timeout does, short at first, but on the stop
// signals' descriptor, so that a signal ends the pause at once.
int WaitForLock(void* data, int tries) {
  LockWait& wait = *static_cast<LockWait*>(data);
  // Try 0 starts a new statement's wait, with a fresh deadline and the old flag cleared.
  if (tries == 0 || !wait.current) {
    wait.interrupted = false;
    wait.current.emplace(
        wait.watch, InterruptibleWait::Clock::now() + std::chrono::milliseconds(wait.limit_ms));
  }
  const std::chrono::milliseconds left = wait.current->Left();
  if (left.count() == 0) {
    wait.interrupted = wait.current->Interrupted();
    return 0;
  }
  static constexpr int kPauses[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  constexpr int kLast = static_cast<int>(std::size(kPauses)) - 1;
  // The pause never outlasts the time left: try 3 would take 10 ms, but with 4 ms left it takes 4.
  // From try 11 on, the table's last entry, 100 ms, is used.
  const int pause =
      static_cast<int>(std::min<int64_t>(kPauses[std::min(tries, kLast)], left.count()));
  wait.current->Pause(std::chrono::milliseconds(pause));
  return 1;
}

void UpperFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
  (void)argc;  // registered with exactly one argument
  // NULL, numbers and blobs go back as they came.
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    sqlite3_result_value(context, argv[0]);
    return;
  }
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const int size = sqlite3_value_bytes(argv[0]);
  // No exception may cross back into SQLite's C code.
  try {
    const std::string upper =
        ToUpper(std::string_view(bytes == nullptr ? "" : bytes, static_cast<size_t>(size)));
    sqlite3_result_text(context, upper.data(), static_cast<int>(upper.size()), SQLITE_TRANSIENT);
  } catch (...) {
    sqlite3_result_error_nomem(context);
  }
}

}  // namespace

int WaitForLocks(Connection& connection, int limit_ms, InterruptionWatch* watch) {
  connection.lock_wait.limit_ms = limit_ms;
  connection.lock_wait.watch = watch;
  // SQLite keeps this pointer, so the Connection must stay at the same address while its handle is
  // open.
  return sqlite3_busy_handler(connection.db, WaitForLock, &connection.lock_wait);
}

Failure LockFailure(const Connection& connection, Failure locked) {
  if (!connection.lock_wait.interrupted) return locked;
  return InterruptedWait("pelo banco de dados '" + connection.file +
                         "', bloqueado por outro usuário,");
}

int RegisterUpperFunction(sqlite3* db) {
  // The deterministic flag promises the same result for the same input, which lets SQLite reuse a
  // result.
  return sqlite3_create_function_v2(db, kUpperFunction, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                    nullptr, UpperFunction, nullptr, nullptr, nullptr);
}

}  // namespace banslip::sqlite
