#include "sqlite/sqlite_schema.h"

#include "sql/sql_names.h"
#include "values/text.h"

namespace banslip::sqlite {
namespace {

// The name among `names` that `wanted` means, by PickIgnoringCase. The engine
// folds only ASCII letters, so a schema may hold "Ação" beside "AÇÃO".
std::optional<std::string> PickName(const std::vector<std::string>& names,
                                    const std::string& wanted) {
  const std::optional<size_t> found = PickIgnoringCase(names, wanted);
  if (!found) return std::nullopt;
  return names[*found];
}

std::vector<std::string> Names(Statement& statement) {
  std::vector<std::string> names;
  while (statement.Step()) names.push_back(statement.TextAt(0));
  return names;
}

// A column named rowid would hide the rowid behind that name; SQLite offers
// three names for it.
std::string RowidName(const std::vector<ColumnInfo>& columns) {
  for (const char* candidate : {"rowid", "_rowid_", "oid"}) {
    bool taken = false;
    for (const ColumnInfo& column : columns) taken = taken || SameIgnoringCase(column.name, candidate);
    if (!taken) return candidate;
  }
  return "rowid";
}

}  // namespace

TableShape FindTable(Connection& connection, const std::string& name) {
  Statement tables(connection, "SELECT name FROM sqlite_master WHERE type = 'table'");
  const std::optional<std::string> found = PickName(Names(tables), name);
  if (!found) {
    throw Failure{err::kNoSuchTable, "Não foi possível encontrar a tabela '" + name +
                                         "' no banco de dados '" + connection.file + "'."};
  }
  TableShape table;
  table.name = *found;
  Statement info(connection, "PRAGMA table_info(" + QuoteSqlName(table.name) + ")");
  while (info.Step()) {
    table.columns.push_back({info.TextAt(1), KindOfDeclaredType(info.TextAt(2))});
  }
  table.rowid = RowidName(table.columns);
  return table;
}

IndexKey FindIndex(Connection& connection, const TableShape& table, const std::string& name) {
  Statement indexes(connection,
                    "SELECT name FROM sqlite_master WHERE type = 'index' AND "
                    "tbl_name = ?1 COLLATE NOCASE");
  indexes.Bind(1, table.name);
  const std::optional<std::string> found = PickName(Names(indexes), name);
  const std::string missing = "'" + name + "' não é um índice da tabela '" + table.name + "'.";
  if (!found) throw Failure{err::kNoSuchIndex, missing};

  // index_list: seq, name, unique, ...
  bool unique = false;
  Statement list(connection, "PRAGMA index_list(" + QuoteSqlName(table.name) + ")");
  while (list.Step()) {
    if (list.TextAt(1) == *found) unique = list.IntAt(2) != 0;
  }

  // index_xinfo lists the key columns in order (seqno 0 first): seqno, cid,
  // name, desc, coll, key. An expression has no column name.
  Statement info(connection, "PRAGMA index_xinfo(" + QuoteSqlName(*found) + ")");
  while (info.Step()) {
    if (info.IntAt(0) != 0) continue;
    if (info.IsNullAt(2)) break;
    IndexKey key;
    key.index = *found;
    key.column = info.TextAt(2);
    key.descending = info.IntAt(3) != 0;
    key.collation = info.IsNullAt(4) ? "BINARY" : info.TextAt(4);
    key.unique = unique;
    return key;
  }
  throw Failure{err::kNoSuchIndex, "O índice '" + *found + "' da tabela '" + table.name +
                                       "' não tem um campo como primeira chave."};
}

std::string SelectList(const TableShape& table, const std::vector<size_t>& read) {
  std::string list = table.rowid;
  for (size_t column : read) list += ", " + QuoteSqlName(table.columns.at(column).name);
  return list;
}

std::string SeekSql(const std::string& select_list, const TableShape& table, const IndexKey& key) {
  // The index's collation is what lets the index answer, whatever the
  // column's own; where it takes other spellings as equal, the exact spelling
  // is picked among them. Equal keys follow one another in rowid order.
  const std::string column = QuoteSqlName(key.column);
  std::string sql = "SELECT " + select_list + " FROM " + QuoteSqlName(table.name) + " INDEXED BY " +
                    QuoteSqlName(key.index) + " WHERE " + column + " COLLATE " +
                    QuoteSqlName(key.collation) + " = ?1";
  if (!SameIgnoringCase(key.collation, "BINARY")) sql += " AND " + column + " COLLATE BINARY = ?1";
  // A unique index holds one record for the key at most; asking for an order
  // there would make SQLite sort it.
  return sql + (key.unique ? "" : " ORDER BY " + table.rowid) + " LIMIT 1";
}

}  // namespace banslip::sqlite
