// A seek that ignores letter case, answered through the chosen index instead of
// by reading the whole table.
//
// The record sought is the first, in index order, whose key upper-cased (the
// program's ToUpper) equals the upper-cased key U. Every such key spells U's
// characters one by one, each in one of the spellings that upper-case to it:
// they are the walk's targets. The walk asks the index for the first key at or
// beyond a bound (in the index's direction), sees how far that key follows a
// target, and takes as the next bound the first target beyond the key, so that
// every look-up either finds the record or skips every key up to the next
// possible one. A key stored in other letter case is found at the first
// look-up, whatever its length; the walk holds the key and one bound at a
// time, so memory stays linear in the key's length.
//
// The index's collation decides how keys are compared: BINARY by their bytes,
// NOCASE by their bytes with A-Z taken as a-z (so the walk makes no choice
// between the two cases of those letters, but still between ç and Ç), RTRIM by
// their bytes without trailing spaces. Where the index orders text keys some
// other way (a numeric column, another collation or text encoding), the walk
// reads the index's text keys in order from the first. Past a character of
// the key that stands for bytes that are no UTF-8 (U+FFFD), no next key can be
// spelt out: from there the walk steps from one key of the index to the next.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sqlite/sqlite_schema.h"

namespace banslip::sqlite {

// How the index orders its text keys, as far as the walk needs it.
enum class KeyOrder {
  kBinary,  // by their bytes
  kNoCase,  // by their bytes, A-Z taken as a-z
  kRtrim,   // by their bytes, trailing spaces left out
  kOpaque,  // some other way: text keys are read in order
};

// The order of `key`'s index for text keys. Walkable orders need UTF-8 text, a
// column that compares text as text (TEXT or no affinity) and one of SQLite's
// three collations.
KeyOrder KeyOrderOf(Connection& connection, const TableShape& table, const IndexKey& key);

// The statements the walk runs, all through `key`'s index (INDEXED BY).
// The first key at or beyond ?1 in the index's direction (`strict`: beyond
// only), with its rowid: "rowid, key" of the first such entry in index order.
std::string FoldedProbeSql(const TableShape& table, const IndexKey& key, bool strict);
// The rowid of the first record (in index order) whose key is exactly ?1,
// among the keys that the index's collation takes as equal to it.
std::string FoldedRecordSql(const TableShape& table, const IndexKey& key);
// "rowid, key" of every text key of the index, in index order (kOpaque).
std::string TextKeysSql(const TableShape& table, const IndexKey& key);

class FoldedSeek {
 public:
  // Prepares nothing yet: statements are prepared at the first Find and kept.
  // `connection` must outlive the object.
  FoldedSeek(Connection& connection, TableShape table, IndexKey key);
  ~FoldedSeek();

  // The rowid of the first record, in index order, whose key upper-cased is
  // `upper`, or nothing. No statement holds a lock when it returns. Throws the
  // engine's failures.
  std::optional<int64_t> Find(std::string_view upper);

 private:
  Statement& Prepared(std::unique_ptr<Statement>& slot, const std::string& sql);

  Connection& connection_;
  TableShape table_;
  IndexKey key_;
  std::optional<KeyOrder> order_;
  std::unique_ptr<Statement> probe_, probe_strict_, record_, text_keys_;
};

}  // namespace banslip::sqlite
