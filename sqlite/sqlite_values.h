// How the host's values are kept in SQLite columns, which know no dates and no
// money: the declared type of a column tells.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "values/engine_text.h"
#include "values/value.h"

namespace banslip::sqlite {

enum class ColumnKind {
  kPlain,  // values as stored
  kDate,   // declared DATE, DATETIME or TIMESTAMP: ISO-8601 text
  kMoney,  // declared CURRENCY or MONEY: any storage, read as Moeda
};

// The kind of a column by the first word of its declared type, letter case
// ignored ("DATE", "datetime", "CURRENCY(19,4)", ...).
ColumnKind KindOfDeclaredType(std::string_view declared_type);

// The form in which a value is handed to SQLite: a Moeda as its decimal text, a
// Date as its ISO text, anything else unchanged.
Value StoredForm(const Value& value);

// The value a column of `kind` yields for the value `stored` as SQLite keeps it
// (Null, int64_t, double or text). Throws Failure 13 when a date column holds
// anything but a valid ISO date or a money column holds no number, Failure 6
// when an amount is outside the range of Moeda. `field` and `table` name the
// place in descriptions.
Value ReadAs(ColumnKind kind, const Value& stored, const std::string& field,
             const std::string& table);

}  // namespace banslip::sqlite
