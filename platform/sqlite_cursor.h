// The table cursor of the SQLite database, and the schema look-ups behind it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/sqlite_connection.h"
#include "platform/sqlite_values.h"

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

// The first column of an index: what a seek compares, and in which order.
struct IndexKey {
  std::string index;      // as the schema spells it
  std::string column;     // as the schema spells it
  std::string collation;  // the index's collation for that column
  bool descending = false;
};

// The table whose name is `name` without regard to letter case (the exact
// spelling first). Throws 3078 when there is none.
TableShape FindTable(Connection& connection, const std::string& name);

// The index of `table` named `name` without regard to letter case. Throws 3800
// when the table has no such index, or when its first key is an expression.
IndexKey FindIndex(Connection& connection, const TableShape& table, const std::string& name);

// The statement a seek runs, with the key as ?1: the exact comparison, which
// the index serves, or the comparison of upper-cased text, which it cannot.
// Either yields the first matching record in index order.
std::string SeekSql(const TableShape& table, const IndexKey& key, bool ignore_case);

class SqliteCursor : public TableCursor {
 public:
  // Stands on the table's first record in rowid order, or at its end.
  SqliteCursor(std::shared_ptr<Connection> connection, TableShape table, bool read_only);
  ~SqliteCursor() override;

  void SetIndex(const std::string& index_name) override;
  void Seek(const Value& key) override;
  bool NoMatch() const override { return no_match_; }
  bool Eof() const override { return !current_.has_value(); }
  Value Field(const std::string& name) override;
  void Edit() override;
  void SetField(const std::string& name, const Value& value) override;
  void Update() override;
  void Close() override;

 private:
  void CheckUsable() const;
  size_t ColumnIndex(const std::string& name) const;  // throws 3265
  // Takes the statement's next row (rowid, then every column) as the current
  // record; with no row the cursor has none. True when a row was taken. The
  // statement is reset afterwards, so that it holds no lock between calls.
  bool TakeRow(Statement& statement);
  // `slot`'s statement, prepared from `sql` the first time (and again when
  // `sql` changed): every bill runs the same few statements.
  Statement& Prepared(std::unique_ptr<Statement>& slot, std::string& slot_sql,
                      const std::string& sql);
  bool LoadByRowid(int64_t rowid);
  std::string SelectList() const;
  // Rolls back the edit's write, if one is open.
  void AbandonEdit();

  std::shared_ptr<Connection> connection_;
  TableShape table_;
  bool read_only_;
  bool closed_ = false;
  std::optional<IndexKey> index_;
  bool index_walks_folded_ = false;  // see IndexWalksFolded
  std::optional<int64_t> current_;   // rowid of the current record
  std::vector<Value> row_;           // its values as stored
  bool no_match_ = false;
  bool editing_ = false;
  std::map<size_t, Value> pending_;  // column -> value held for Update
  // Statements kept prepared: every bill runs the same few. The exact seek is
  // made anew when the index changes; the others keep the SQL they were
  // prepared from.
  std::unique_ptr<Statement> seek_, by_rowid_, update_, probe_, record_;
  std::string update_sql_, probe_sql_, record_sql_;
};

}  // namespace banslip::sqlite
