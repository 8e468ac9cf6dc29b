// Tables and indexes are looked up in the schema by name; only the names found
// there ever reach SQL text, quoted.
#include "platform/sqlite_cursor.h"

namespace banslip::sqlite {
namespace {

// The exact spelling among `names` when present, else the first that matches
// without regard to letter case.
std::optional<std::string> PickName(const std::vector<std::string>& names,
                                    const std::string& wanted) {
  for (const std::string& name : names) {
    if (name == wanted) return name;
  }
  for (const std::string& name : names) {
    if (SameName(name, wanted)) return name;
  }
  return std::nullopt;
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
    for (const ColumnInfo& column : columns) taken = taken || SameName(column.name, candidate);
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
  Statement info(connection, "PRAGMA table_info(" + QuoteName(table.name) + ")");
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

  // index_xinfo lists the key columns in order (seqno 0 first): seqno, cid,
  // name, desc, coll, key. An expression has no column name.
  Statement info(connection, "PRAGMA index_xinfo(" + QuoteName(*found) + ")");
  while (info.Step()) {
    if (info.IntAt(0) != 0) continue;
    if (info.IsNullAt(2)) break;
    IndexKey key;
    key.index = *found;
    key.column = info.TextAt(2);
    key.descending = info.IntAt(3) != 0;
    key.collation = info.IsNullAt(4) ? "BINARY" : info.TextAt(4);
    return key;
  }
  throw Failure{err::kNoSuchIndex, "O índice '" + *found + "' da tabela '" + table.name +
                                       "' não tem um campo como primeira chave."};
}

std::string SeekSql(const TableShape& table, const IndexKey& key, bool ignore_case) {
  std::string sql = "SELECT " + table.rowid;
  for (const ColumnInfo& column : table.columns) sql += ", " + QuoteName(column.name);
  sql += " FROM " + QuoteName(table.name) + " WHERE ";
  const std::string column = QuoteName(key.column);
  if (!ignore_case) {
    // Records with equal keys follow one another in rowid order in the index.
    return sql + column + " = ?1 ORDER BY " + table.rowid + " LIMIT 1";
  }
  return sql + kUpperFunction + "(" + column + ") = ?1 ORDER BY " + column + " COLLATE " +
         QuoteName(key.collation) + (key.descending ? " DESC, " : ", ") + table.rowid + " LIMIT 1";
}

}  // namespace banslip::sqlite
