/*
 * Checks a call's preconditions before handing the engine work to the backend's hooks. An edit
 * runs from Edit through SetField to Update: Edit claims the slot that editor_ shares between
 * cursors, SetField only gathers values in pending_, and UpdateLater passes them to SendWrite and
 * frees the slot. SetIndex, Seek and Close abandon an open edit first, so held values never reach
 * another record.
 */
#include "sql/sql_cursor.h"

#include <algorithm>
#include <utility>

#include "sql/cursor_failures.h"
#include "sql/sql_names.h"
#include "values/text.h"

namespace banslip {

SqlCursor::SqlCursor(std::string table, const std::vector<std::string_view>& columns,
                     const std::vector<std::string>& fields, bool read_only, const void*& editor)
    : table_(std::move(table)),
      columns_(columns.begin(), columns.end()),
      read_only_(read_only),
      editor_(editor) {
  // The views point into columns_, so that vector must not change after this.
  column_names_.assign(columns_.begin(), columns_.end());
  for (const std::string& name : fields) {
    if (const std::optional<size_t> column = PickIgnoringCase(column_names_, name)) {
      AddOnce(fields_, *column);
    }
  }
  read_ = fields_;
}

std::optional<size_t> SqlCursor::ReadPosition(size_t column) const {
  const auto at = std::find(read_.begin(), read_.end(), column);
  if (at == read_.end()) return std::nullopt;
  return static_cast<size_t>(at - read_.begin());
}

size_t SqlCursor::ColumnIndex(std::string_view name) const {
  return FieldPosition(column_names_, name, table_);
}

void SqlCursor::CheckUsable() const {
  if (closed_) throw TableClosedFailure(table_);
  CheckOpen();
}

void SqlCursor::CheckEditable() const {
  if (read_only_) throw ReadOnlyFailure("A tabela '" + table_ + "'");
}

void SqlCursor::SetIndex(const std::string& index_name) {
  CheckUsable();
  AbandonEdit();
  const std::optional<size_t> key = OpenIndex(index_name);
  indexed_ = true;
  // The key is read with the fields, so that Edit can tell that the record
  // still holds the key it was sought by. The record the cursor stands on is
  // read again, to hold it as well.
  std::vector<size_t> read = fields_;
  // Starting from fields_ drops an earlier index's key. With fields {2, 0} and key 1, read becomes
  // {2, 0, 1}, so the opened fields keep their positions.
  if (key) AddOnce(read, *key);
  if (read == read_) return;
  read_ = std::move(read);
  if (HasRecord()) ReadAgain();
}

void SqlCursor::Seek(const Value& key) {
  CheckUsable();
  if (!indexed_) throw NoCurrentIndexFailure(table_);
  AbandonEdit();
  ForgetRecord();
  // Set before the search, so a Null key or a throwing SeekKey leaves no match and no record.
  no_match_ = true;
  if (IsNull(key)) return;
  no_match_ = !SeekKey(key);
}

Value SqlCursor::Field(const std::string& name) {
  CheckUsable();
  const size_t column = ColumnIndex(name);
  // Searches fields_, not read_: a key column read only for the index is still refused.
  if (std::find(fields_.begin(), fields_.end(), column) == fields_.end()) {
    throw FieldNotOpenedFailure(columns_[column], table_);
  }
  if (!HasRecord()) throw NoCurrentRecordFailure();
  if (auto held = pending_.find(column); held != pending_.end()) return held->second;
  return StoredValue(column, *ReadPosition(column));
}

void SqlCursor::Edit() {
  CheckUsable();
  AwaitWrite();
  CheckEditable();
  if (!HasRecord()) throw NoCurrentRecordFailure();
  // A second Edit drops the held values but keeps the slot and what BeginEdit took.
  if (editing_) {
    pending_.clear();
    return;
  }
  if (editor_ != nullptr) throw OtherEditOpenFailure(DatabaseName());
  // Claimed before BeginEdit, so that if it fails AbandonEdit finds an open edit to undo.
  editor_ = this;
  editing_ = true;
  try {
    BeginEdit();
  } catch (const Failure&) {
    AbandonEdit();
    throw;
  }
}

void SqlCursor::SetField(const std::string& name, const Value& value) {
  CheckUsable();
  if (!editing_) throw UpdateWithoutEditFailure();
  const size_t column = ColumnIndex(name);
  if (const auto* date = std::get_if<Date>(&value); date != nullptr && !IsValidDate(*date)) {
    throw InvalidDateFailure(columns_[column]);
  }
  pending_[column] = value;
}

void SqlCursor::Update() {
  // The edit is already closed when FinishUpdate waits, so a failure thrown there leaves nothing
  // to abandon.
  UpdateLater();
  FinishUpdate();
}

void SqlCursor::UpdateLater() {
  CheckUsable();
  if (!editing_) throw UpdateWithoutEditFailure();
  try {
    SendWrite(pending_);
  } catch (const Failure&) {
    AbandonEdit();
    throw;
  }
  if (editor_ == this) editor_ = nullptr;
  editing_ = false;
  pending_.clear();
}

void SqlCursor::CheckWritable(const std::vector<std::string>& fields) {
  CheckUsable();
  AwaitWrite();
  CheckEditable();
  std::vector<size_t> columns;
  columns.reserve(fields.size());
  for (const std::string& name : fields) columns.push_back(ColumnIndex(name));
  CheckEngineWritable(columns);
}

void SqlCursor::AbandonEdit() {
  if (!editing_) return;
  // Must come before the slot is freed: a backend may roll back only while HoldsEditSlot is true.
  AbandonWrite();
  if (editor_ == this) editor_ = nullptr;
  editing_ = false;
  pending_.clear();
}

void SqlCursor::Close() {
  if (closed_) return;
  AbandonEdit();
  closed_ = true;
  Release();
}

}  // namespace banslip
