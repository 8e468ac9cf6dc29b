// The table cursor of the SQLite database.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sql/sql_cursor.h"
#include "sqlite/sqlite_connection.h"
#include "sqlite/sqlite_schema.h"

namespace banslip::sqlite {

class FoldedSeek;

class SqliteCursor final : public SqlCursor {
 public:
  // Stands on the table's first record in rowid order, or at its end. Reads
  // `fields` of each record (names the table lacks are left out, for Field to
  // report) and, once an index is set, its key column.
  SqliteCursor(std::shared_ptr<Connection> connection, TableShape table,
               const std::vector<std::string>& fields, bool read_only);
  ~SqliteCursor() override;

 private:
  std::optional<size_t> OpenIndex(const std::string& index_name) override;
  void ReadAgain() override;
  bool SeekKey(const Value& key) override;
  bool HasRecord() const override { return current_.has_value(); }
  void ForgetRecord() override;
  Value StoredValue(size_t column, size_t at) const override;
  // Edit takes the file's write lock and reads the record again under it.
  void BeginEdit() override;
  // Writes, reads the record as written and commits, all under that lock.
  void SendWrite(const std::map<size_t, Value>& held) override;
  void AbandonWrite() override;
  void CheckEngineWritable(const std::vector<size_t>& columns) override;
  void CheckOpen() const override;
  std::string DatabaseName() const override { return connection_->file; }
  void Release() override;

  // Takes the statement's next row (rowid, then the columns read) as the current
  // record; with no row the cursor has none. True when a row was taken. The
  // statement is reset afterwards, so that it holds no lock between calls.
  bool TakeRow(Statement& statement);
  // `slot`'s statement, prepared from `sql` the first time (and again when
  // `sql` changed): every bill runs the same few statements.
  Statement& Prepared(std::unique_ptr<Statement>& slot, std::string& slot_sql,
                      const std::string& sql);
  bool LoadByRowid(int64_t rowid);

  std::shared_ptr<Connection> connection_;
  TableShape table_;
  std::optional<IndexKey> index_;
  std::optional<int64_t> current_;  // rowid of the current record
  std::vector<Value> row_;          // its columns read, as stored
  // Statements kept prepared: every bill runs the same few. The exact seek is
  // made anew when the index changes; the others keep the SQL they were
  // prepared from.
  std::unique_ptr<Statement> seek_, by_rowid_, update_;
  std::string by_rowid_sql_, update_sql_;
  // The seek that ignores letter case, for the current index.
  std::unique_ptr<FoldedSeek> folded_;
};

}  // namespace banslip::sqlite
