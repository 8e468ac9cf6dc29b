/*
 * Builds each statement's text from its arguments alone and keeps no state, so equal arguments
 * give equal text, which lets Statement::Run recognise a statement it has already prepared. The
 * column lists and conditions come from two shared helpers, and the engine in the dialect decides
 * quoting, row limits, tie order and session setup. A caller binds its parameters in the order the
 * marks stand in the text, and their number depends on the arguments, since a null match takes
 * none.
 */
#include "odbc/odbc_sql.h"

#include "values/text.h"

namespace banslip::odbc {
namespace {

// Puts `after` behind each quoted name and `between` before all but the first: columns a and b
// with " = ?" and ", " give "a" = ?, "b" = ? under the default quote.
std::string Joined(const Dialect& dialect, const std::vector<std::string>& columns,
                   const char* after, const char* between) {
  std::string text;
  for (const std::string& column : columns) {
    if (!text.empty()) text += between;
    text += Quoted(dialect, column) + after;
  }
  return text;
}

// A null needs IS NULL because "= ?" bound to a null is never true in SQL. Such a match takes no
// parameter, so callers must skip it when binding. An empty `where` gives empty text, so the
// statements that put this after WHERE need at least one match.
std::string Conditions(const Dialect& dialect, const std::vector<Match>& where) {
  std::string text;
  for (const Match& match : where) {
    if (!text.empty()) text += " AND ";
    text += Quoted(dialect, match.column) + (match.is_null ? " IS NULL" : " = ?");
  }
  return text;
}

}  // namespace

// Matches a part of the name in upper case, so "Microsoft SQL Server" is found by "SQL SERVER".
// MySQL shares MariaDB's dialect and InterBase shares Firebird's; a name that matches nothing
// becomes kOther and gets the standard FETCH FIRST limit.
Engine EngineOf(std::string_view dbms_name) {
  const std::string name = ToUpper(dbms_name);
  if (name.find("ACCESS") != std::string::npos) return Engine::kAccess;
  if (name.find("SQL SERVER") != std::string::npos) return Engine::kSqlServer;
  if (name.find("MARIADB") != std::string::npos || name.find("MYSQL") != std::string::npos) {
    return Engine::kMariaDb;
  }
  if (name.find("SQLITE") != std::string::npos) return Engine::kSqlite;
  if (name.find("POSTGRES") != std::string::npos) return Engine::kPostgres;
  if (name.find("FIREBIRD") != std::string::npos || name.find("INTERBASE") != std::string::npos) {
    return Engine::kFirebird;
  }
  return Engine::kOther;
}

std::string Quoted(const Dialect& dialect, std::string_view name) {
  // The single blank a driver reports when it has no quote character trims to empty, and the name
  // then goes out as it is.
  const std::string_view quote = TrimBlanks(dialect.quote);
  if (quote.empty()) return std::string(name);
  std::string text(quote);
  for (const char c : name) {
    text += c;
    // With '"' as the quote, a"b becomes "a""b"; without the doubling the name would end at its
    // own quote character.
    if (dialect.engine != Engine::kAccess && std::string_view(&c, 1) == quote) text += c;
  }
  return text + std::string(quote);
}

// With no columns asked for, the constant 1 keeps the SELECT valid and still gives one row for
// each record found.
std::string SelectList(const Dialect& dialect, const std::vector<std::string>& columns) {
  return columns.empty() ? "1" : Joined(dialect, columns, "", ", ");
}

std::string FirstRecordSql(const Dialect& dialect, const std::string& table,
                           const std::vector<std::string>& columns,
                           const std::vector<std::string>& order) {
  std::string head = "SELECT ";
  std::string tail;
  // TOP and FIRST stand before the select list, while LIMIT and FETCH FIRST must come after ORDER
  // BY, so the limit goes into either `head` or `tail` and the tail is added last.
  switch (dialect.engine) {
    case Engine::kAccess:
    case Engine::kSqlServer:
      head += "TOP 1 ";
      break;
    case Engine::kFirebird:
      head += "FIRST 1 ";
      break;
    case Engine::kMariaDb:
    case Engine::kSqlite:
    case Engine::kPostgres:
      tail = " LIMIT 1";
      break;
    case Engine::kOther:
      tail = " FETCH FIRST 1 ROWS ONLY";
      break;
  }
  std::string sql = head + SelectList(dialect, columns) + " FROM " + table;
  if (!order.empty()) sql += " ORDER BY " + Joined(dialect, order, "", ", ");
  return sql + tail;
}

// The result starts with a comma because it is appended straight after the key in ORDER BY; it
// cannot stand alone.
std::string TieOrder(const Dialect& dialect, const std::vector<std::string>& identity) {
  if (!identity.empty()) return ", " + Joined(dialect, identity, "", ", ");
  switch (dialect.engine) {
    case Engine::kSqlite:
      return ", rowid";
    case Engine::kPostgres:
      return ", ctid";
    default:
      return "";
  }
}

std::string SeekSql(const Dialect& dialect, const std::string& table,
                    const std::vector<std::string>& columns, const std::string& key,
                    size_t spellings, const std::string& ties) {
  std::string sql = "SELECT " + SelectList(dialect, columns) + " FROM " + table + " WHERE " +
                    Quoted(dialect, key);
  // A count of 0 is treated as 1 and still expects one parameter; 3 gives IN (?, ?, ?).
  if (spellings <= 1) {
    sql += " = ?";
  } else {
    sql += " IN (";
    for (size_t i = 0; i < spellings; ++i) sql += i == 0 ? "?" : ", ?";
    sql += ")";
  }
  return sql + " ORDER BY " + Quoted(dialect, key) + ties;
}

// The lower bound is the first parameter and the upper bound the second; swapped bounds match no
// record.
std::string RangeSeekSql(const Dialect& dialect, const std::string& table,
                         const std::vector<std::string>& columns, const std::string& key,
                         const std::string& ties) {
  const std::string quoted = Quoted(dialect, key);
  return "SELECT " + SelectList(dialect, columns) + " FROM " + table + " WHERE " + quoted +
         " >= ? AND " + quoted + " <= ? ORDER BY " + quoted + ties;
}

std::string ReadAgainSql(const Dialect& dialect, const std::string& table,
                         const std::vector<std::string>& columns,
                         const std::vector<Match>& where) {
  return "SELECT " + SelectList(dialect, columns) + " FROM " + table + " WHERE " +
         Conditions(dialect, where);
}

// Setting a and b where id has a value and c is null gives SET a = ?, b = ? WHERE id = ? AND c IS
// NULL, names quoted: three parameters, with id's last.
std::string UpdateSql(const Dialect& dialect, const std::string& table,
                      const std::vector<std::string>& set, const std::vector<Match>& where) {
  return "UPDATE " + table + " SET " + Joined(dialect, set, " = ?", ", ") +
         " WHERE " + Conditions(dialect, where);
}

std::string NoChangeUpdateSql(const Dialect& dialect, const std::string& table,
                              const std::vector<std::string>& columns) {
  std::string set;
  for (const std::string& column : columns) {
    if (!set.empty()) set += ", ";
    set += Quoted(dialect, column) + " = " + Quoted(dialect, column);
  }
  return "UPDATE " + table + " SET " + set + " WHERE 1 = 0";
}

std::vector<std::string> SessionSetupSql(const Dialect& dialect, int lock_wait_ms) {
  // Rounds up to whole seconds, so that the server does not give up before the wait asked for:
  // 1500 ms gives 2499 / 1000 = 2. A wait of 0 ms gives 0 here and is raised to 1 below.
  const int seconds = (lock_wait_ms + 999) / 1000;
  switch (dialect.engine) {
    case Engine::kMariaDb:
      // Its driver refuses a query timeout, and a row lock is waited for
      // innodb_lock_wait_timeout (50 s by default), in whole seconds.
      return {"SET SESSION innodb_lock_wait_timeout = " + std::to_string(seconds < 1 ? 1 : seconds),
              "SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED"};
    case Engine::kPostgres:
      // PostgreSQL reads a bare number here as milliseconds, so nothing is rounded; 0 means no
      // limit.
      return {"SET lock_timeout = " + std::to_string(lock_wait_ms)};
    default:
      return {};
  }
}

bool ReadHoldsUntilEnded(const Dialect& dialect) {
  // Without a default, a compiler that checks enum switches can point here when an engine is
  // added. The return after the switch answers true for a value outside the list, at the cost of
  // an extra rollback.
  switch (dialect.engine) {
    case Engine::kMariaDb:
      return false;
    case Engine::kAccess:
    case Engine::kSqlServer:
    case Engine::kSqlite:
    case Engine::kPostgres:
    case Engine::kFirebird:
    case Engine::kOther:
      return true;
  }
  return true;
}

}  // namespace banslip::odbc
