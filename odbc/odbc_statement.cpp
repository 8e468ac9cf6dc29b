/*
 * Runs one statement through its life: Run closes the previous result, prepares the text if it
 * changed, binds the parameters and executes; Fetch then steps through the rows, Get reads the
 * current row's columns, and Close drops the result. The driver reads parameters through the
 * addresses it was given, so Run first copies the values into member vectors that keep their place
 * until the next Run. Driver calls that may wait go through the connection's Bounded, and failures
 * are thrown as the connection describes them.
 */
#include "odbc/odbc_statement.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "odbc/odbc_text.h"
#include "values/engine_text.h"

namespace banslip::odbc {

// The connection is held by reference and must outlive the statement.
Statement::Statement(Connection& connection, int wait_ms)
    : connection_(connection), handle_(connection.NewStatement(wait_ms)), wait_ms_(wait_ms) {}

SQLRETURN Statement::Run(const std::string& sql, const std::vector<Param>& params,
                         const std::string& what, bool locks) {
  // A result still open would make the driver refuse the next execution, and the old bindings
  // point into vectors that are about to be refilled. Neither call drops the preparation.
  SQLFreeStmt(handle_.get(), SQL_CLOSE);
  SQLFreeStmt(handle_.get(), SQL_RESET_PARAMS);
  if (sql != prepared_) {
    // Cleared before preparing and set only after success, so a failed preparation is never taken
    // for a usable one by the next Run with the same text.
    prepared_.clear();
    WideText text = ToWide(sql);
    const Connection::Outcome outcome = connection_.Bounded(handle_, wait_ms_, [&] {
      return SQLPrepareW(handle_.get(), text.data(), static_cast<SQLINTEGER>(text.size()));
    });
    if (!Succeeded(outcome.rc)) throw connection_.FailureOf(handle_, outcome, what, locks);
    prepared_ = sql;
  }
  // Reserved whole first: the bound addresses must not move.
  texts_.assign(params.size(), {});
  stamps_.assign(params.size(), {});
  days_.assign(params.size(), {});
  wholes_.assign(params.size(), 0);
  fractions_.assign(params.size(), 0);
  lengths_.assign(params.size(), 0);
  for (size_t i = 0; i < params.size(); ++i) {
    const Param& param = params[i];
    SQLSMALLINT c_type = SQL_C_WCHAR;
    SQLPOINTER data = nullptr;
    SQLLEN buffer = 0;
    SQLULEN size = param.size;
    SQLSMALLINT digits = param.digits;
    // The driver keeps the address of this length and reads it at execution, so it has to be the
    // vector's element and not a local. For numbers and dates it stays 0, which the driver ignores
    // for C types of fixed size.
    SQLLEN& length = lengths_[i];
    const Value& value = param.value;
    if (IsNull(value)) {
      // The indicator alone says null, so `data` stays a null pointer. The value has no type of
      // its own here, so the C type follows the column's kind.
      length = SQL_NULL_DATA;
      c_type = ReadType(param.kind) == SQL_C_WCHAR ? SQL_C_WCHAR : ReadType(param.kind);
      if (size == 0) size = 1;
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      texts_[i] = ToWide(*text);
      data = texts_[i].data();
      // Lengths here are in bytes, while SQLPrepareW above takes characters: with two-byte units,
      // a text of 3 units has length 6.
      length = static_cast<SQLLEN>(texts_[i].size() * sizeof(SQLWCHAR));
      buffer = length;
      // The declared size is never below the text's own length, so a 12-unit text compared with a
      // 10-wide column is declared as 12 and not cut; empty text still declares 1.
      size = std::max<SQLULEN>({size, texts_[i].size(), 1});
    } else if (const auto* moeda = std::get_if<Moeda>(&value)) {
      texts_[i] = ToWide(MoedaToDecimalText(*moeda));
      data = texts_[i].data();
      length = static_cast<SQLLEN>(texts_[i].size() * sizeof(SQLWCHAR));
      buffer = length;
      // These defaults apply where the column gave no size or scale. A kDecimal column keeps its
      // scale of 0, because there it can be the column's real scale.
      if (size == 0) size = 19;
      if (digits == 0 && param.kind != ValueKind::kDecimal) digits = 4;
    } else if (const auto* whole = std::get_if<int64_t>(&value)) {
      wholes_[i] = *whole;
      c_type = SQL_C_SBIGINT;
      data = &wholes_[i];
    } else if (const auto* fraction = std::get_if<double>(&value)) {
      fractions_[i] = *fraction;
      c_type = SQL_C_DOUBLE;
      data = &fractions_[i];
    } else if (const auto* date = std::get_if<Date>(&value)) {
      // The sizes are the lengths of the written forms: 10 for yyyy-mm-dd, and 19 for yyyy-mm-dd
      // hh:mm:ss, with 0 digits because no fraction of a second is sent.
      if (param.kind == ValueKind::kDate) {
        days_[i] = DateOf(*date);
        c_type = SQL_C_TYPE_DATE;
        data = &days_[i];
        size = 10;
      } else {
        stamps_[i] = TimestampOf(*date);
        c_type = SQL_C_TYPE_TIMESTAMP;
        data = &stamps_[i];
        size = 19;
        digits = 0;
      }
    }
    SQLSMALLINT sql_type = param.sql_type;
    // A value of another kind than its column (a text key sought in a
    // number column) travels as what it is, for the engine to convert.
    if (c_type == SQL_C_WCHAR && !IsNull(value) && !std::holds_alternative<Moeda>(value) &&
        !IsTextKind(param.kind)) {
      // The text "12" sought in a kWhole column is therefore declared as SQL_WVARCHAR. Nulls and
      // amounts keep the column's own type, although amounts also travel as text.
      sql_type = SQL_WVARCHAR;
    }
    const SQLRETURN rc =
        SQLBindParameter(handle_.get(), static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, c_type,
                         sql_type, size, digits, data, buffer, &length);
    if (!Succeeded(rc)) throw connection_.FailureOf(handle_, what);
  }
  // SQLite waits for a lock another connection holds only briefly (the
  // driver's busy timeout, ForDriver): the wait goes on here, in steps, up
  // to the lock wait, so that a stop signal ends it within the grace.
  const bool waits_here = connection_.dialect().engine == Engine::kSqlite;
  // The deadline is fixed once, before the first attempt, so all attempts share one lock wait.
  InterruptibleWait lock_wait(
      connection_.interruptions(),
      InterruptibleWait::Clock::now() + std::chrono::milliseconds(connection_.bounds().lock_wait_ms));
  Connection::Outcome outcome;
  for (;;) {
    outcome = connection_.Bounded(handle_, wait_ms_, [&] { return SQLExecute(handle_.get()); });
    // Only a lock held elsewhere, on SQLite, leads to another attempt; success, no rows changed, a
    // timeout, a stop or another error leaves the loop. The meaning is asked for last, once the
    // call is known to have failed.
    if (outcome.rc == SQL_NO_DATA || Succeeded(outcome.rc) || !waits_here || outcome.timed_out ||
        outcome.interrupted || connection_.MeaningOfLast(handle_) != Meaning::kHeld) {
      break;
    }
    const std::chrono::milliseconds left = lock_wait.Left();
    if (left.count() == 0) {
      // Past the lock wait the driver's own answer (a lock) is the failure.
      outcome.interrupted = lock_wait.Interrupted();
      break;
    }
    // Pauses at most 20 ms between attempts and less near the deadline: with 7 ms left it pauses
    // 7.
    lock_wait.Pause(std::min(left, std::chrono::milliseconds(20)));
  }
  if (outcome.rc == SQL_NO_DATA) return SQL_NO_DATA;
  if (!Succeeded(outcome.rc)) {
    const Failure failure = connection_.FailureOf(handle_, outcome, what, locks);
    // A failed preparation the driver deferred to the first execution must be
    // prepared again.
    prepared_.clear();
    throw failure;
  }
  // Any succeeding code is reported as plain SQL_SUCCESS, so callers have just two results to tell
  // apart.
  return SQL_SUCCESS;
}

// Each row gets the full wait bound anew, so a long result may take longer in all than `wait_ms_`.
bool Statement::Fetch(const std::string& what) {
  const Connection::Outcome outcome =
      connection_.Bounded(handle_, wait_ms_, [&] { return SQLFetch(handle_.get()); });
  if (outcome.rc == SQL_NO_DATA) return false;
  if (!Succeeded(outcome.rc)) throw connection_.FailureOf(handle_, outcome, what);
  return true;
}

// Reads with SQLGetData, for which ODBC lets a driver demand rising column order, and which hands
// out long text progressively. Read each column once per row, from left to right.
Value Statement::Get(SQLUSMALLINT column, ValueKind kind, const std::string& field,
                     const std::string& table) {
  const std::string what = "ler o campo '" + field + "' da tabela '" + table + "'";
  SQLLEN indicator = 0;
  switch (ReadType(kind)) {
    case SQL_C_SBIGINT: {
      int64_t whole = 0;
      const SQLRETURN rc = SQLGetData(handle_.get(), column, SQL_C_SBIGINT, &whole, 0, &indicator);
      if (!Succeeded(rc)) throw connection_.FailureOf(handle_, what);
      // The null test must come before the value is used, or a null would pass for the 0 the
      // variable started with.
      if (indicator == SQL_NULL_DATA) return Null{};
      if (kind == ValueKind::kBoolean) return int64_t{whole != 0 ? -1 : 0};
      return whole;
    }
    case SQL_C_DOUBLE: {
      double fraction = 0;
      const SQLRETURN rc = SQLGetData(handle_.get(), column, SQL_C_DOUBLE, &fraction, 0, &indicator);
      if (!Succeeded(rc)) throw connection_.FailureOf(handle_, what);
      if (indicator == SQL_NULL_DATA) return Null{};
      // Infinity and NaN are valid doubles to a driver but are refused here as an overflow.
      if (!std::isfinite(fraction)) {
        throw Failure{err::kOverflow, "Estouro: o valor do campo '" + field + "' da tabela '" +
                                          table + "' não cabe nos valores do programa."};
      }
      return fraction;
    }
    case SQL_C_TYPE_TIMESTAMP: {
      SQL_TIMESTAMP_STRUCT stamp{};
      const SQLRETURN rc =
          SQLGetData(handle_.get(), column, SQL_C_TYPE_TIMESTAMP, &stamp, sizeof stamp, &indicator);
      if (!Succeeded(rc)) throw connection_.FailureOf(handle_, what);
      // A null leaves the structure zeroed, with month 0 and day 0, so it must be caught before
      // DateValue checks the date.
      if (indicator == SQL_NULL_DATA) return Null{};
      return DateValue(kind, stamp, field, table);
    }
    default:
      break;
  }
  // Text comes in pieces when it is longer than the buffer.
  WideText text;
  SQLWCHAR piece[512];
  for (;;) {
    const SQLRETURN rc =
        SQLGetData(handle_.get(), column, SQL_C_WCHAR, piece, sizeof piece, &indicator);
    if (rc == SQL_NO_DATA) break;
    if (!Succeeded(rc)) throw connection_.FailureOf(handle_, what);
    if (indicator == SQL_NULL_DATA) return Null{};
    // One unit of the buffer goes to the terminating zero the driver writes, which leaves 511.
    const size_t room = sizeof piece / sizeof(SQLWCHAR) - 1;
    // The indicator gives the bytes that remained before this call, or SQL_NO_TOTAL when unknown.
    // With two-byte units, a text of 600 units reports 1200 bytes and yields 511 units, then
    // reports 178 bytes and yields the last 89.
    const size_t units = indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) / sizeof(SQLWCHAR) > room
                             ? room
                             : static_cast<size_t>(indicator) / sizeof(SQLWCHAR);
    text.append(piece, units);
    if (rc == SQL_SUCCESS) break;
  }
  // Converted only once whole, since a surrogate pair may be split between two pieces.
  const std::string utf8 = FromWide(text);
  if (kind == ValueKind::kDecimal || kind == ValueKind::kMoney) {
    return DecimalValue(kind, utf8, field, table);
  }
  return utf8;
}

SQLLEN Statement::RowCount() {
  SQLLEN count = -1;
  if (!Succeeded(SQLRowCount(handle_.get(), &count))) return -1;
  return count;
}

// Has no effect when no result is open. `prepared_` stays valid, so the next Run of the same text
// goes straight to binding.
void Statement::Close() {
  SQLFreeStmt(handle_.get(), SQL_CLOSE);
}

}  // namespace banslip::odbc
