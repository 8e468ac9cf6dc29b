// A seek that ignores letter case, answered through the index instead of by
// reading the whole table.
//
// The record sought is the first, in index order, whose key upper-cased (the
// program's ToUpper) equals the upper-cased key. Every such key spells the
// same characters up to case, so the index is walked one character at a time:
// for each character, the spellings that upper-case to it are tried in index
// order, and a spelling is followed only while some key of the index begins
// with it. Each step is one look-up in the index, so the cost follows the
// key's length, not the table's size.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/sqlite_cursor.h"

namespace banslip::sqlite {

// True when the index of `key` keeps its text keys in the order of their
// characters, so that it can be walked: its collation is BINARY, the file's
// text is UTF-8, and the column compares text as text (its affinity is TEXT
// or none). Otherwise only reading the table answers.
bool IndexWalksFolded(Connection& connection, const TableShape& table, const IndexKey& key);

// True when `upper` can be sought by the walk. A U+FFFD stands for any byte
// that is no UTF-8, which no walk can spell out.
bool KeyWalksFolded(std::string_view upper);

// The statements of the walk, with the text as ?1: the smallest text key at or
// after it, and the first record (in rowid order) of exactly that key.
std::string FoldedProbeSql(const TableShape& table, const IndexKey& key);
std::string FoldedRecordSql(const TableShape& table, const IndexKey& key);

// The rowid of the first record in the order of `key`'s index whose key
// upper-cased is `upper`, or nothing. `probe` and `record` are the index's
// statements above, ready to run; they are left reset. Requires
// IndexWalksFolded and KeyWalksFolded.
std::optional<int64_t> SeekFolded(Statement& probe, Statement& record, const IndexKey& key,
                                  std::string_view upper);

}  // namespace banslip::sqlite
