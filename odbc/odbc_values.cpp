/*
 * Carries values between the driver's forms and the job's. KindOf classes a column once from what
 * the catalogue says, and that kind then steers the rest: ReadType picks the C type to fetch, and
 * DecimalValue or DateValue turns what was fetched into a value or throws a failure naming the
 * field and table. TimestampOf and DateOf go the other way, for binding.
 */
#include "odbc/odbc_values.h"

#include "values/engine_text.h"
#include "values/failure.h"
#include "values/text.h"

namespace banslip::odbc {

// The type's name is tried before its SQL code, so a money type reported as SQL_DECIMAL is kMoney
// even with 0 digits.
ValueKind KindOf(SQLSMALLINT sql_type, std::string_view type_name, SQLSMALLINT digits) {
  const std::string name = ToUpper(type_name);
  if (name.find("MONEY") != std::string::npos || name.find("CURRENCY") != std::string::npos) {
    return ValueKind::kMoney;
  }
  // A driver over an engine without column types (the SQLite3 driver) gives
  // a declared DECIMAL(p,s) as text or double, and no scale of its own: the
  // declaration says what the column holds.
  if (name.rfind("DECIMAL", 0) == 0 || name.rfind("NUMERIC", 0) == 0) {
    const size_t comma = name.find(',');
    if (name.find('(') != std::string::npos) {
      // Looks for a nonzero digit between the comma and the closing parenthesis: DECIMAL(10,2) is
      // kMoney, while DECIMAL(10,0) and DECIMAL(10) are kDecimal. A declaration without
      // parentheses falls back on the reported digits.
      const bool fraction = comma != std::string::npos &&
                            name.find_first_of("123456789", comma) < name.find(')', comma);
      return fraction ? ValueKind::kMoney : ValueKind::kDecimal;
    }
    return digits > 0 ? ValueKind::kMoney : ValueKind::kDecimal;
  }
  switch (sql_type) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
      return ValueKind::kWhole;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return ValueKind::kFraction;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return digits > 0 ? ValueKind::kMoney : ValueKind::kDecimal;
    case SQL_TYPE_DATE:
    case SQL_DATE:
      return ValueKind::kDate;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
      return ValueKind::kTimestamp;
    case SQL_BIT:
      return ValueKind::kBoolean;
    default:
      return ValueKind::kText;
  }
}

// Both date kinds are fetched as timestamps, so DateValue has a single structure to handle.
// Statement::Run also uses this to choose the C type of a null parameter.
SQLSMALLINT ReadType(ValueKind kind) {
  switch (kind) {
    case ValueKind::kWhole:
    case ValueKind::kBoolean:
      return SQL_C_SBIGINT;
    case ValueKind::kFraction:
      return SQL_C_DOUBLE;
    case ValueKind::kDate:
    case ValueKind::kTimestamp:
      return SQL_C_TYPE_TIMESTAMP;
    case ValueKind::kText:
    case ValueKind::kDecimal:
    case ValueKind::kMoney:
      break;
  }
  return SQL_C_WCHAR;
}

Value DecimalValue(ValueKind kind, std::string_view text, const std::string& field,
                   const std::string& table) {
  const std::string_view trimmed = TrimBlanks(text);
  // Whole numbers are parsed as amounts too, so even a kDecimal column is limited to the range of
  // amounts, not that of int64_t.
  const DecimalParse amount = ParseDecimal(trimmed);
  if (amount.status != DecimalParse::kOk) {
    throw Failure{err::kOverflow, "Estouro: o valor do campo '" + field + "' da tabela '" + table +
                                      "' não cabe nos valores do programa."};
  }
  // Judges the text and not the value: in a kDecimal column "12" becomes a whole number, but
  // "12.00" and "1e3" stay amounts.
  const bool whole = trimmed.find_first_of(".eE") == std::string_view::npos;
  if (kind == ValueKind::kDecimal && whole) {
    // The division undoes the amount's scaling and leaves no remainder, because the text had no
    // fraction.
    return amount.value.TenThousandths() / Moeda::kScale;
  }
  return amount.value;
}

Value DateValue(ValueKind kind, const SQL_TIMESTAMP_STRUCT& stamp, const std::string& field,
                const std::string& table) {
  // The structure's fraction of a second is not carried over.
  Date date{stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second};
  if (!IsValidDate(date)) {
    throw Failure{err::kTypeMismatch, "Tipos incompatíveis: o campo '" + field + "' da tabela '" +
                                          table + "' não contém uma data válida."};
  }
  // Done after the check, so a bad time of day is refused even for a kDate column.
  if (kind == ValueKind::kDate) date = DateOnly(date);
  return date;
}

SQL_TIMESTAMP_STRUCT TimestampOf(const Date& date) {
  // Zeroed first, so the fraction, which is not set below, is sent as 0.
  SQL_TIMESTAMP_STRUCT stamp{};
  stamp.year = static_cast<SQLSMALLINT>(date.year);
  stamp.month = static_cast<SQLUSMALLINT>(date.month);
  stamp.day = static_cast<SQLUSMALLINT>(date.day);
  stamp.hour = static_cast<SQLUSMALLINT>(date.hour);
  stamp.minute = static_cast<SQLUSMALLINT>(date.minute);
  stamp.second = static_cast<SQLUSMALLINT>(date.second);
  return stamp;
}

// The time of day is left out; Statement::Run uses this for kDate columns and TimestampOf for
// dates bound to other kinds.
SQL_DATE_STRUCT DateOf(const Date& date) {
  SQL_DATE_STRUCT day{};
  day.year = static_cast<SQLSMALLINT>(date.year);
  day.month = static_cast<SQLUSMALLINT>(date.month);
  day.day = static_cast<SQLUSMALLINT>(date.day);
  return day;
}

}  // namespace banslip::odbc
