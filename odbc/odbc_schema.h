// The host's tables, columns and indexes as the driver's catalogue
// (SQLTables, SQLColumns, SQLStatistics, SQLPrimaryKeys) declares them,
// names matched with letter case ignored. Only names read from the
// catalogue ever reach SQL text, quoted.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "odbc/odbc_connection.h"
#include "odbc/odbc_values.h"

namespace banslip::odbc {

struct Column {
  std::string name;  // as the catalogue spells it
  SQLSMALLINT sql_type = SQL_WVARCHAR;
  std::string type_name;
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
  bool nullable = true;
  ValueKind kind = ValueKind::kText;
  // CHAR(n): its padding is no part of the value.
  bool padded = false;
};

struct Table {
  std::string name;    // as the catalogue spells it
  std::string catalog;  // the connection's; empty where the driver has none
  std::string schema;   // empty where the driver has none
  std::string quoted;  // schema and name, quoted for SQL text
  std::vector<Column> columns;
  // The columns that tell its rows apart: its primary key's, else those of a
  // unique index on columns that are never null; empty when it has neither,
  // and a row is then known by its index key and every field read.
  std::vector<size_t> identity;
};

// The first column of an index: what a seek compares.
struct IndexKey {
  std::string index;  // as the catalogue spells it
  std::optional<size_t> column;
};

// The table `name` without regard to letter case, the exact spelling first.
// A view is no table: a mark must reach a stored record, which a view's row
// may not be, and the catalogue gives a view no indexes to seek by. Throws
// 3078.
Table FindTable(Connection& connection, const std::string& name);

// The index of `table` named `name` without regard to letter case. Throws 3800.
IndexKey FindIndex(Connection& connection, const Table& table, const std::string& name);

}  // namespace banslip::odbc
