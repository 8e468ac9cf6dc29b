// Names of the host's tables and fields as both SQL backends use them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace banslip {

// `name` as a quoted SQL identifier ("name", with any '"' doubled), which
// SQLite and PostgreSQL read alike. Only names read from the host's schema are
// ever quoted; the quoting keeps any character in them harmless.
std::string QuoteSqlName(std::string_view name);

// Where the field `name` stands among `fields` (the fields of the table
// `table`, in order), letter case ignored by the rule of PickIgnoringCase.
// Throws Failure 3265 when no field fits, or when two fields differ only in
// letter case and neither is spelled as `name`, saying which.
size_t FieldPosition(const std::vector<std::string_view>& fields, std::string_view name,
                     std::string_view table);

// The names of `columns` (anything with a `name`), in order: a table's fields
// as FieldPosition and PickIgnoringCase take them. The views point into
// `columns`.
template <class Column>
std::vector<std::string_view> NamesOf(const std::vector<Column>& columns) {
  std::vector<std::string_view> names;
  names.reserve(columns.size());
  for (const Column& column : columns) names.push_back(column.name);
  return names;
}

// Adds the field position `column` to `columns` unless it is there already.
inline void AddOnce(std::vector<size_t>& columns, size_t column) {
  if (std::find(columns.begin(), columns.end(), column) == columns.end()) {
    columns.push_back(column);
  }
}

}  // namespace banslip
