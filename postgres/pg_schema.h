// The host's tables and indexes as the server's catalog declares them, found
// by name with letter case ignored in the connection's search path. Only names
// and key expressions read from the catalog ever reach SQL text, quoted.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "postgres/pg_connection.h"
#include "postgres/pg_values.h"

namespace banslip::pg {

struct Column {
  std::string name;  // as the catalog spells it
  Oid type = 0;      // a domain's base type
  ValueKind kind = ValueKind::kText;
};

struct Table {
  std::string name;       // as the catalog spells it
  std::string qualified;  // "schema"."name", quoted
  std::string oid;
  std::vector<Column> columns;
  // The columns that tell its rows apart: its primary key's, else those of a
  // unique index on columns that are never null; empty when it has neither,
  // and a row is then known only by its row version (ctid), which any update
  // of the row changes.
  std::vector<size_t> identity;
  // Its rows live in more tables than itself (it is partitioned, or other
  // tables inherit from it): row versions repeat across those tables, and so
  // may the key of a table that others inherit from, so a row is known by its
  // table (tableoid) too.
  bool spans_tables = false;
};

// The first key of an index: what a seek compares, in which order.
struct IndexKey {
  std::string index;  // as the catalog spells it
  // The column the key is, or the column whose upper case the key is; none
  // for any other expression.
  std::optional<size_t> column;
  bool upper_of_column = false;
  std::string expression;  // the key in SQL: the quoted column, or the expression
  Oid type = 0;            // the key's type
  ValueKind kind = ValueKind::kText;
  bool unique = false;
  bool descending = false;
  std::string collation;  // " COLLATE ..." as the index orders, or empty
  std::string type_name;  // the key's type as SQL ("text", "citext", "bpchar")
  // How a text key compares (asked of the server): its spellings are equal
  // keys (citext, a collation blind to letter case), and it orders by code
  // point ("C", "C.UTF-8") rather than as a language does (ICU, "en_US").
  bool case_blind = false;
  bool code_point_order = false;
  // For an index on upper(column): the database's upper() upper-cases every
  // letter, accented ones included (not so under the "C" ctype of a LATIN1
  // or SQL_ASCII database, where "ação" becomes "AçãO").
  bool upper_folds_all = true;
};

// The table `name` without regard to letter case, in the first schema of the
// search path that has one (the exact spelling first). Throws 3078.
Table FindTable(Connection& connection, const std::string& name);

// The index of `table` named `name` without regard to letter case. Throws 3800.
IndexKey FindIndex(Connection& connection, const Table& table, const std::string& name);

}  // namespace banslip::pg
