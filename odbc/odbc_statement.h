// One statement handle, prepared once and run again with new parameters: the
// only place values are bound and columns read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "odbc/odbc_connection.h"
#include "odbc/odbc_text.h"
#include "odbc/odbc_values.h"
#include "values/value.h"

namespace banslip::odbc {

// A parameter: the value and the column it is compared with or written
// into, whose type it is bound as.
struct Param {
  Value value;
  ValueKind kind = ValueKind::kText;
  SQLSMALLINT sql_type = SQL_WVARCHAR;
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
};

class Statement {
 public:
  // A statement whose calls each wait at most `wait_ms`.
  Statement(Connection& connection, int wait_ms);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Runs `sql` (prepared when it differs from the last one run) with
  // `params`; `what` says what it was for in a failure, `locks` that its wait
  // is a lock wait (3260 when cut by its bound). Returns SQL_SUCCESS, or
  // SQL_NO_DATA for a statement that changed no row.
  SQLRETURN Run(const std::string& sql, const std::vector<Param>& params, const std::string& what,
                bool locks = false);
  // The next row of the result; false when there is none.
  bool Fetch(const std::string& what);
  // Column `column` (1-based) of the row fetched, read as `kind`; `field` and
  // `table` name it in a failure.
  Value Get(SQLUSMALLINT column, ValueKind kind, const std::string& field, const std::string& table);
  // The rows the last UPDATE changed (-1 when the driver does not say).
  SQLLEN RowCount();
  // Closes the result, keeping the preparation.
  void Close();

 private:
  Connection& connection_;
  Handle handle_;
  int wait_ms_;
  std::string prepared_;
  // What the bound parameters point at, alive until the next Run.
  std::vector<WideText> texts_;
  std::vector<SQL_TIMESTAMP_STRUCT> stamps_;
  std::vector<SQL_DATE_STRUCT> days_;
  std::vector<int64_t> wholes_;
  std::vector<double> fractions_;
  std::vector<SQLLEN> lengths_;
};

}  // namespace banslip::odbc
