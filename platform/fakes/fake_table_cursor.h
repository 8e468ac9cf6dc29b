// TableCursor over records kept in memory, for code that only reads the
// current record (the renderer, the address joining).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/database.h"

namespace banslip {

class FakeTableCursor : public TableCursor {
 public:
  using Record = std::map<std::string, Value>;  // field name (any case) -> value

  explicit FakeTableCursor(std::vector<Record> records = {}, std::string key_field = "")
      : records_(std::move(records)), key_field_(std::move(key_field)) {
    current_ = records_.empty() ? -1 : 0;
  }

  void SetIndex(const std::string& index_name) override { index_ = index_name; }
  // Stands on the first record whose `key_field` equals `key` (exact).
  void Seek(const Value& key) override;
  bool NoMatch() const override { return no_match_; }
  bool Eof() const override { return current_ < 0; }
  Value Field(const std::string& name) override;
  void Edit() override;
  void SetField(const std::string& name, const Value& value) override;
  void Update() override;
  void Close() override { closed = true; }

  // Makes the cursor lose its current record, as after a failed seek.
  void LeaveRecord() { current_ = -1; }
  const std::vector<Record>& records() const { return records_; }

  bool closed = false;
  int field_reads = 0;

 private:
  std::vector<Record> records_;
  std::string key_field_;
  std::string index_;
  int current_ = -1;
  bool no_match_ = false;
  bool editing_ = false;
  Record pending_;
};

}  // namespace banslip
