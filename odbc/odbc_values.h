// How the driver's column types become the values the job reads, and how the
// job's values are bound as parameters: text as UTF-16 (SQL_C_WCHAR), amounts
// read as text and taken exactly, dates as the driver's own date or
// timestamp structures. Pure: nothing here talks to a driver.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>

#include "values/value.h"

namespace banslip::odbc {

enum class ValueKind {
  kText,      // CHAR, VARCHAR, their wide forms, anything else read as text
  kWhole,     // TINYINT to BIGINT
  kFraction,  // REAL, FLOAT, DOUBLE
  kDecimal,   // DECIMAL, NUMERIC: an amount, or a whole number when it has no fraction digits
  kMoney,     // a money or currency type: always an amount
  kDate,      // DATE
  kTimestamp, // TIMESTAMP, DATETIME
  kBoolean,   // BIT: true as -1, false as 0, as the desktop engine gave them
};

// The kind of a column the catalogue gives as `sql_type` (SQLColumns'
// DATA_TYPE) named `type_name`, with `digits` digits after the point.
ValueKind KindOf(SQLSMALLINT sql_type, std::string_view type_name, SQLSMALLINT digits);

// True for the kinds a seek compares as text, where letter case matters.
inline bool IsTextKind(ValueKind kind) { return kind == ValueKind::kText; }

// The C type a column of `kind` is read as.
SQLSMALLINT ReadType(ValueKind kind);

// A decimal column's text (as the driver gave it, "." as its point) as the
// job's value: a whole number when `kind` is kDecimal and the text has no
// fraction, else an amount. Throws 6 for one out of range of the job's
// values; `field` and `table` name the place.
Value DecimalValue(ValueKind kind, std::string_view text, const std::string& field,
                   const std::string& table);

// A timestamp the driver gave as a date (its time of day dropped for kDate).
// Throws 13 for one no calendar holds.
Value DateValue(ValueKind kind, const SQL_TIMESTAMP_STRUCT& stamp, const std::string& field,
                const std::string& table);

// `date` as the driver's structures.
SQL_TIMESTAMP_STRUCT TimestampOf(const Date& date);
SQL_DATE_STRUCT DateOf(const Date& date);

}  // namespace banslip::odbc
