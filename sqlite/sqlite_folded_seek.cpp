#include "sqlite/sqlite_folded_seek.h"

#include <algorithm>
#include <map>
#include <vector>

#include "sql/sql_names.h"
#include "values/text.h"

namespace banslip::sqlite {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The affinity rules of SQLite's declared types: only a TEXT or BLOB (none)
// affinity leaves a text operand as text, and the walk compares text.
bool ComparesAsText(std::string declared_type) {
  for (char& c : declared_type) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
  const auto has = [&](const char* part) { return declared_type.find(part) != std::string::npos; };
  if (has("INT")) return false;
  if (has("CHAR") || has("CLOB") || has("TEXT")) return true;
  return has("BLOB") || declared_type.empty();
}

std::string Encode(char32_t c) {
  return Utf32ToUtf8(std::u32string_view(&c, 1));
}

// A bound of the walk: keys at or beyond `text` (beyond only when `strict`) in
// the index's direction; `everything` stands for no bound at all.
struct Bound {
  std::string text;
  bool strict = false;
  bool everything = false;
};

struct Entry {
  int64_t rowid = 0;
  std::string key;
};

// The walk over one upper-cased key; see the header. Positions are characters
// of the key, offsets bytes of a key read from the index.
class Walk {
 public:
  Walk(KeyOrder order, bool descending, std::string_view upper)
      : order_(order), descending_(descending), target_(Utf8ToUtf32(upper)) {
    if (order_ == KeyOrder::kRtrim) {
      // RTRIM compares keys without their trailing spaces: the walk follows
      // the rest, and the spaces are checked on the record found.
      while (!target_.empty() && target_.back() == U' ') {
        target_.pop_back();
        ++trailing_spaces_;
      }
    }
    const size_t replacement = target_.find(kReplacement);
    invalid_from_ = replacement == std::u32string::npos ? target_.size() : replacement;
  }

  // `probe(bound)` gives the first text key at or beyond the bound, or
  // nothing; `exact(spelling)` the first record of exactly that spelling.
  template <typename Probe, typename Exact>
  std::optional<int64_t> Run(Probe probe, Exact exact) {
    std::optional<Bound> bound = Completion(std::string(), 0);
    std::vector<size_t> starts;  // byte offset of each position followed
    while (bound) {
      const std::optional<Entry> entry = probe(*bound);
      if (!entry) return std::nullopt;
      const std::string key = Folded(entry->key);

      // How far the key follows a target.
      starts.clear();
      size_t offset = 0, position = 0;
      std::optional<char32_t> stray;  // the first character that follows none
      while (position < target_.size() && offset < key.size()) {
        size_t next = offset;
        const char32_t c = DecodeUtf8At(key, &next);
        if (!Allows(position, c)) {
          stray = c;
          break;
        }
        starts.push_back(offset);
        offset = next;
        ++position;
      }
      if (!stray && position == target_.size() && offset == key.size()) {
        if (order_ != KeyOrder::kRtrim) return entry->rowid;
        if (auto rowid = exact(key + std::string(trailing_spaces_, ' '))) return rowid;
        bound = Bound{key, /*strict=*/true};
        continue;
      }
      if (position >= invalid_from_) {
        // Bytes that are no UTF-8 stand for U+FFFD, so no bound can be spelt
        // out beyond them: the walk goes on to the key's neighbour.
        bound = Bound{key, /*strict=*/true};
        continue;
      }
      if (stray) {
        bound = Turn(key, starts, position, offset, *stray);
      } else if (position < target_.size()) {
        // The key ends where targets go on: targets extending it come after
        // it; before it, only those that part earlier.
        bound = descending_ ? Backtrack(key, starts, position) : Completion(key, position);
      } else {
        // The key goes on past a whole target.
        bound = descending_ ? std::optional<Bound>(Bound{key.substr(0, offset)})
                            : Backtrack(key, starts, position);
      }
      if (bound && !BeyondKey(*bound, key)) bound = Bound{key, /*strict=*/true};
    }
    return std::nullopt;
  }

  // The key as the collation compares it.
  std::string Folded(std::string key) const {
    if (order_ == KeyOrder::kNoCase) {
      for (char& c : key) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
    } else if (order_ == KeyOrder::kRtrim) {
      while (!key.empty() && key.back() == ' ') key.pop_back();
    }
    return key;
  }

 private:
  char32_t Fold(char32_t c) const {
    return order_ == KeyOrder::kNoCase && c >= U'A' && c <= U'Z' ? c + 0x20 : c;
  }

  // The spellings of position `i` as the collation tells them apart, in the
  // order of their bytes.
  std::vector<char32_t> Classes(size_t i) const {
    const char32_t upper = target_[i];
    std::vector<char32_t> classes;
    if (ToUpper(upper) == upper) classes.push_back(Fold(upper));
    const auto& forms = LowerForms();
    if (auto lower = forms.find(upper); lower != forms.end()) {
      for (char32_t c : lower->second) classes.push_back(Fold(c));
    }
    std::sort(classes.begin(), classes.end());
    classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
    return classes;
  }

  bool Allows(size_t i, char32_t c) const {
    if (c == Fold(target_[i])) return true;
    const std::vector<char32_t> classes = Classes(i);
    return std::binary_search(classes.begin(), classes.end(), c);
  }

  // The first spelling of position `i` in the walk's direction.
  char32_t First(size_t i) const {
    const std::vector<char32_t> classes = Classes(i);
    return descending_ ? classes.back() : classes.front();
  }

  // The next spelling of position `i` after `c` in the walk's direction.
  std::optional<char32_t> After(size_t i, char32_t c) const {
    const std::vector<char32_t> classes = Classes(i);
    if (descending_) {
      auto below = std::lower_bound(classes.begin(), classes.end(), c);
      if (below == classes.begin()) return std::nullopt;
      return *--below;
    }
    auto above = std::upper_bound(classes.begin(), classes.end(), c);
    if (above == classes.end()) return std::nullopt;
    return *above;
  }

  // The bound before every target that begins with `prefix` and goes on from
  // position `from`: `prefix` followed by the first spelling of each position
  // up to the first U+FFFD. Descending, a target goes past that when U+FFFD
  // follows, so the bound is then everything that begins with it.
  std::optional<Bound> Completion(std::string prefix, size_t from) const {
    const size_t end = std::max(from, invalid_from_);
    for (size_t i = from; i < end; ++i) prefix += Encode(First(i));
    if (!descending_ || end == target_.size()) return Bound{std::move(prefix)};
    while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF) prefix.pop_back();
    if (prefix.empty()) return Bound{{}, false, /*everything=*/true};
    prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
    return Bound{std::move(prefix), /*strict=*/true};
  }

  // The key parts from every target at `position`, at byte `offset`, with the
  // character `c`.
  std::optional<Bound> Turn(const std::string& key, const std::vector<size_t>& starts,
                            size_t position, size_t offset, char32_t c) const {
    if (auto next = After(position, c)) {
      return Completion(key.substr(0, offset) + Encode(*next), position + 1);
    }
    return Backtrack(key, starts, position);
  }

  // The next target that parts from `key` before `position`: at the latest
  // position with a further spelling.
  std::optional<Bound> Backtrack(const std::string& key, const std::vector<size_t>& starts,
                                 size_t position) const {
    for (size_t i = position; i-- > 0;) {
      size_t offset = starts[i];
      const char32_t c = DecodeUtf8At(key, &offset);
      if (auto next = After(i, c))
        return Completion(key.substr(0, starts[i]) + Encode(*next), i + 1);
    }
    return std::nullopt;
  }

  // True when `bound` lies beyond `key` in the walk's direction, so that the
  // walk moves on.
  bool BeyondKey(const Bound& bound, const std::string& key) const {
    if (bound.everything) return false;
    const std::string text = Folded(bound.text);
    const int order = text.compare(key);
    return descending_ ? (order < 0 || (order == 0 && bound.strict))
                       : (order > 0 || (order == 0 && bound.strict));
  }

  KeyOrder order_;
  bool descending_;
  std::u32string target_;
  size_t trailing_spaces_ = 0;
  size_t invalid_from_ = 0;  // the first position of U+FFFD, or the length
};

std::string FromIndex(const TableShape& table, const IndexKey& key) {
  return " FROM " + QuoteSqlName(table.name) + " INDEXED BY " + QuoteSqlName(key.index) + " WHERE ";
}

std::string Collated(const IndexKey& key) {
  return QuoteSqlName(key.column) + " COLLATE " + QuoteSqlName(key.collation);
}

// The index's own order: its key, then the rowid among equal keys (which a
// unique index does not hold, and SQLite would sort for).
std::string IndexOrder(const TableShape& table, const IndexKey& key) {
  return " ORDER BY " + Collated(key) + (key.descending ? " DESC" : "") +
         (key.unique ? "" : ", " + table.rowid);
}

}  // namespace

KeyOrder KeyOrderOf(Connection& connection, const TableShape& table, const IndexKey& key) {
  Statement encoding(connection, "PRAGMA encoding");
  if (!encoding.Step() || encoding.TextAt(0) != "UTF-8") return KeyOrder::kOpaque;
  bool text = false;
  Statement info(connection, "PRAGMA table_info(" + QuoteSqlName(table.name) + ")");
  while (info.Step()) {
    if (info.TextAt(1) == key.column) text = ComparesAsText(info.TextAt(2));
  }
  if (!text) return KeyOrder::kOpaque;
  if (SameIgnoringCase(key.collation, "BINARY")) return KeyOrder::kBinary;
  if (SameIgnoringCase(key.collation, "NOCASE")) return KeyOrder::kNoCase;
  if (SameIgnoringCase(key.collation, "RTRIM")) return KeyOrder::kRtrim;
  return KeyOrder::kOpaque;
}

std::string FoldedProbeSql(const TableShape& table, const IndexKey& key, bool strict) {
  const char* comparison = key.descending ? (strict ? " < " : " <= ") : (strict ? " > " : " >= ");
  return "SELECT " + table.rowid + ", " + QuoteSqlName(key.column) + FromIndex(table, key) +
         Collated(key) + comparison + "?1" + IndexOrder(table, key) + " LIMIT 1";
}

std::string FoldedRecordSql(const TableShape& table, const IndexKey& key) {
  // Keys the collation takes as equal follow one another in rowid order.
  return "SELECT " + table.rowid + FromIndex(table, key) + Collated(key) + " = ?1 AND " +
         QuoteSqlName(key.column) + " COLLATE BINARY = ?1" +
         (key.unique ? "" : " ORDER BY " + table.rowid) + " LIMIT 1";
}

std::string TextKeysSql(const TableShape& table, const IndexKey& key) {
  // Text sorts after numbers and before blobs; '' is the least text.
  return "SELECT " + table.rowid + ", " + QuoteSqlName(key.column) + FromIndex(table, key) +
         Collated(key) + " >= ''" + IndexOrder(table, key);
}

FoldedSeek::FoldedSeek(Connection& connection, TableShape table, IndexKey key)
    : connection_(connection), table_(std::move(table)), key_(std::move(key)) {}

FoldedSeek::~FoldedSeek() = default;

Statement& FoldedSeek::Prepared(std::unique_ptr<Statement>& slot, const std::string& sql) {
  if (!slot) slot = std::make_unique<Statement>(connection_, sql);
  return *slot;
}

namespace {

// Resets a statement when the look-up is over, so that no read lock outlives
// it.
struct ResetAtEnd {
  Statement& statement;
  ~ResetAtEnd() { statement.Reset(); }
};

}  // namespace

std::optional<int64_t> FoldedSeek::Find(std::string_view upper) {
  if (!order_) order_ = KeyOrderOf(connection_, table_, key_);
  if (*order_ == KeyOrder::kOpaque) {
    Statement& keys = Prepared(text_keys_, TextKeysSql(table_, key_));
    ResetAtEnd reset{keys};
    while (keys.Step()) {
      if (sqlite3_column_type(keys.get(), 1) != SQLITE_TEXT) continue;
      if (ToUpper(keys.TextAt(1)) == upper) return keys.IntAt(0);
    }
    return std::nullopt;
  }

  const auto probe = [&](const Bound& bound) -> std::optional<Entry> {
    Statement& statement = bound.strict
                               ? Prepared(probe_strict_, FoldedProbeSql(table_, key_, true))
                               : Prepared(probe_, FoldedProbeSql(table_, key_, false));
    ResetAtEnd reset{statement};
    if (bound.everything) {
      // Every text sorts before a blob, even an empty one.
      if (sqlite3_bind_zeroblob(statement.get(), 1, 0) != SQLITE_OK) {
        throw EngineFailure(connection_);
      }
    } else {
      statement.Bind(1, bound.text);
    }
    if (!statement.Step() || sqlite3_column_type(statement.get(), 1) != SQLITE_TEXT) {
      // Past the text keys, in either direction, there is none to find.
      return std::nullopt;
    }
    return Entry{statement.IntAt(0), statement.TextAt(1)};
  };
  const auto exact = [&](const std::string& spelling) -> std::optional<int64_t> {
    Statement& record = Prepared(record_, FoldedRecordSql(table_, key_));
    ResetAtEnd reset{record};
    record.Bind(1, spelling);
    if (!record.Step()) return std::nullopt;
    return record.IntAt(0);
  };
  Walk walk(*order_, key_.descending, upper);
  return walk.Run(probe, exact);
}

}  // namespace banslip::sqlite
