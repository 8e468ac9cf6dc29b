// The table cursor of the PostgreSQL backend.
//
// A record is known by its identity, read with it: the values of the table's
// primary key (else of a unique index on columns never null), or, for a table
// with neither, its row version (ctid), which any update of the row changes;
// for a table that spans several (partitions, tables inheriting from it),
// also the table the row is in (tableoid).
// With it the cursor holds the text of the columns read, as the server gave
// them. Seeks run prepared statements through the cursor's index, one round
// trip each: the key as given first, then, for a text key, every spelling that
// upper-cases to the same key (the index answers them all at once), the first
// in index order winning.
//
// Marks take one round trip a bill, on a connection of their own. Edit sends
// nothing: it only opens the edit. Update sends one UPDATE, committed by the
// server as it ends; it finds the row by its identity and only while it still
// holds the key and every field as they were read, and takes the row's lock
// itself, waiting at most the lock wait. So the row is held for the UPDATE
// alone rather than from Edit to Update, and a row held by another session
// (3260), or changed, deleted or replaced by another user (3167, nothing
// written), fails Update rather than Edit, with the numbers the seam gives
// for Edit. A change to a column not read leaves the identity and the fields
// read as they were, and the bill is marked.
//
// UpdateLater sends that UPDATE and returns; FinishUpdate reads its answer.
// Seeks go on meanwhile, on the other connection, so that the next bill is
// read while the server commits this one's mark; a seek that comes to the
// row being marked waits for the mark and reads the row again.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "postgres/pg_connection.h"
#include "postgres/pg_schema.h"
#include "sql/sql_cursor.h"

namespace banslip::pg {

// The connections a database and its cursors share: one for reading, one
// for the marks; and which cursor has an edit open.
struct Session {
  std::unique_ptr<Connection> connection;
  std::unique_ptr<Connection> writer;
  const void* editor = nullptr;
};

// A statement prepared once and run many times.
struct PreparedSlot {
  std::string name;
  std::string sql;
};

// The select list of every statement that reads records: the identity
// columns of `table` (or ctid), then the columns `read`.
std::string SelectList(const Table& table, const std::vector<size_t>& read);

// The condition that `table`'s row has the identity in the parameters from
// $first_param on (one per identity column, or the ctid), and still holds
// the columns `read` in the text forms read, in the parameters after those
// (NULL for NULL).
std::string RecordMatch(const Table& table, const std::vector<size_t>& read, size_t first_param);

// The mark: sets the columns `set` to $1..$n on the row RecordMatch finds
// from $n+1 on, returning the record (SelectList) as written.
std::string MarkSql(const Table& table, const std::vector<size_t>& read,
                    const std::vector<size_t>& set);

// The seek of the key $1 as given, through `key`: `select_list` of the first
// record in index order whose key is $1 (for an index on upper(column): whose
// column upper-cased is $1 upper-cased, the one spelt as $1 first).
std::string ExactSeekSql(const Table& table, const std::string& select_list, const IndexKey& key);

// The seek of every spelling in the array $1 at once, through `key`: the
// identity and columns `read` of the first record, in index order, whose key is
// one of them.
std::string SpellingsSeekSql(const Table& table, const std::vector<size_t>& read,
                             const IndexKey& key);

// The seek through `key`, an index on upper(column) in a database whose
// upper() leaves letters beyond ASCII alone: `select_list` of the first
// record, the one spelt as $1 first, whose key is upper() of one of the
// spellings in the array $2.
std::string UpperSpellingsSeekSql(const Table& table, const std::string& select_list,
                                  const IndexKey& key);

// The walk by prefixes through `key`, an index in code point order: the
// first stored key, in index order, among the spellings whose characters are
// the array $1 (each position's possible characters as one text), $2 holding
// the character after each of those in code point order. One statement,
// each step one index look-up per prefix that some key begins with.
std::string PrefixWalkSql(const Table& table, const IndexKey& key);

// The walk through `key`, an index in a language's order, where letter case
// weighs less than any other difference: up to a batch of keys, in index
// order, between the least and the greatest of the spellings in the array $1
// (after the key $2 when `from_last`).
std::string RangeWalkSql(const Table& table, const IndexKey& key, bool from_last);

class PgCursor final : public SqlCursor {
 public:
  // Stands on the table's first record, or at its end.
  PgCursor(std::shared_ptr<Session> session, Table table, const std::vector<std::string>& fields,
           bool read_only);
  ~PgCursor() override;

 private:
  using Row = std::vector<std::optional<std::string>>;

  std::optional<size_t> OpenIndex(const std::string& index_name) override;
  void ReadAgain() override;
  // The seek, the mark on its way aside.
  bool SeekKey(const Value& key) override;
  bool HasRecord() const override { return current_.has_value(); }
  void ForgetRecord() override;
  Value StoredValue(size_t column, size_t at) const override;
  // Sends the mark and returns; AwaitWrite reads its answer.
  void SendWrite(const std::map<size_t, Value>& held) override;
  void AwaitWrite() override;
  void CheckEngineWritable(const std::vector<size_t>& columns) override;
  void CheckOpen() const override;
  std::string DatabaseName() const override { return connection().file(); }
  void Release() override;

  Connection& connection() const { return *session_->connection; }
  Connection& writer() const { return *session_->writer; }
  std::string SelectList() const { return pg::SelectList(table_, read()); }
  // The steps that run `sql` through `slot` on `on`, prepared first when it
  // is new there.
  static std::vector<Step> StepsFor(Connection& on, PreparedSlot& slot, const std::string& sql,
                                    std::vector<std::optional<std::string>> params);
  // The statement's answer among the `answers` to those steps; a failed
  // preparation throws and forgets the slot.
  Result AnswerOf(Connection& on, PreparedSlot& slot, std::vector<Result> answers);
  // Runs `sql` through `slot` on the reading connection, in one round trip.
  Result Run(PreparedSlot& slot, const std::string& sql,
             std::vector<std::optional<std::string>> params);
  // Takes the first row of `result` (identity, then the columns read) as the
  // current record; true when there was one.
  bool TakeRow(const Result& result);
  // The seek of the text `given`, the key `key` in the form sent.
  bool Find(const Value& key, const std::string& given);
  // Reads the answer to the mark on its way, if any, as FinishUpdate says;
  // throws its failure.
  void ReadMarkAnswer();
  // The same, keeping the failure for FinishUpdate to throw.
  void SettleMark();
  // The exact seek of `spelling`.
  bool SeekSpelling(const std::string& spelling);
  // The encoding the database's texts are in, for the characters a key may
  // hold: a SQL_ASCII database read through a code page holds that page's.
  std::string TextEncoding() const;
  // The seek of `given` in other letters through an index on upper(column)
  // whose upper() leaves letters beyond ASCII alone; true when found.
  bool SeekUpperSpellings(const std::string& given);
  // The stored key in other letters, first in index order, that has the
  // characters `forms` allow, as the index's order lets it be found.
  std::optional<std::string> WalkPrefixes(const std::vector<std::u32string>& forms);
  std::optional<std::string> WalkRange(const std::vector<std::u32string>& forms,
                                       const std::u32string& upper);

  std::shared_ptr<Session> session_;
  Table table_;
  std::optional<IndexKey> index_;
  std::optional<std::vector<std::string>> current_;  // the current record's identity
  Row row_;                                          // its columns read, as the server wrote them
  PreparedSlot exact_, spellings_, walk_first_, walk_next_, update_, check_;
  // A mark sent and not yet answered: whether it only checks the record.
  std::optional<bool> mark_;
  std::vector<std::string> mark_identity_;  // of the record marked
  bool moved_ = false;                      // the cursor sought or changed index since
  std::optional<Failure> settled_failure_;  // the mark's, read before FinishUpdate
};

}  // namespace banslip::pg
