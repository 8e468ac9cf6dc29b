// The table cursor of the ODBC backend.
//
// A record is known by its identity, read with it: the values of the table's
// primary key (else of a unique index on columns never null); a table with
// neither knows a record by its index key and every field read. Seeks go
// through the index's first column, `column = ?`, so that each is an index
// seek whatever the engine: the key as given first, the exact spelling
// winning among the records an engine blind to letter case also returns
// (the fetched keys are compared here); then, on an engine that compares
// letter for letter, the key's other spellings as parameters, `IN (...)`, up
// to a bound, a range between the least and the greatest beyond it.
//
// Edit sends nothing. Update sends one UPDATE of the held fields, in a
// transaction of its own: it finds the record by its identity and only while
// it still holds every field as read, so that a record another user changed,
// deleted or replaced is not marked (3167, whatever the driver says of no
// row: SQL_NO_DATA or a count of 0); more than one record changed is rolled
// back and refused. The row's lock is taken by that UPDATE, waiting at most
// the lock wait (3260). Each read ends its transaction once its result is
// closed where the engine's reads hold a lock or a snapshot until then
// (ReadHoldsUntilEnded); elsewhere the next mark's commit ends it.
//
// Setting an index reads the current record again, with the key, by its
// identity; a record without one stays as read.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "odbc/odbc_connection.h"
#include "odbc/odbc_schema.h"
#include "odbc/odbc_statement.h"
#include "sql/sql_cursor.h"

namespace banslip::odbc {

// The connection a database and its cursors share, and which cursor has an
// edit open.
struct Session {
  std::unique_ptr<Connection> connection;
  const void* editor = nullptr;
};

class OdbcCursor final : public SqlCursor {
 public:
  // Stands on the table's first record, or at its end.
  OdbcCursor(std::shared_ptr<Session> session, Table table, const std::vector<std::string>& fields,
             bool read_only);
  ~OdbcCursor() override;

 private:
  std::optional<size_t> OpenIndex(const std::string& index_name) override;
  void ReadAgain() override;
  bool SeekKey(const Value& key) override;
  bool HasRecord() const override { return has_record_; }
  void ForgetRecord() override { has_record_ = false; }
  Value StoredValue(size_t column, size_t at) const override;
  void SendWrite(const std::map<size_t, Value>& held) override;
  void CheckEngineWritable(const std::vector<size_t>& columns) override;
  void CheckOpen() const override;
  std::string DatabaseName() const override { return connection().shown(); }
  void Release() override;

  Connection& connection() const { return *session_->connection; }
  // The columns each statement that reads records selects: the identity's,
  // then read().
  std::vector<size_t> Selected() const;
  std::vector<std::string> NamesOf(const std::vector<size_t>& columns) const;
  Param ParamFor(size_t column, const Value& value) const;
  // Reads the row `statement` fetched (Selected()'s columns) as the current
  // record.
  void TakeRow(Statement& statement);
  // Ends the transaction a read began, once its result is closed.
  void EndRead(Statement& statement);
  // The conditions that find the current record as read, and their values
  // (appended to `params`): of every column held, or only of its identity's
  // (the first held) when `identity_only`.
  std::vector<Match> RecordMatch(std::vector<Param>& params, bool identity_only = false) const;
  // The seek of `given`, a text key: true when a record was taken.
  bool SeekText(const std::string& given);
  // Runs `sql` with `params` and takes the first row whose key `accept`s
  // (the key as fetched, padding off); true when one was.
  bool TakeFirst(Statement& statement, const std::string& sql, const std::vector<Param>& params,
                 const std::function<bool(const std::string&)>& accept);

  std::shared_ptr<Session> session_;
  Table table_;
  std::optional<size_t> key_;  // the index's column
  bool has_record_ = false;
  std::vector<size_t> held_columns_;  // the columns row_ holds, in order
  std::vector<Value> row_;            // their values, as read
  std::unique_ptr<Statement> reader_, seeker_, spellings_, writer_;
  std::string what_;  // "ler a tabela 'X'"
};

}  // namespace banslip::odbc
