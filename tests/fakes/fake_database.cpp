/*
 * Keeps tables in memory and hands out cursors over them, so code that opens tables can run
 * without a real database. AddTable supplies the rows, and OpenTable finds the table by name,
 * builds a cursor and keeps a share of it. The caller gets a thin wrapper on that same cursor, so
 * a test can look at its state through LastCursor.
 */
#include "tests/fakes/fake_database.h"

#include <string_view>

#include "values/failure.h"
#include "values/text.h"

namespace banslip {
namespace {

// Hands the caller its own handle while the database keeps the cursor itself.
class SharedCursor : public TableCursor {
 public:
  SharedCursor(std::shared_ptr<FakeTableCursor> cursor, bool read_only)
      : cursor_(std::move(cursor)), read_only_(read_only) {}

  void SetIndex(const std::string& index_name) override { cursor_->SetIndex(index_name); }
  void Seek(const Value& key) override { cursor_->Seek(key); }
  bool NoMatch() const override { return cursor_->NoMatch(); }
  bool Eof() const override { return cursor_->Eof(); }
  Value Field(const std::string& name) override { return cursor_->Field(name); }
  // Read-only is refused here and in CheckWritable, before the cursor is touched; SetField and
  // Update pass straight through.
  void Edit() override {
    if (read_only_)
      throw Failure{err::kReadOnly, "Não é possível atualizar. Tabela somente leitura."};
    cursor_->Edit();
  }
  void SetField(const std::string& name, const Value& value) override {
    cursor_->SetField(name, value);
  }
  void Update() override { cursor_->Update(); }
  void Close() override { cursor_->Close(); }
  void CheckWritable(const std::vector<std::string>& fields) override {
    if (read_only_)
      throw Failure{err::kReadOnly, "Não é possível atualizar. Tabela somente leitura."};
    cursor_->CheckWritable(fields);
  }

 private:
  std::shared_ptr<FakeTableCursor> cursor_;
  bool read_only_;
};

}  // namespace

void FakeDatabase::AddTable(std::string name, std::vector<FakeTableCursor::Record> records,
                            std::string key_field, std::string index_name) {
  tables_.push_back(
      {std::move(name), std::move(key_field), std::move(index_name), std::move(records), nullptr});
}

FakeDatabase::Table* FakeDatabase::Find(const std::string& table_name) {
  std::vector<std::string_view> names;
  for (const Table& table : tables_) names.push_back(table.name);
  const std::optional<size_t> chosen = PickIgnoringCase(names, table_name);
  return chosen ? &tables_[*chosen] : nullptr;
}

std::unique_ptr<TableCursor> FakeDatabase::OpenTable(const std::string& table_name, bool read_only,
                                                     const std::vector<std::string>& fields) {
  // Logged before the lookup, so an opening that throws for an unknown table is recorded too.
  openings.push_back({table_name, read_only, fields});
  Table* table = Find(table_name);
  if (table == nullptr) {
    throw Failure{err::kNoSuchTable, "O mecanismo de banco de dados não pôde encontrar o objeto '" +
                                         table_name + "'."};
  }
  // A reopened table starts from its last cursor's records, not from those given to AddTable. The
  // reference may point into that cursor, which the assignment below can destroy, so it must not
  // be used after it.
  const auto& records = table->last_cursor ? table->last_cursor->records() : table->records;
  table->last_cursor = std::make_shared<FakeTableCursor>(records, table->key_field, fields);
  if (!table->index_name.empty()) table->last_cursor->DeclareIndex(table->index_name);
  return std::make_unique<SharedCursor>(table->last_cursor, read_only);
}

// Null for an unknown table and for one not opened yet. The table keeps ownership, and the next
// OpenTable on it puts another cursor in its place.
FakeTableCursor* FakeDatabase::LastCursor(const std::string& table_name) {
  Table* table = Find(table_name);
  return table == nullptr ? nullptr : table->last_cursor.get();
}

}  // namespace banslip
