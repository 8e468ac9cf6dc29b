#include "platform/sqlite_folded_seek.h"

#include <algorithm>
#include <map>
#include <vector>

#include "platform/text.h"

namespace banslip::sqlite {
namespace {

// The affinity rules of SQLite's declared types: only a TEXT or BLOB (none)
// affinity leaves a text operand as text, and the walk compares text.
bool ComparesAsText(std::string declared_type) {
  for (char& c : declared_type) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
  const auto has = [&](const char* part) { return declared_type.find(part) != std::string::npos; };
  if (has("INT")) return false;
  if (has("CHAR") || has("CLOB") || has("TEXT")) return true;
  return has("BLOB") || declared_type.empty();
}

// Every character whose upper case differs from itself, by its upper case.
const std::map<char32_t, std::vector<char32_t>>& LowerForms() {
  static const std::map<char32_t, std::vector<char32_t>> forms = [] {
    std::map<char32_t, std::vector<char32_t>> found;
    for (char32_t c = 0; c < 0x110000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;  // no character of UTF-8 text
      const char32_t upper = ToUpper(c);
      if (upper != c) found[upper].push_back(c);
    }
    return found;
  }();
  return forms;
}

// The characters that upper-case to `upper`, in ascending order (the order of
// their UTF-8 bytes).
std::vector<char32_t> Spellings(char32_t upper) {
  std::vector<char32_t> spellings;
  if (ToUpper(upper) == upper) spellings.push_back(upper);
  const auto& forms = LowerForms();
  if (auto lower = forms.find(upper); lower != forms.end()) {
    spellings.insert(spellings.end(), lower->second.begin(), lower->second.end());
  }
  std::sort(spellings.begin(), spellings.end());
  return spellings;
}

class Walk {
 public:
  Walk(Statement& probe, Statement& record, const IndexKey& key, std::string_view upper)
      : probe_(probe), record_(record), descending_(key.descending) {
    for (char32_t c : Utf8ToUtf32(upper)) spellings_.push_back(Spellings(c));
  }

  // Depth first over the spellings of the characters from `position` on,
  // behind `prefix`: in index order, so that the first record found is the
  // first of all.
  std::optional<int64_t> From(std::string prefix, size_t position) {
    // Characters with a single spelling leave no choice, so they are taken
    // without asking the index; it is asked only where spellings part.
    while (position < spellings_.size() && spellings_[position].size() == 1) {
      prefix += Utf32ToUtf8(std::u32string(1, spellings_[position][0]));
      ++position;
    }
    if (position == spellings_.size()) return FirstRecord(prefix);
    const std::vector<char32_t>& choices = spellings_[position];
    for (size_t i = 0; i < choices.size(); ++i) {
      const char32_t c = descending_ ? choices[choices.size() - 1 - i] : choices[i];
      const std::string longer = prefix + Utf32ToUtf8(std::u32string(1, c));
      if (!SomeKeyBeginsWith(longer)) continue;
      if (auto found = From(longer, position + 1)) return found;
    }
    return std::nullopt;
  }

 private:
  // Each statement is reset as soon as it has answered, so that no read lock
  // outlives the look-up.
  struct ResetAtEnd {
    Statement& statement;
    ~ResetAtEnd() { statement.Reset(); }
  };

  bool SomeKeyBeginsWith(const std::string& prefix) {
    ResetAtEnd reset{probe_};
    probe_.Bind(1, prefix);
    if (!probe_.Step() || sqlite3_column_type(probe_.get(), 0) != SQLITE_TEXT) return false;
    return probe_.TextAt(0).starts_with(prefix);
  }

  std::optional<int64_t> FirstRecord(const std::string& spelling) {
    ResetAtEnd reset{record_};
    record_.Bind(1, spelling);
    if (!record_.Step()) return std::nullopt;
    return record_.IntAt(0);
  }

  Statement& probe_;
  Statement& record_;
  bool descending_;
  std::vector<std::vector<char32_t>> spellings_;
};

}  // namespace

bool IndexWalksFolded(Connection& connection, const TableShape& table, const IndexKey& key) {
  if (!SameName(key.collation, "BINARY")) return false;
  Statement encoding(connection, "PRAGMA encoding");
  if (!encoding.Step() || encoding.TextAt(0) != "UTF-8") return false;
  Statement info(connection, "PRAGMA table_info(" + QuoteName(table.name) + ")");
  while (info.Step()) {
    if (info.TextAt(1) == key.column) return ComparesAsText(info.TextAt(2));
  }
  return false;
}

bool KeyWalksFolded(std::string_view upper) {
  return upper.find("\xEF\xBF\xBD") == std::string_view::npos;
}

std::optional<int64_t> SeekFolded(Statement& probe, Statement& record, const IndexKey& key,
                                  std::string_view upper) {
  Walk walk(probe, record, key, upper);
  return walk.From("", 0);
}

std::string FoldedProbeSql(const TableShape& table, const IndexKey& key) {
  const std::string column = QuoteName(key.column) + " COLLATE BINARY";
  return "SELECT " + QuoteName(key.column) + " FROM " + QuoteName(table.name) + " WHERE " + column +
         " >= ?1 ORDER BY " + column + " LIMIT 1";
}

std::string FoldedRecordSql(const TableShape& table, const IndexKey& key) {
  // Records with equal keys follow one another in rowid order in the index.
  return "SELECT " + table.rowid + " FROM " + QuoteName(table.name) + " WHERE " +
         QuoteName(key.column) + " COLLATE BINARY = ?1 ORDER BY " + table.rowid + " LIMIT 1";
}

}  // namespace banslip::sqlite
