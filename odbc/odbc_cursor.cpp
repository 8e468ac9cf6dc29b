/*
 * Holds one current record of a table, and finds, rereads and marks it through statements on the
 * session's connection. The constructor reads the first record; OpenIndex must choose a key column
 * before SeekKey can run. Every read fills row_ and held_columns_, which run in parallel, and
 * SendWrite matches the record by those values, so a mark reaches it only as it was last read.
 * has_record_ says whether the two stand for a record. Reads finish through EndRead and writes
 * commit or roll back before returning, so no transaction is left open between calls.
 */
#include "odbc/odbc_cursor.h"

#include <algorithm>

#include "odbc/key_spellings.h"
#include "sql/cursor_failures.h"
#include "sql/sql_names.h"
#include "values/text.h"

namespace banslip::odbc {
namespace {

// Spellings sought by name, each a parameter; a key with more is sought by
// the range they lie in.
constexpr size_t kMostSpellings = 64;

// A value that is not text, Null included, gives an empty string. In a padded column "AB  " is
// compared as "AB".
std::string KeyText(const Value& value, bool padded) {
  const auto* text = std::get_if<std::string>(&value);
  if (text == nullptr) return "";
  return padded ? std::string(TrimTrailingBlanks(*text)) : *text;
}

}  // namespace

// The base class is built before the members, so session->editor and table.name are read before
// the moves empty them; what_ then has to use table_, not table.
OdbcCursor::OdbcCursor(std::shared_ptr<Session> session, Table table,
                       const std::vector<std::string>& fields, bool read_only)
    : SqlCursor(table.name, banslip::NamesOf(table.columns), fields, read_only, session->editor),
      session_(std::move(session)),
      table_(std::move(table)),
      what_("ler a tabela '" + table_.name + "'") {
  Connection& on = connection();
  const int wait = on.bounds().answer_wait_ms;
  reader_ = std::make_unique<Statement>(on, wait);
  seeker_ = std::make_unique<Statement>(on, wait);
  spellings_ = std::make_unique<Statement>(on, wait);
  // An update may wait on another user's lock, so the writer gets the lock bound, while the three
  // readers get the longer answer bound.
  writer_ = std::make_unique<Statement>(on, on.bounds().lock_wait_ms);
  const std::string sql = FirstRecordSql(on.dialect(), table_.quoted, NamesOf(Selected()),
                                         NamesOf(table_.identity));
  reader_->Run(sql, {}, what_);
  if (reader_->Fetch(what_)) TakeRow(*reader_);
  EndRead(*reader_);
}

OdbcCursor::~OdbcCursor() {
  Close();
}

// The identity comes first, then the fields read. RecordMatch relies on this to take the identity
// as the leading entries, and TakeRow reads the result by position, so the SELECT list must be
// built from this same order.
std::vector<size_t> OdbcCursor::Selected() const {
  std::vector<size_t> columns = table_.identity;
  for (const size_t column : read()) AddOnce(columns, column);
  return columns;
}

std::vector<std::string> OdbcCursor::NamesOf(const std::vector<size_t>& columns) const {
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const size_t column : columns) names.push_back(table_.columns[column].name);
  return names;
}

Param OdbcCursor::ParamFor(size_t column, const Value& value) const {
  const Column& c = table_.columns[column];
  return Param{value, c.kind, c.sql_type, c.size, c.digits};
}

// Copies the row fetched out of the statement, so that it outlives the statement's closing. ODBC
// numbers result columns from 1, hence i + 1.
void OdbcCursor::TakeRow(Statement& statement) {
  held_columns_ = Selected();
  row_.clear();
  row_.reserve(held_columns_.size());
  for (size_t i = 0; i < held_columns_.size(); ++i) {
    const Column& column = table_.columns[held_columns_[i]];
    row_.push_back(
        statement.Get(static_cast<SQLUSMALLINT>(i + 1), column.kind, column.name, table_.name));
  }
  has_record_ = true;
}

// The statement is closed before the rollback that ends the read's hold on engines that keep one.
// The rollback loses no mark, as SendWrite has already committed its own.
void OdbcCursor::EndRead(Statement& statement) {
  statement.Close();
  if (ReadHoldsUntilEnded(connection().dialect())) connection().Rollback();
}

// A column the current row was not read with gives Null, the same as a stored Null.
Value OdbcCursor::StoredValue(size_t column, size_t) const {
  const auto at = std::find(held_columns_.begin(), held_columns_.end(), column);
  return at == held_columns_.end() ? Value(Null{}) : row_[static_cast<size_t>(at - held_columns_.begin())];
}

// Builds the conditions that find the current record again and appends their parameters to params,
// after those already there. A Null adds a condition but no parameter: a row of 7, Null and "X"
// gives three conditions and two parameters.
std::vector<Match> OdbcCursor::RecordMatch(std::vector<Param>& params, bool identity_only) const {
  // A time of day finer than the second is not read, so it cannot be
  // matched as read; the rest of the record still is.
  const auto unmatchable = [&](size_t i) {
    const Column& column = table_.columns[held_columns_[i]];
    return column.kind == ValueKind::kTimestamp && column.digits > 0 && !IsNull(row_[i]);
  };
  size_t matched = held_columns_.size();
  if (identity_only) {
    // An identity not matched whole finds no one record; the whole record
    // still does.
    matched = std::min(table_.identity.size(), matched);
    // With a two-column identity whose second column cannot be matched, matched grows from 2 to
    // every held column; the loop below still leaves that column out.
    for (size_t i = 0; i < matched; ++i) {
      if (!unmatchable(i)) continue;
      matched = held_columns_.size();
      break;
    }
  }
  std::vector<Match> where;
  for (size_t i = 0; i < matched; ++i) {
    if (unmatchable(i)) continue;
    where.push_back(Match{table_.columns[held_columns_[i]].name, IsNull(row_[i])});
    if (!IsNull(row_[i])) params.push_back(ParamFor(held_columns_[i], row_[i]));
  }
  return where;
}

// Makes the first row that accept approves the current record and tells whether there was one. A
// failure clears has_record_ and ends the read before it goes on to the caller, so neither a
// half-read row nor an open transaction remains.
bool OdbcCursor::TakeFirst(Statement& statement, const std::string& sql,
                           const std::vector<Param>& params,
                           const std::function<bool(const std::string&)>& accept) {
  bool taken = false;
  try {
    statement.Run(sql, params, what_);
    const std::vector<size_t> selected = Selected();
    // A key column that was not selected gives selected.size(), which is also row_.size(), and the
    // row is then taken without asking accept. With columns 0 and 2 selected and key 5, key_at is
    // 2.
    const size_t key_at =
        key_ ? static_cast<size_t>(std::find(selected.begin(), selected.end(), *key_) -
                                   selected.begin())
             : 0;
    while (!taken && statement.Fetch(what_)) {
      TakeRow(statement);
      taken = !key_ || key_at >= row_.size() ||
              accept(KeyText(row_[key_at], table_.columns[*key_].padded));
    }
  } catch (const Failure&) {
    has_record_ = false;
    EndRead(statement);
    throw;
  }
  // TakeRow sets has_record_ for rejected rows too, so it is corrected here.
  has_record_ = taken;
  EndRead(statement);
  return taken;
}

std::optional<size_t> OdbcCursor::OpenIndex(const std::string& index_name) {
  const IndexKey key = FindIndex(connection(), table_, index_name);
  if (!key.column) {
    throw Failure{err::kNoSuchIndex, "O índice '" + key.index + "' da tabela '" + table_.name +
                                         "' não tem um campo da tabela como primeira chave"};
  }
  // Set only after the check, so an index refused above leaves the earlier key in force.
  key_ = key.column;
  return key_;
}

void OdbcCursor::ReadAgain() {
  if (!has_record_) return;
  // Without an identity only every field read finds the record, and no index
  // holds them: the engine would read the whole table for one key. The
  // record stays as read, which holds every field named; its key is then
  // held by the records a seek takes, and a mark of this one matches it by
  // the fields read.
  if (table_.identity.empty()) return;
  std::vector<Param> params;
  const std::vector<Match> where = RecordMatch(params, /*identity_only=*/true);
  // The parameters are copies made before TakeFirst overwrites row_. Any key is accepted, since
  // another user may have changed it while the identity still names the record. A record that is
  // gone leaves has_record_ false.
  TakeFirst(*reader_, ReadAgainSql(connection().dialect(), table_.quoted, NamesOf(Selected()), where),
            params, [](const std::string&) { return true; });
}

// Needs key_, so OpenIndex comes first. Only text sought in a text column can have other
// spellings; any other pair is a single look-up whose first row wins.
bool OdbcCursor::SeekKey(const Value& key) {
  const Column& column = table_.columns[*key_];
  const auto* given = std::get_if<std::string>(&key);
  if (given != nullptr && IsTextKind(column.kind)) return SeekText(*given);
  const std::string ties = TieOrder(connection().dialect(), NamesOf(table_.identity));
  return TakeFirst(*seeker_,
                   SeekSql(connection().dialect(), table_.quoted, NamesOf(Selected()), column.name,
                           1, ties),
                   {ParamFor(*key_, key)}, [](const std::string&) { return true; });
}

// Seeks in up to three steps, each only when the one before found nothing: the key as given, its
// other spellings by name, or, when those are too many, the range they lie in. The exact spelling
// is preferred whatever its place in the index.
bool OdbcCursor::SeekText(const std::string& given) {
  const Dialect& dialect = connection().dialect();
  const Column& column = table_.columns[*key_];
  const std::string ties = TieOrder(dialect, NamesOf(table_.identity));
  const std::vector<std::string> selected_names = NamesOf(Selected());
  const std::string wanted = column.padded ? std::string(TrimTrailingBlanks(given)) : given;

  // The key as given. An engine blind to letter case answers its other
  // spellings too, in index order: the exact one still wins, else the first.
  std::optional<std::vector<Value>> first_other;
  bool exact = false;
  try {
    seeker_->Run(SeekSql(dialect, table_.quoted, selected_names, column.name, 1, ties),
                 {ParamFor(*key_, given)}, what_);
    const std::vector<size_t> selected = Selected();
    const size_t key_at =
        static_cast<size_t>(std::find(selected.begin(), selected.end(), *key_) - selected.begin());
    // Reads on past a mere case match, because the exact key may follow. Seeking "ab1" among "AB1"
    // and "ab1" keeps the first aside and stops at the second.
    while (seeker_->Fetch(what_)) {
      TakeRow(*seeker_);
      const std::string found = KeyText(row_[key_at], column.padded);
      if (found == wanted) {
        exact = true;
        break;
      }
      // Copied, since the next TakeRow overwrites row_.
      if (!first_other && SameIgnoringCase(found, wanted)) first_other = row_;
    }
  } catch (const Failure&) {
    has_record_ = false;
    EndRead(*seeker_);
    throw;
  }
  EndRead(*seeker_);
  if (exact) return true;
  if (first_other) {
    // row_ holds the last row fetched by now, which need not be the one kept.
    row_ = std::move(*first_other);
    held_columns_ = Selected();
    has_record_ = true;
    return true;
  }
  has_record_ = false;

  // An engine that compares letter for letter: the other spellings, each an
  // index look-up, the first in index order winning.
  const auto accept = [&](const std::string& found) { return SameIgnoringCase(found, wanted); };
  // With two forms a letter, six letters have 63 other spellings and are sought by name; seven
  // have 127, over the limit, and go by range.
  const std::optional<std::vector<std::string>> others = OtherSpellings(wanted, kMostSpellings);
  // A key such as "123" has no other spelling, so the first look-up was already the whole answer.
  if (others && others->empty()) return false;
  if (others) {
    std::vector<Param> params;
    for (const std::string& spelling : *others) params.push_back(ParamFor(*key_, spelling));
    return TakeFirst(*spellings_,
                     SeekSql(dialect, table_.quoted, selected_names, column.name, others->size(), ties),
                     params, accept);
  }
  // The range also holds keys that are no spelling of this one: between "ABCDEFG" and "abcdefg"
  // lies "Zebra". accept passes over those.
  const auto [least, greatest] = SpellingBounds(wanted);
  return TakeFirst(*spellings_,
                   RangeSeekSql(dialect, table_.quoted, selected_names, column.name, ties),
                   {ParamFor(*key_, least), ParamFor(*key_, greatest)}, accept);
}

// Writes the held values to the current record in a transaction of its own. It commits only after
// the row count is checked, so a record changed meanwhile, or one that cannot be told from others,
// is left as it was.
void OdbcCursor::SendWrite(const std::map<size_t, Value>& held) {
  const std::string what = "marcar o registro da tabela '" + table_.name + "'";
  std::vector<std::string> set;
  std::vector<Param> params;
  // Names and values are appended in step, and RecordMatch adds its parameters after them, as SET
  // comes before WHERE in the statement.
  for (const auto& [column, value] : held) {
    set.push_back(table_.columns[column].name);
    params.push_back(ParamFor(column, value));
  }
  if (set.empty()) return;
  const std::vector<Match> where = RecordMatch(params);
  SQLRETURN rc = SQL_SUCCESS;
  SQLLEN changed = -1;
  try {
    rc = writer_->Run(UpdateSql(connection().dialect(), table_.quoted, set, where), params, what,
                      /*locks=*/true);
    // SQL_NO_DATA already says that no row matched, so no count is asked for.
    changed = rc == SQL_NO_DATA ? 0 : writer_->RowCount();
    writer_->Close();
  } catch (const Failure&) {
    writer_->Close();
    connection().Rollback();
    throw;
  }
  // Nothing matched the values as read, so the held row no longer describes the table. Clearing
  // has_record_ keeps it from being used until another read succeeds.
  if (NoRowChanged(rc, changed)) {
    connection().Rollback();
    has_record_ = false;
    throw RecordChangedFailure(table_.name);
  }
  if (changed > 1) {
    connection().Rollback();
    throw Failure{err::kDatabaseError,
                  "O registro da tabela '" + table_.name +
                      "' não foi marcado: outros registros têm os mesmos valores, e a marca " +
                      "alcançaria " + std::to_string(changed) + " deles"};
  }
  // Comes before row_ is updated: if the commit throws, row_ still holds the values as read.
  connection().Commit(what);
  // Brings the held row up to what was written, or the next mark would look for the old values and
  // report the record as changed.
  for (const auto& [column, value] : held) {
    const auto at = std::find(held_columns_.begin(), held_columns_.end(), column);
    if (at == held_columns_.end()) continue;
    Value stored = value;
    // A date column keeps no time of day, so a value of 14:30 on some day is held as the day alone
    // and still matches later.
    if (const auto* date = std::get_if<Date>(&value);
        date != nullptr && table_.columns[column].kind == ValueKind::kDate) {
      stored = DateOnly(*date);
    }
    row_[static_cast<size_t>(at - held_columns_.begin())] = std::move(stored);
  }
}

// Tries the right to alter these columns with an update that is rolled back however it ends. It
// uses a statement of its own, so the cursor's statements and current record stay as they are.
void OdbcCursor::CheckEngineWritable(const std::vector<size_t>& columns) {
  if (columns.empty()) return;
  Statement check(connection(), connection().bounds().lock_wait_ms);
  try {
    // One try: another user's lock says nothing of this user's rights, so
    // it is not waited for.
    check.Run(NoChangeUpdateSql(connection().dialect(), table_.quoted, NamesOf(columns)), {},
              "alterar a tabela '" + table_.name + "'", /*locks=*/true, /*lock_wait_ms=*/0);
  } catch (const Failure& failure) {
    check.Close();
    connection().Rollback();
    // A lock leaves the question open and is let pass; any other failure goes to the caller.
    if (failure.number == err::kRecordLocked) return;
    throw;
  }
  check.Close();
  connection().Rollback();
}

// The connection can close under a cursor, for one when a rollback fails, so this asks the
// connection itself.
void OdbcCursor::CheckOpen() const {
  if (!connection().IsOpen()) throw connection().ClosedFailure();
}

// Frees the statements while session_ still keeps their connection. has_record_ is cleared with
// them, so that ReadAgain returns before it would use reader_.
void OdbcCursor::Release() {
  reader_.reset();
  seeker_.reset();
  spellings_.reset();
  writer_.reset();
  has_record_ = false;
}

}  // namespace banslip::odbc
