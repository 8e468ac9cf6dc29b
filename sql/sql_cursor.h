// The table cursor of an SQL backend: the bookkeeping of the cursor contract
// (platform/database.h) kept once, whatever the engine.
//
// The public calls keep the contract: which fields were named at opening,
// field lookup by name, a closed cursor, the one edit open per database, the
// values held for Update and their checks, and the order of the failures.
// Each backend supplies the hooks below: reading a record by the index it
// found, seeking a key and sending the mark, plus the few steps that differ
// from engine to engine (taking the write lock, its own write checks).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/database.h"
#include "values/value.h"

namespace banslip {

class SqlCursor : public TableCursor {
 public:
  SqlCursor(const SqlCursor&) = delete;
  SqlCursor& operator=(const SqlCursor&) = delete;

  void SetIndex(const std::string& index_name) final;
  void Seek(const Value& key) final;
  bool NoMatch() const final { return no_match_; }
  bool Eof() const final { return !HasRecord(); }
  Value Field(const std::string& name) final;
  void Edit() final;
  void SetField(const std::string& name, const Value& value) final;
  void Update() final;
  void UpdateLater() final;
  void FinishUpdate() final { AwaitWrite(); }
  void CheckWritable(const std::vector<std::string>& fields) final;
  void Close() final;

 protected:
  // The cursor over the table `table`, whose columns are `columns` in the
  // engine's order, reading `fields` (letter case ignored; names the table
  // lacks are left out, for Field to report). `editor` is the database's
  // slot telling which of its cursors has an edit open; it must outlive the
  // cursor. A backend's constructor then reads the first record, and its
  // destructor calls Close: the hooks cannot run from this class's own.
  SqlCursor(std::string table, const std::vector<std::string_view>& columns,
            const std::vector<std::string>& fields, bool read_only, const void*& editor);
  ~SqlCursor() override = default;

  // The columns each record is read with, in order: those named at opening,
  // then the index's key column once an index is set.
  const std::vector<size_t>& read() const { return read_; }
  // Where column `column` stands among read(), if it is read.
  std::optional<size_t> ReadPosition(size_t column) const;
  // The position of the field `name` among the columns; throws 3265 for a
  // field the table lacks.
  size_t ColumnIndex(std::string_view name) const;
  // True when this cursor holds the database's edit slot.
  bool HoldsEditSlot() const { return editor_ == this; }

 private:
  // The first column of the index `index_name` (letter case ignored), which
  // later seeks go through, if it is a column of the table. Throws 3800 for
  // no such index.
  virtual std::optional<size_t> OpenIndex(const std::string& index_name) = 0;
  // Reads the current record again with the columns read() now names.
  virtual void ReadAgain() = 0;
  // Stands on the first record, in index order, whose key is `key` (never
  // Null), without regard to letter case for a text; true when one was
  // found, else the cursor has no current record.
  virtual bool SeekKey(const Value& key) = 0;
  // Whether the cursor stands on a record, and leaving it.
  virtual bool HasRecord() const = 0;
  virtual void ForgetRecord() = 0;
  // The column `column` of the current record as read, at `at` in read().
  virtual Value StoredValue(size_t column, size_t at) const = 0;
  // Sends the values `held` (column -> value) as the current record's
  // write: done and durable when it returns, unless AwaitWrite says it
  // (a backend with UpdateLater). A failure leaves the record as it was.
  virtual void SendWrite(const std::map<size_t, Value>& held) = 0;
  // Waits for the write sent, throwing its failure; nothing when none is on
  // its way.
  virtual void AwaitWrite() {}
  // Takes what an edit needs once it is open (the database's write lock) and
  // sees that the record is still as read; a failure abandons the edit.
  virtual void BeginEdit() {}
  // Undoes what BeginEdit took.
  virtual void AbandonWrite() {}
  // The engine's refusals of a write of `columns` (their positions) by this
  // user, as CheckWritable tells them.
  virtual void CheckEngineWritable(const std::vector<size_t>& columns) = 0;
  // Throws when the database the cursor came from is closed or lost.
  virtual void CheckOpen() const = 0;
  // The name of the database, as failures name it.
  virtual std::string DatabaseName() const = 0;
  // Lets go of what the cursor holds of the engine, at Close.
  virtual void Release() = 0;

  // Throws when the cursor or its database was closed.
  void CheckUsable() const;
  // Ends an open edit without writing: the backend's AbandonWrite, then
  // nothing held and the database's edit slot free.
  void AbandonEdit();
  void CheckEditable() const;

  std::string table_;
  std::vector<std::string> columns_;
  std::vector<std::string_view> column_names_;  // views into columns_
  bool read_only_;
  const void*& editor_;
  bool closed_ = false;
  bool indexed_ = false;
  std::vector<size_t> fields_;  // columns named at opening, that Field answers
  std::vector<size_t> read_;
  bool no_match_ = false;
  bool editing_ = false;
  std::map<size_t, Value> pending_;  // column -> value held for Update
};

}  // namespace banslip
