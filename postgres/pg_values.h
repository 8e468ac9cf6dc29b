// How the server's column types become the values the job reads, and how the
// job's values travel to the server: as text, in the forms the session reads
// (ISO dates, "." as the decimal point).
#pragma once

#include <libpq-fe.h>

#include <optional>
#include <string>

#include "values/value.h"

namespace banslip::pg {

enum class ValueKind {
  kText,      // text, varchar, char(n) (read without its padding), anything else
  kWhole,     // smallint, integer, bigint
  kFraction,  // real, double precision
  kDecimal,   // numeric: a whole number as such, else an amount
  kMoney,     // money: read through numeric, as an amount
  kDate,      // date, timestamp, timestamp with time zone
  kBoolean,   // true as -1, false as 0, as the desktop engine gave them
};

// The kind of values of the type `type` (an OID of the catalog).
ValueKind KindOfType(Oid type);

// True for the kinds a seek compares as text, where letter case matters.
inline bool IsTextKind(ValueKind kind) {
  return kind == ValueKind::kText;
}

// The select-list item that reads `quoted_column` of type `type` in the text form
// ReadValue takes: money through numeric (its own text depends on the
// server's locale), a timestamp with time zone in the session's zone (the
// server's), char(n) as text (its padding dropped, as the server's own cast
// drops it).
std::string SelectItem(const std::string& quoted_column, Oid type);

// The value of the text `text` the server gave for a column of `kind`. Throws
// 13 for a date out of the years 100 to 9999 (or infinite), 6 for a number
// out of range of the job's values. `field` and `table` name the place.
Value ReadValue(ValueKind kind, const std::string& text, const std::string& field,
                const std::string& table);

// The text form of `value` as a parameter; nullopt for Null.
std::optional<std::string> ParamText(const Value& value);

}  // namespace banslip::pg
