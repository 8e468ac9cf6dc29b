#include "platform/fakes/fake_table_cursor.h"

#include <strings.h>

#include "platform/failure.h"

namespace banslip {
namespace {

const Value* Find(const FakeTableCursor::Record& record, const std::string& name) {
  for (const auto& [field, value] : record) {
    if (strcasecmp(field.c_str(), name.c_str()) == 0) return &value;
  }
  return nullptr;
}

}  // namespace

void FakeTableCursor::Seek(const Value& key) {
  current_ = -1;
  for (size_t i = 0; i < records_.size(); ++i) {
    const Value* value = Find(records_[i], key_field_);
    if (value != nullptr && *value == key) {
      current_ = static_cast<int>(i);
      break;
    }
  }
  no_match_ = current_ < 0;
}

Value FakeTableCursor::Field(const std::string& name) {
  ++field_reads;
  if (current_ < 0) throw Failure{err::kNoCurrentRecord, "Nenhum registro atual."};
  const Value* value = Find(records_[static_cast<size_t>(current_)], name);
  if (value == nullptr) throw Failure{err::kNoSuchField, "Item não encontrado nesta coleção."};
  return *value;
}

void FakeTableCursor::Edit() {
  if (current_ < 0) throw Failure{err::kNoCurrentRecord, "Nenhum registro atual."};
  editing_ = true;
  pending_.clear();
}

void FakeTableCursor::SetField(const std::string& name, const Value& value) {
  if (!editing_) throw Failure{err::kUpdateWithoutEdit, "Update ou CancelUpdate sem Edit."};
  pending_[name] = value;
}

void FakeTableCursor::Update() {
  if (!editing_) throw Failure{err::kUpdateWithoutEdit, "Update ou CancelUpdate sem Edit."};
  for (auto& [name, value] : pending_) records_[static_cast<size_t>(current_)][name] = value;
  editing_ = false;
}

}  // namespace banslip
