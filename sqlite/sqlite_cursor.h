// The table cursor of the SQLite database.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/database.h"
#include "sql/sql_names.h"
#include "sqlite/sqlite_connection.h"
#include "sqlite/sqlite_schema.h"

namespace banslip::sqlite {

class FoldedSeek;

class SqliteCursor : public TableCursor {
 public:
  // Stands on the table's first record in rowid order, or at its end. Reads
  // `fields` of each record (names the table lacks are left out, for Field to
  // report) and, once an index is set, its key column.
  SqliteCursor(std::shared_ptr<Connection> connection, TableShape table,
               const std::vector<std::string>& fields, bool read_only);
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
  void CheckWritable(const std::vector<std::string>& fields) override;

 private:
  void CheckUsable() const;
  std::vector<std::string_view> ColumnNames() const { return NamesOf(table_.columns); }
  std::optional<size_t> FindColumn(const std::string& name) const;
  size_t ColumnIndex(const std::string& name) const;  // throws 3265
  // Where column `column` stands in a row read, if it is read.
  std::optional<size_t> ReadPosition(size_t column) const;
  // Takes the statement's next row (rowid, then the columns read) as the current
  // record; with no row the cursor has none. True when a row was taken. The
  // statement is reset afterwards, so that it holds no lock between calls.
  bool TakeRow(Statement& statement);
  // `slot`'s statement, prepared from `sql` the first time (and again when
  // `sql` changed): every bill runs the same few statements.
  Statement& Prepared(std::unique_ptr<Statement>& slot, std::string& slot_sql,
                      const std::string& sql);
  bool LoadByRowid(int64_t rowid);
  // Rolls back the edit's write, if one is open.
  void AbandonEdit();

  std::shared_ptr<Connection> connection_;
  TableShape table_;
  bool read_only_;
  bool closed_ = false;
  std::optional<IndexKey> index_;
  std::vector<size_t> fields_;      // columns named at opening, that Field answers
  std::optional<int64_t> current_;  // rowid of the current record
  std::vector<Value> row_;          // its columns read (table_.read), as stored
  bool no_match_ = false;
  bool editing_ = false;
  std::map<size_t, Value> pending_;  // column -> value held for Update
  // Statements kept prepared: every bill runs the same few. The exact seek is
  // made anew when the index changes; the others keep the SQL they were
  // prepared from.
  std::unique_ptr<Statement> seek_, by_rowid_, update_;
  std::string by_rowid_sql_, update_sql_;
  // The seek that ignores letter case, for the current index.
  std::unique_ptr<FoldedSeek> folded_;
};

}  // namespace banslip::sqlite
