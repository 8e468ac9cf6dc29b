// The SQL text the ODBC backend sends, per dialect where the engines differ;
// every value travels as a parameter ('?'), and only names read from the
// driver's catalogue reach the text, quoted with the driver's own quote.
// Pure: nothing here talks to a driver.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace banslip::odbc {

enum class Engine { kAccess, kSqlServer, kMariaDb, kSqlite, kPostgres, kFirebird, kOther };

struct Dialect {
  Engine engine = Engine::kOther;
  // SQLGetInfo's SQL_IDENTIFIER_QUOTE_CHAR: '"', '`' (Access, MariaDB), or
  // empty (" ") for a driver that quotes nothing.
  std::string quote = "\"";
};

// The engine behind a driver, by SQLGetInfo's SQL_DBMS_NAME ("ACCESS",
// "Microsoft SQL Server", "MariaDB", "MySQL", "SQLite", "PostgreSQL",
// "Firebird").
Engine EngineOf(std::string_view dbms_name);

// `name` quoted as the dialect quotes identifiers, its quote character
// doubled inside; Access's '`' cannot be doubled, and a name holding one is
// refused by the engine itself.
std::string Quoted(const Dialect& dialect, std::string_view name);

// The select list of `columns` (names as the catalogue spells them).
std::string SelectList(const Dialect& dialect, const std::vector<std::string>& columns);

// The first record of the whole table: `columns` of `table`, ordered by
// `order` (the identity's columns; none for the engine's own order), one
// row at most, as the dialect limits a result (LIMIT, TOP, FIRST): drivers
// that buffer a whole result would otherwise read the whole table, and one
// told to stop after a row (SQL_ATTR_MAX_ROWS, the SQLite3 driver) keeps
// the file's read lock.
// `table` here and below is quoted already (Table::quoted); columns are not.
std::string FirstRecordSql(const Dialect& dialect, const std::string& table,
                           const std::vector<std::string>& columns,
                           const std::vector<std::string>& order);

// What orders the records of one key as the index holds them: the
// identity's columns, else the engine's own row order where it has one an
// index keeps (SQLite's rowid, PostgreSQL's ctid), as " , ..." to follow the
// key in ORDER BY; empty where the engine orders ties itself.
std::string TieOrder(const Dialect& dialect, const std::vector<std::string>& identity);

// A seek: `columns` of the records of `table` whose `key` is one of
// `spellings` parameters (one '=' for one), in key order, then `ties`.
std::string SeekSql(const Dialect& dialect, const std::string& table,
                    const std::vector<std::string>& columns, const std::string& key,
                    size_t spellings, const std::string& ties);

// A seek by range: `columns` of the records whose `key` lies between two
// parameters (both included), in key order, for a key with too many
// spellings to name each.
std::string RangeSeekSql(const Dialect& dialect, const std::string& table,
                         const std::vector<std::string>& columns, const std::string& key,
                         const std::string& ties);

// One column of a record's match: "c = ?" for a value, "c IS NULL" for a null.
struct Match {
  std::string column;
  bool is_null = false;
};

// Reads one record again: `columns` of `table` where every match holds.
std::string ReadAgainSql(const Dialect& dialect, const std::string& table,
                         const std::vector<std::string>& columns,
                         const std::vector<Match>& where);

// The mark: sets `set` (a parameter each, in order) on the records where
// every match holds (their parameters after those of `set`).
std::string UpdateSql(const Dialect& dialect, const std::string& table,
                      const std::vector<std::string>& set, const std::vector<Match>& where);

// A write that changes nothing: sets each of `columns` to itself on no
// record, so that only the engine's refusal of the write itself can answer.
std::string NoChangeUpdateSql(const Dialect& dialect, const std::string& table,
                              const std::vector<std::string>& columns);

// What a session runs once connected, so that a lock wait ends within
// `lock_wait_ms` on the server's side too (none where the driver's query
// timeout does it), and, where reads take no locks and the transaction a
// read began is left open, so that each read sees what was committed before
// it (MariaDB's READ COMMITTED).
std::vector<std::string> SessionSetupSql(const Dialect& dialect, int lock_wait_ms);

// Whether what a read began holds a lock or a snapshot until its transaction
// ends, so that each read must end it (a rollback, a round trip on a
// server): SQLite's and Access's reads lock the file against writers,
// PostgreSQL's transaction holds the table's lock and keeps old rows from
// being vacuumed; SQL Server's, Firebird's and an unknown engine's are
// taken to. InnoDB's plain
// reads take no lock, and at READ COMMITTED (SessionSetupSql) each sees the
// latest commits.
bool ReadHoldsUntilEnded(const Dialect& dialect);

}  // namespace banslip::odbc
