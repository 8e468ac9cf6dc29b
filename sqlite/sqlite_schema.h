// The host's tables and indexes as the SQLite schema declares them, found by
// name, and the statements built from them. Only names found in the schema
// ever reach SQL text, quoted.
#pragma once

#include <string>
#include <vector>

#include "sqlite/sqlite_connection.h"
#include "sqlite/sqlite_values.h"

namespace banslip::sqlite {

struct ColumnInfo {
  std::string name;  // as the schema spells it
  ColumnKind kind = ColumnKind::kPlain;
};

// A table as its schema declares it.
struct TableShape {
  std::string name;  // as the schema spells it
  std::vector<ColumnInfo> columns;
  std::string rowid;  // the name that reaches the rowid: rowid, _rowid_ or oid
};

// The select list of every statement that reads records of `table`: its rowid,
// then the columns at the positions `read` (in `table.columns`), in that
// order. Only these are read, so that whatever else the host keeps in its
// records (a picture, a document) is never loaded.
std::string SelectList(const TableShape& table, const std::vector<size_t>& read);

// The first column of an index: what a seek compares, and in which order.
struct IndexKey {
  std::string index;      // as the schema spells it
  std::string column;     // as the schema spells it
  std::string collation;  // the index's collation for that column
  bool descending = false;
  bool unique = false;  // no two keys the collation takes as equal
};

// The table whose name is `name` without regard to letter case (the exact
// spelling first). Throws 3078 when there is none.
TableShape FindTable(Connection& connection, const std::string& name);

// The index of `table` named `name` without regard to letter case. Throws 3800
// when the table has no such index, or when its first key is an expression.
IndexKey FindIndex(Connection& connection, const TableShape& table, const std::string& name);

// The statement of a seek for the key ?1 as given, through `key`'s index
// (INDEXED BY): `select_list` of the first record in index order whose key is
// exactly ?1 (a text byte for byte, a number as the column's affinity compares
// it).
std::string SeekSql(const std::string& select_list, const TableShape& table, const IndexKey& key);

}  // namespace banslip::sqlite
