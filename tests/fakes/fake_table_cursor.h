// TableCursor over records kept in memory, for code that only reads the
// current record (the renderer, the address joining), and behind FakeDatabase.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/database.h"
#include "values/failure.h"

namespace banslip {

class FakeTableCursor : public TableCursor {
 public:
  using Record = std::map<std::string, Value>;  // field name (any case) -> value

  // Without `fields` every field of a record answers; with them, only those
  // (as a cursor opened with them: any other throws 3265).
  explicit FakeTableCursor(std::vector<Record> records = {}, std::string key_field = "",
                           std::optional<std::vector<std::string>> fields = std::nullopt);

  // Once an index is declared (DeclareIndex), only that name (letter case
  // ignored) is taken, else 3800; without one, any name is taken.
  void SetIndex(const std::string& index_name) override;
  // Stands on the first record whose `key_field` equals `key`, a text key
  // spelt exactly as given first, else in any letter case. With an index
  // declared and none set, throws 3019.
  void Seek(const Value& key) override;
  bool NoMatch() const override { return no_match_; }
  bool Eof() const override { return current_ < 0; }
  Value Field(const std::string& name) override;
  // As the contract says: throws 3167 when the current record no longer holds
  // the key and the fields it held when the cursor came to it.
  void Edit() override;
  // Throws 3265 for a field no record of the table has, 13 for a date no
  // calendar holds.
  void SetField(const std::string& name, const Value& value) override;
  void Update() override;
  void Close() override { closed = true; }
  // Throws 3265 for a field no record of the table has, else
  // `refuse_marks` when set.
  void CheckWritable(const std::vector<std::string>& fields) override;

  // The one index the table has, as SetIndex and Seek check it.
  void DeclareIndex(std::string index_name) { declared_index_ = std::move(index_name); }
  // Makes the cursor lose its current record, as after a failed seek.
  void LeaveRecord() { current_ = -1; }
  // Stores `record` in place of record `index`, as another user of the host
  // who deleted it and added another that took its place.
  void ReplaceRecord(size_t index, Record record) { records_.at(index) = std::move(record); }
  // Adds `record` after the others, as another user of the host would.
  void AddRecord(Record record) { records_.push_back(std::move(record)); }
  const std::vector<Record>& records() const { return records_; }

  bool closed = false;
  int field_reads = 0;
  std::optional<Failure> refuse_marks;  // what CheckWritable throws

 private:
  // The key and the fields answered of the current record, as they are now.
  Record Held() const;
  void Arrive(int index);
  // Throws 3265 unless some record has the field `name`; a table without
  // records takes any name.
  void CheckField(const std::string& name) const;

  std::vector<Record> records_;
  std::string key_field_;
  std::optional<std::vector<std::string>> fields_;
  std::string index_;
  std::optional<std::string> declared_index_;
  bool indexed_ = false;
  int current_ = -1;
  Record as_read_;  // Held() when the cursor came to its current record
  bool no_match_ = false;
  bool editing_ = false;
  Record pending_;
};

}  // namespace banslip
