/*
 * Walks and edits a list of in-memory records the way a database cursor would, including its
 * errors, which are thrown as Failure. The position is an index, -1 when there is no current
 * record, and Arrive pairs each new position with a snapshot of what was read there. An edit runs
 * Edit, SetField, Update: values wait in `pending_` and reach the record only in Update. Edit
 * compares the snapshot with the record as it stands, which is how a change made through
 * ReplaceRecord is noticed.
 */
#include "tests/fakes/fake_table_cursor.h"

#include <algorithm>
#include <string_view>

#include "values/failure.h"
#include "values/text.h"

namespace banslip {
namespace {

// The spelling of `name` among the fields of `record`, chosen as a real
// database chooses it (PickIgnoringCase); nullptr when none.
const std::string* FindName(const FakeTableCursor::Record& record, const std::string& name) {
  // The two vectors run in parallel, so the position picked among the names leads back to the
  // record's own key. The pointer returned is valid only as long as that entry exists.
  std::vector<std::string_view> fields;
  std::vector<const std::string*> spellings;
  for (const auto& entry : record) {
    fields.push_back(entry.first);
    spellings.push_back(&entry.first);
  }
  const std::optional<size_t> chosen = PickIgnoringCase(fields, name);
  return chosen ? spellings[*chosen] : nullptr;
}

const Value* Find(const FakeTableCursor::Record& record, const std::string& name) {
  const std::string* spelling = FindName(record, name);
  return spelling == nullptr ? nullptr : &record.at(*spelling);
}

}  // namespace

FakeTableCursor::FakeTableCursor(std::vector<Record> records, std::string key_field,
                                 std::optional<std::vector<std::string>> fields)
    : records_(std::move(records)), key_field_(std::move(key_field)), fields_(std::move(fields)) {
  Arrive(records_.empty() ? -1 : 0);
}

// Fields are stored under the spelling they were asked for, and those the record lacks are left
// out. The key is included even when it was not asked for, so that Edit notices when another
// record has taken this one's place.
FakeTableCursor::Record FakeTableCursor::Held() const {
  if (current_ < 0) return {};
  const Record& record = records_[static_cast<size_t>(current_)];
  if (!fields_) return record;
  Record held;
  for (const std::string& name : *fields_) {
    if (const Value* value = Find(record, name)) held[name] = *value;
  }
  if (const Value* key = Find(record, key_field_)) held[key_field_] = *key;
  return held;
}

void FakeTableCursor::Arrive(int index) {
  current_ = index;
  as_read_ = Held();
}

void FakeTableCursor::SetIndex(const std::string& index_name) {
  if (declared_index_ && !SameIgnoringCase(*declared_index_, index_name)) {
    throw Failure{err::kNoSuchIndex, "O índice '" + index_name + "' não existe."};
  }
  // Reached only when the name is accepted; a refused name leaves the earlier index and a running
  // edit untouched.
  editing_ = false;
  index_ = index_name;
  indexed_ = true;
}

void FakeTableCursor::Seek(const Value& key) {
  if (declared_index_ && !indexed_) {
    throw Failure{err::kNoCurrentIndex, "Operação inválida sem um índice atual."};
  }
  editing_ = false;
  const auto* text = std::get_if<std::string>(&key);
  int found = -1;
  // The exact pass goes over all records before letter case is ignored. With "ab" and "AB" stored,
  // the key "AB" finds the second record, while "Ab" has no exact match and finds the first.
  for (const bool exact : {true, false}) {
    for (size_t i = 0; i < records_.size() && found < 0; ++i) {
      const Value* value = Find(records_[i], key_field_);
      // A null key matches nothing, not even a record whose key is null.
      if (value == nullptr || IsNull(key)) continue;
      const auto* stored = std::get_if<std::string>(value);
      const bool equal =
          exact ? *value == key
                : text != nullptr && stored != nullptr && SameIgnoringCase(*stored, *text);
      if (equal) found = static_cast<int>(i);
    }
  }
  // A failed search also moves the cursor, to -1, so Field and Edit then throw for lack of a
  // current record.
  Arrive(found);
  no_match_ = current_ < 0;
}

void FakeTableCursor::CheckField(const std::string& name) const {
  if (records_.empty()) return;
  // One record with the field is enough, since records are maps and some may leave a field out.
  for (const Record& record : records_) {
    if (FindName(record, name) != nullptr) return;
  }
  throw Failure{err::kNoSuchField,
                "Item não encontrado nesta coleção: o campo '" + name + "' não existe."};
}

Value FakeTableCursor::Field(const std::string& name) {
  ++field_reads;
  // Checked before the position, so a field that was not asked for is reported as such even when
  // there is no current record.
  if (fields_) {
    const bool named = std::any_of(fields_->begin(), fields_->end(), [&](const std::string& field) {
      return SameIgnoringCase(field, name);
    });
    if (!named) {
      throw Failure{err::kNoSuchField,
                    "Item não encontrado nesta coleção: o campo '" + name + "' não foi pedido."};
    }
  }
  if (current_ < 0) throw Failure{err::kNoCurrentRecord, "Nenhum registro atual."};
  // During an edit a value already set is read back, although the record does not hold it yet.
  if (editing_) {
    if (const Value* value = Find(pending_, name)) return *value;
  }
  const Value* value = Find(records_[static_cast<size_t>(current_)], name);
  if (value == nullptr) throw Failure{err::kNoSuchField, "Item não encontrado nesta coleção."};
  return *value;
}

void FakeTableCursor::Edit() {
  if (current_ < 0) throw Failure{err::kNoCurrentRecord, "Nenhum registro atual."};
  // With a field list, only those fields and the key are compared; a change to another field does
  // not stop the edit.
  if (Held() != as_read_) {
    // The cursor loses its record, so a retry needs a new Seek.
    current_ = -1;
    throw Failure{err::kRecordDeleted, "O registro foi alterado ou excluído por outro usuário."};
  }
  editing_ = true;
  // Drops values left from an earlier edit that never reached Update.
  pending_.clear();
}

void FakeTableCursor::CheckWritable(const std::vector<std::string>& fields) {
  for (const std::string& name : fields) CheckField(name);
  if (refuse_marks) throw *refuse_marks;
}

void FakeTableCursor::SetField(const std::string& name, const Value& value) {
  if (!editing_) throw Failure{err::kUpdateWithoutEdit, "Update ou CancelUpdate sem Edit."};
  CheckField(name);
  if (const auto* date = std::get_if<Date>(&value); date != nullptr && !IsValidDate(*date)) {
    throw Failure{err::kTypeMismatch, "Tipos incompatíveis: data inválida para '" + name + "'."};
  }
  // One pending value per field, whatever the spelling it was set with.
  if (const std::string* spelling = FindName(pending_, name)) pending_.erase(*spelling);
  pending_[name] = value;
}

void FakeTableCursor::Update() {
  if (!editing_) throw Failure{err::kUpdateWithoutEdit, "Update ou CancelUpdate sem Edit."};
  Record& record = records_[static_cast<size_t>(current_)];
  for (auto& [name, value] : pending_) {
    // Into the field as the record spells it, not beside it.
    const std::string* spelling = FindName(record, name);
    // A field that this record lacks, but another record has, is added under the name it was set
    // with.
    record[spelling == nullptr ? name : *spelling] = value;
  }
  // Without a new snapshot the next Edit would take the values just written for another user's
  // change and throw.
  as_read_ = Held();
  editing_ = false;
}

}  // namespace banslip
