/*
 * Turns a table name from the host into a Table with its columns and identity, and an index name
 * into the position of its leading column. FindTable first picks the name ignoring case, then
 * reads columns, indexes and primary key with the catalogue's own spelling, which the helpers
 * compare exactly. Each question gets a Catalogue with its own statement, whose result is closed
 * at the end of its scope. Both entry points roll back only after those results are closed.
 */
#include "odbc/odbc_schema.h"

#include <algorithm>
#include <map>

#include "odbc/odbc_text.h"
#include "sql/sql_names.h"
#include "values/text.h"

namespace banslip::odbc {
namespace {

// A catalogue call's result, read as text and whole numbers, closed when done.
class Catalogue {
 public:
  Catalogue(Connection& connection, const std::string& what)
      : connection_(connection), handle_(connection.NewStatement(connection.bounds().answer_wait_ms)),
        what_(what) {}
  ~Catalogue() { SQLFreeStmt(handle_.get(), SQL_CLOSE); }

  const Handle& handle() const { return handle_; }

  void Run(const std::function<SQLRETURN()>& call) {
    const Connection::Outcome outcome =
        connection_.Bounded(handle_, connection_.bounds().answer_wait_ms, call);
    // SQL_NO_DATA passes, as an empty answer is no failure.
    if (!Succeeded(outcome.rc) && outcome.rc != SQL_NO_DATA) {
      throw connection_.FailureOf(handle_, outcome, what_);
    }
  }
  bool Fetch() {
    const SQLRETURN rc = SQLFetch(handle_.get());
    if (rc == SQL_NO_DATA) return false;
    if (!Succeeded(rc)) throw connection_.FailureOf(handle_, what_);
    return true;
  }
  std::optional<std::string> Text(SQLUSMALLINT column) {
    SQLWCHAR text[1024];
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(handle_.get(), column, SQL_C_WCHAR, text, sizeof text, &indicator);
    // A null and a value the driver cannot supply look the same to callers, which choose their
    // default with value_or.
    if (!Succeeded(rc) || indicator == SQL_NULL_DATA) return std::nullopt;
    // The indicator counts bytes, two to a unit: 40 bytes are 20 units. It may give the full
    // length of a value that was cut, hence the bound of 1023, which leaves out the terminator.
    const size_t units = std::min<size_t>(indicator < 0 ? 0 : static_cast<size_t>(indicator) / 2, 1023);
    return FromWide(text, units);
  }
  std::optional<int64_t> Whole(SQLUSMALLINT column) {
    int64_t whole = 0;
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(handle_.get(), column, SQL_C_SBIGINT, &whole, 0, &indicator);
    if (!Succeeded(rc) || indicator == SQL_NULL_DATA) return std::nullopt;
    return whole;
  }

 private:
  Connection& connection_;
  Handle handle_;
  std::string what_;
};

// A wide argument of a catalogue call, or null for "any".
struct Wide {
  explicit Wide(const std::string& text) : text_(ToWide(text)), empty_(text.empty()) {}
  // Null puts no restriction on the search, whereas an empty string would ask for objects that
  // have no catalog or schema. The pointer leads into text_, so the Wide must outlive the call.
  SQLWCHAR* data() { return empty_ ? nullptr : text_.data(); }
  SQLSMALLINT size() const { return empty_ ? 0 : static_cast<SQLSMALLINT>(text_.size()); }

 private:
  WideText text_;
  bool empty_;
};

std::vector<Column> ReadColumns(Connection& connection, const Table& table) {
  Catalogue catalogue(connection, "ler os campos da tabela '" + table.name + "'");
  Wide catalog(table.catalog), schema(table.schema), name(table.name);
  catalogue.Run([&] {
    return SQLColumnsW(catalogue.handle().get(), catalog.data(), catalog.size(), schema.data(),
                       schema.size(), name.data(), name.size(), nullptr, 0);
  });
  std::vector<std::pair<int64_t, Column>> found;
  while (catalogue.Fetch()) {
    // The table's name is a pattern to the catalogue ('_' matches any one
    // character): only its own rows count.
    if (catalogue.Text(3).value_or("") != table.name) continue;
    // A driver that leaves the catalog null keeps its row, because the default is the catalog
    // asked for. A null schema becomes empty instead, and drops the row when a schema was asked
    // for.
    if (!table.catalog.empty() && catalogue.Text(1).value_or(table.catalog) != table.catalog) {
      continue;
    }
    if (!table.schema.empty() && catalogue.Text(2).value_or("") != table.schema) continue;
    Column column;
    column.name = catalogue.Text(4).value_or("");
    column.sql_type = static_cast<SQLSMALLINT>(catalogue.Whole(5).value_or(SQL_WVARCHAR));
    column.type_name = catalogue.Text(6).value_or("");
    // Clamped before the cast: SQLULEN is unsigned, and -1 would become an enormous size.
    column.size = static_cast<SQLULEN>(std::max<int64_t>(catalogue.Whole(7).value_or(0), 0));
    column.digits = static_cast<SQLSMALLINT>(catalogue.Whole(9).value_or(0));
    // An unknown answer counts as nullable, which keeps a doubtful column out of an identity taken
    // from a unique index.
    column.nullable = catalogue.Whole(11).value_or(SQL_NULLABLE) != SQL_NO_NULLS;
    column.kind = KindOf(column.sql_type, column.type_name, column.digits);
    column.padded = column.sql_type == SQL_CHAR || column.sql_type == SQL_WCHAR;
    // Without a reported position the row takes its place among those kept: the third gets 3.
    const int64_t position = catalogue.Whole(17).value_or(static_cast<int64_t>(found.size()) + 1);
    found.emplace_back(position, std::move(column));
  }
  // Compares positions alone, so columns with equal positions stay in the order they were fetched.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Column> columns;
  for (auto& [position, column] : found) columns.push_back(std::move(column));
  return columns;
}

// Every index of `table`: its name, whether unique, its columns in order.
struct IndexColumns {
  std::string name;
  bool unique = false;
  std::vector<std::pair<int64_t, std::string>> columns;
};

// The catalogue returns one row per index column; rows are gathered here under their index's name.
std::vector<IndexColumns> ReadIndexes(Connection& connection, const Table& table) {
  Catalogue catalogue(connection, "ler os índices da tabela '" + table.name + "'");
  Wide catalog(table.catalog), schema(table.schema), name(table.name);
  catalogue.Run([&] {
    return SQLStatisticsW(catalogue.handle().get(), catalog.data(), catalog.size(), schema.data(),
                          schema.size(), name.data(), name.size(), SQL_INDEX_ALL, SQL_QUICK);
  });
  std::vector<IndexColumns> indexes;
  while (catalogue.Fetch()) {
    // A SQL_TABLE_STAT row describes the table itself, not an index. A row without a type is
    // passed over as well.
    if (catalogue.Whole(7).value_or(SQL_TABLE_STAT) == SQL_TABLE_STAT) continue;
    const std::optional<std::string> index = catalogue.Text(6);
    if (!index) continue;
    auto at = std::find_if(indexes.begin(), indexes.end(),
                           [&](const IndexColumns& known) { return known.name == *index; });
    if (at == indexes.end()) {
      // The catalogue's flag says "non-unique", so 0 means unique. A missing flag reads as 1, and
      // the index can then never serve as an identity.
      indexes.push_back({*index, catalogue.Whole(4).value_or(1) == 0, {}});
      // push_back may have moved the elements, so the old iterator cannot be used.
      at = indexes.end() - 1;
    }
    at->columns.emplace_back(catalogue.Whole(8).value_or(1), catalogue.Text(9).value_or(""));
  }
  for (IndexColumns& index : indexes) {
    // Pairs sort by position first: (2, B), (1, A) becomes A, B. FindIndex relies on the leading
    // column being at the front.
    std::stable_sort(index.columns.begin(), index.columns.end());
  }
  return indexes;
}

std::optional<size_t> ColumnAt(const Table& table, const std::string& name) {
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (table.columns[i].name == name) return i;
  }
  return std::nullopt;
}

// Tries the primary key, then the unique indexes in the order the driver listed them, and returns
// the first set that can be used whole. An empty result means the table has no such identity.
std::vector<size_t> ReadIdentity(Connection& connection, const Table& table,
                                  const std::vector<IndexColumns>& indexes) {
  std::vector<std::pair<int64_t, std::string>> key;
  {
    Catalogue catalogue(connection, "ler a chave primária da tabela '" + table.name + "'");
    Wide catalog(table.catalog), schema(table.schema), name(table.name);
    catalogue.Run([&] {
      return SQLPrimaryKeysW(catalogue.handle().get(), catalog.data(), catalog.size(),
                             schema.data(), schema.size(), name.data(), name.size());
    });
    while (catalogue.Fetch()) {
      key.emplace_back(catalogue.Whole(5).value_or(1), catalogue.Text(4).value_or(""));
    }
  }
  std::stable_sort(key.begin(), key.end());
  const auto positions = [&](const std::vector<std::pair<int64_t, std::string>>& names,
                             bool never_null) -> std::vector<size_t> {
    std::vector<size_t> found;
    for (const auto& [order, name] : names) {
      const std::optional<size_t> column = ColumnAt(table, name);
      // One unusable column rejects the whole set, since part of a key may match several records.
      // For a unique index on A and B with B nullable, the result is empty and the next index is
      // tried.
      if (!column || (never_null && table.columns[*column].nullable)) return {};
      found.push_back(*column);
    }
    return found;
  };
  if (!key.empty()) {
    // Nullability is not asked of a primary key, whose columns cannot hold nulls.
    if (std::vector<size_t> identity = positions(key, false); !identity.empty()) return identity;
  }
  for (const IndexColumns& index : indexes) {
    if (!index.unique) continue;
    if (std::vector<size_t> identity = positions(index.columns, true); !identity.empty()) {
      return identity;
    }
  }
  return {};
}

}  // namespace

Table FindTable(Connection& connection, const std::string& name) {
  std::vector<std::string> names, schemas;
  const std::string& in = connection.catalog();
  {
    Catalogue catalogue(connection, "procurar a tabela '" + name + "'");
    WideText type = ToWide("TABLE");
    Wide catalog(in);
    catalogue.Run([&] {
      return SQLTablesW(catalogue.handle().get(), catalog.data(), catalog.size(), nullptr, 0,
                        nullptr, 0, type.data(), static_cast<SQLSMALLINT>(type.size()));
    });
    while (catalogue.Fetch()) {
      // Some drivers list other types, or other databases, as well as those
      // asked for.
      const std::string kind = ToUpper(catalogue.Text(4).value_or("TABLE"));
      if (kind != "TABLE") continue;
      if (!in.empty() && catalogue.Text(1).value_or(in) != in) continue;
      // Schemas and names grow in step, so the position picked among the names also finds the
      // schema.
      schemas.push_back(catalogue.Text(2).value_or(""));
      names.push_back(catalogue.Text(3).value_or(""));
    }
  }
  const std::optional<size_t> picked = PickIgnoringCase(names, name);
  if (!picked) {
    throw Failure{err::kNoSuchTable, "O banco de dados '" + connection.shown() +
                                         "' não contém a tabela '" + name + "'"};
  }
  Table table;
  table.name = names[*picked];
  table.schema = schemas[*picked];
  table.catalog = in;
  const Dialect& dialect = connection.dialect();
  // Quoted separately, because a dot inside one pair of quotes would belong to the name.
  table.quoted = (table.schema.empty() ? "" : Quoted(dialect, table.schema) + ".") +
                 Quoted(dialect, table.name);
  // Must follow the name, schema and catalog, which it searches by, and precede ReadIdentity,
  // which turns column names into positions in table.columns.
  table.columns = ReadColumns(connection, table);
  table.identity = ReadIdentity(connection, table, ReadIndexes(connection, table));
  // The catalogue's reads are no transaction of a mark's.
  connection.Rollback();
  return table;
}

IndexKey FindIndex(Connection& connection, const Table& table, const std::string& name) {
  // Read afresh at each call, as Table does not keep the indexes.
  const std::vector<IndexColumns> indexes = ReadIndexes(connection, table);
  connection.Rollback();
  std::vector<std::string> names;
  for (const IndexColumns& index : indexes) names.push_back(index.name);
  const std::optional<size_t> picked = PickIgnoringCase(names, name);
  if (!picked) {
    throw Failure{err::kNoSuchIndex, "A tabela '" + table.name + "' não tem o índice '" + name +
                                         "'"};
  }
  IndexKey key{indexes[*picked].name, std::nullopt};
  if (!indexes[*picked].columns.empty()) {
    // The column stays unset when the index's first entry is not a column of the table, such as an
    // expression, which the driver reports without a name.
    key.column = ColumnAt(table, indexes[*picked].columns.front().second);
  }
  return key;
}

}  // namespace banslip::odbc
