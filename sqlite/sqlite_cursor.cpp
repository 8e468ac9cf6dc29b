#include "sqlite/sqlite_cursor.h"

#include <algorithm>
#include <filesystem>

#include "platform/file_facts.h"
#include "sql/cursor_failures.h"
#include "sql/sql_names.h"
#include "sqlite/sqlite_folded_seek.h"
#include "values/text.h"

namespace banslip::sqlite {
namespace {

bool IsBusy(int rc) {
  const int primary = rc & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

Failure LockedFailure(const Connection& connection, const std::string& table) {
  return LockFailure(connection, Failure{err::kRecordLocked,
                                         "Não foi possível atualizar; a tabela '" + table +
                                             "' do banco de dados '" + connection.file +
                                             "' está bloqueada no momento por outro usuário."});
}

}  // namespace

SqliteCursor::SqliteCursor(std::shared_ptr<Connection> connection, TableShape table,
                           const std::vector<std::string>& fields, bool read_only)
    : SqlCursor(table.name, NamesOf(table.columns), fields, read_only, connection->editor),
      connection_(std::move(connection)),
      table_(std::move(table)) {
  Statement first(*connection_, "SELECT " + SelectList(table_, read()) + " FROM " +
                                    QuoteSqlName(table_.name) + " ORDER BY " + table_.rowid +
                                    " LIMIT 1");
  TakeRow(first);
}

SqliteCursor::~SqliteCursor() {
  Close();
}

void SqliteCursor::CheckOpen() const {
  if (!connection_->IsOpen()) {
    throw Failure{err::kDatabaseError,
                  "O banco de dados '" + connection_->file + "' já foi fechado."};
  }
}

bool SqliteCursor::TakeRow(Statement& statement) {
  struct ResetAtEnd {
    Statement& statement;
    ~ResetAtEnd() { statement.Reset(); }
  } reset{statement};
  current_.reset();
  row_.clear();
  if (!statement.Step()) return false;
  current_ = statement.IntAt(0);
  for (int i = 1; i < statement.ColumnCount(); ++i) row_.push_back(statement.StoredAt(i));
  return true;
}

Statement& SqliteCursor::Prepared(std::unique_ptr<Statement>& slot, std::string& slot_sql,
                                  const std::string& sql) {
  if (!slot || slot_sql != sql) {
    slot.reset();
    slot = std::make_unique<Statement>(*connection_, sql);
    slot_sql = sql;
  }
  return *slot;
}

bool SqliteCursor::LoadByRowid(int64_t rowid) {
  Statement& by_rowid =
      Prepared(by_rowid_, by_rowid_sql_,
               "SELECT " + SelectList(table_, read()) + " FROM " + QuoteSqlName(table_.name) +
                   " WHERE " + table_.rowid + " = ?1");
  by_rowid.Bind(1, rowid);
  return TakeRow(by_rowid);
}

std::optional<size_t> SqliteCursor::OpenIndex(const std::string& index_name) {
  index_ = FindIndex(*connection_, table_, index_name);
  seek_.reset();
  folded_ = std::make_unique<FoldedSeek>(*connection_, table_, *index_);
  return ColumnIndex(index_->column);
}

void SqliteCursor::ReadAgain() {
  LoadByRowid(*current_);
}

void SqliteCursor::ForgetRecord() {
  current_.reset();
  row_.clear();
}

bool SqliteCursor::SeekKey(const Value& key) {
  // The exact key first; only when the host spells the key in other letters
  // is the index walked for it. Both go through the index, never the table.
  if (!seek_) {
    seek_ = std::make_unique<Statement>(*connection_,
                                        SeekSql(SelectList(table_, read()), table_, *index_));
  }
  seek_->Bind(1, key);
  if (TakeRow(*seek_)) return true;
  const auto* text = std::get_if<std::string>(&key);
  if (text == nullptr) return false;
  const std::optional<int64_t> rowid = folded_->Find(ToUpper(*text));
  return rowid && LoadByRowid(*rowid);
}

Value SqliteCursor::StoredValue(size_t column, size_t at) const {
  return ReadAs(table_.columns[column].kind, row_[at], table_.columns[column].name, table_.name);
}

void SqliteCursor::BeginEdit() {
  // IMMEDIATE takes the write lock now, so that a record held by another user
  // fails here, within the bounded busy wait, rather than at Update.
  const int rc = ExecCode(*connection_, "BEGIN IMMEDIATE");
  if (IsBusy(rc)) throw LockedFailure(*connection_, table_.name);
  if ((rc & 0xFF) == SQLITE_READONLY) {
    throw ReadOnlyFailure("O banco de dados '" + connection_->file + "'");
  }
  if (rc != SQLITE_OK) throw EngineFailure(*connection_);
  // The record as it stands now that no one else can write it must be the one
  // that was read: between the seek and now (a slip printed, an error box
  // waiting for the operator) another user may have changed it, or deleted
  // it and stored another record under its rowid. Its key and every field
  // read must be as they were, or the change would land on a record whose
  // values the caller never saw.
  const int64_t rowid = *current_;
  const std::vector<Value> as_read = row_;
  if (!LoadByRowid(rowid) || row_ != as_read) {
    current_.reset();
    row_.clear();
    throw RecordChangedFailure(table_.name);
  }
}

void SqliteCursor::CheckEngineWritable(const std::vector<size_t>& /*columns*/) {
  // A file this user may only read is opened read-only, without a word.
  const char* opened = sqlite3_db_filename(connection_->db, "main");
  if (sqlite3_db_readonly(connection_->db, "main") == 1) {
    Failure refused = ReadOnlyFailure("O banco de dados '" + connection_->file + "'");
    refused.description +=
        " Dê a este usuário permissão de escrita no arquivo (e na sua pasta), ou abra-o num "
        "sistema de arquivos montado para escrita.";
    throw refused;
  }
  // Every write makes its journal beside the file; a folder this user cannot
  // write fails the first mark after its slip has printed.
  std::string mode = "delete";
  if (Statement pragma(*connection_, "PRAGMA journal_mode"); pragma.Step()) {
    mode = pragma.TextAt(0);  // SQLite answers in lower case
  }
  if (mode == "memory" || mode == "off" || opened == nullptr || *opened == '\0') return;
  const std::string folder = std::filesystem::path(opened).parent_path().string();
  if (RefusesNewFiles(folder)) {
    Failure refused =
        ReadOnlyFailure("A pasta '" + folder + "' do banco de dados '" + connection_->file + "'");
    refused.description +=
        " O SQLite cria nela o diário de cada gravação: dê a este usuário permissão de escrita "
        "na pasta.";
    throw refused;
  }
}

void SqliteCursor::SendWrite(const std::map<size_t, Value>& held) {
  const int64_t rowid = *current_;
  if (!held.empty()) {
    // Plain "?" parameters number themselves in order: the held values, then
    // the rowid.
    std::string sql = "UPDATE " + QuoteSqlName(table_.name) + " SET ";
    for (auto value = held.begin(); value != held.end(); ++value) {
      if (value != held.begin()) sql += ", ";
      sql += QuoteSqlName(table_.columns[value->first].name) + " = ?";
    }
    sql += " WHERE " + table_.rowid + " = ?";
    Statement& update = Prepared(update_, update_sql_, sql);
    int parameter = 0;
    for (const auto& value : held) update.Bind(++parameter, value.second);
    update.Bind(parameter + 1, rowid);
    const int rc = update.StepCode();
    update.Reset();
    if (IsBusy(rc)) throw LockedFailure(*connection_, table_.name);
    if (rc != SQLITE_DONE) throw EngineFailure(*connection_);
    if (sqlite3_changes(connection_->db) == 0) {
      throw Failure{err::kRecordDeleted, "O registro foi excluído."};
    }
  }
  // The record as written, read while the write lock is still held: after the
  // commit it would cost a read lock of its own. Only a courtesy, which must
  // not turn a written record into a reported failure.
  std::vector<Value> before = row_;
  bool reread = false;
  try {
    reread = LoadByRowid(rowid);
  } catch (const Failure&) {
  }
  // COMMIT waits, within the busy wait, for readers of the old data to let go;
  // when they do not, nothing was written.
  const int rc = ExecCode(*connection_, "COMMIT");
  if (rc != SQLITE_OK) {
    const Failure failure =
        IsBusy(rc) ? LockedFailure(*connection_, table_.name) : EngineFailure(*connection_);
    // The edit is abandoned (rolled back) as the failure leaves; the record
    // stays as it was read.
    current_ = rowid;
    row_ = std::move(before);
    throw failure;
  }
  if (reread) return;
  current_ = rowid;
  row_ = std::move(before);
  for (const auto& [column, value] : held) {
    if (const std::optional<size_t> at = ReadPosition(column)) row_[*at] = StoredForm(value);
  }
}

void SqliteCursor::AbandonWrite() {
  if (connection_->IsOpen() && HoldsEditSlot() && sqlite3_get_autocommit(connection_->db) == 0) {
    ExecCode(*connection_, "ROLLBACK");
  }
}

void SqliteCursor::Release() {
  current_.reset();
  row_.clear();
  seek_.reset();
  by_rowid_.reset();
  update_.reset();
  folded_.reset();
}

}  // namespace banslip::sqlite
