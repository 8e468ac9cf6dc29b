#include "postgres/pg_cursor.h"

#include <algorithm>
#include <utility>

#include "sql/cursor_failures.h"
#include "sql/sql_names.h"
#include "values/text.h"

namespace banslip::pg {
namespace {

// Past this many spellings of one key, the seek walks the index instead of
// asking for every spelling at once (a key of ten or more letters).
constexpr size_t kMostSpellings = 1024;
// Keys read at a time by that walk.
constexpr int kWalkBatch = 256;

// Texts compared byte for byte, whatever their type or column compares in
// (citext, a collation blind to letter case).
constexpr const char* kLetterForLetter = " COLLATE pg_catalog.\"C\"";

std::vector<std::optional<std::string>> Params(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

// The characters each position of a key in other letters may hold: the
// upper case the key has there, then every character that upper-cases to it,
// those alone that the database's encoding holds (and whose successor it
// holds, for the walk by prefixes); nothing when some position has none.
std::vector<std::u32string> Forms(const std::u32string& upper, const std::string& encoding) {
  const char32_t most = encoding == "UTF8" ? 0x10FFFE : encoding == "LATIN1" ? 0xFE : 0x7E;
  std::vector<std::u32string> forms;
  for (const char32_t c : upper) {
    std::u32string here;
    if (c <= most) here.push_back(c);
    if (const auto found = LowerForms().find(c); found != LowerForms().end()) {
      for (const char32_t other : found->second) {
        if (other <= most) here.push_back(other);
      }
    }
    if (here.empty()) return {};
    forms.push_back(std::move(here));
  }
  return forms;
}

// `texts` as an array literal of the server ({"a0001","A0001"}).
std::string ArrayLiteral(const std::vector<std::string>& texts) {
  std::string literal = "{";
  for (const std::string& text : texts) {
    literal += literal.size() > 1 ? ",\"" : "\"";
    for (const char c : text) {
      if (c == '"' || c == '\\') literal.push_back('\\');
      literal.push_back(c);
    }
    literal += "\"";
  }
  return literal + "}";
}

// Every spelling `forms` allow, as an array literal; nothing when there are
// more than kMostSpellings.
std::optional<std::string> SpellingsLiteral(const std::vector<std::u32string>& forms) {
  size_t count = 1;
  for (const std::u32string& here : forms) {
    count *= here.size();
    if (count > kMostSpellings) return std::nullopt;
  }
  std::vector<std::string> spellings;
  std::vector<size_t> at(forms.size(), 0);
  for (size_t n = 0; n < count; ++n) {
    std::u32string spelling;
    for (size_t i = 0; i < forms.size(); ++i) spelling.push_back(forms[i][at[i]]);
    spellings.push_back(Utf32ToUtf8(spelling));
    for (size_t i = forms.size(); i-- > 0;) {
      if (++at[i] < forms[i].size()) break;
      at[i] = 0;
    }
  }
  return ArrayLiteral(spellings);
}

// The walk by prefixes' arguments: each position's forms as one text, and
// the characters that follow them in code point order, alike.
std::pair<std::string, std::string> PrefixWalkArguments(const std::vector<std::u32string>& forms) {
  std::vector<std::string> here, after;
  for (const std::u32string& position : forms) {
    std::u32string next;
    for (const char32_t c : position) next.push_back(c + 1 == 0xD800 ? 0xE000 : c + 1);
    here.push_back(Utf32ToUtf8(position));
    after.push_back(Utf32ToUtf8(next));
  }
  return {ArrayLiteral(here), ArrayLiteral(after)};
}

// The spellings that bound all others in a language's order: one taking
// each position's first form throughout, one its second, and so on.
std::string ExtremesLiteral(const std::vector<std::u32string>& forms) {
  size_t widest = 0;
  for (const std::u32string& position : forms) widest = std::max(widest, position.size());
  std::vector<std::string> extremes;
  for (size_t j = 0; j < widest; ++j) {
    std::u32string spelling;
    for (const std::u32string& position : forms) {
      spelling.push_back(position[std::min(j, position.size() - 1)]);
    }
    extremes.push_back(Utf32ToUtf8(spelling));
  }
  return ArrayLiteral(extremes);
}

// Columns of a record's identity in a select list: its table where the
// table spans several, then its key columns or its row version.
size_t IdentityWidth(const Table& table) {
  return (table.spans_tables ? 1 : 0) + (table.identity.empty() ? 1 : table.identity.size());
}

// The condition that the row has the identity in the parameters from
// $first_param on.
std::string IdentityMatch(const Table& table, size_t first_param) {
  std::string match;
  size_t param = first_param;
  if (table.spans_tables) match = "tableoid = $" + std::to_string(param++) + "::oid AND ";
  if (table.identity.empty()) return match + "ctid = $" + std::to_string(param) + "::tid";
  for (size_t i = 0; i < table.identity.size(); ++i) {
    // An untyped parameter takes the column's type: the comparison is the
    // index's own.
    match += (i == 0 ? "" : " AND ") + QuoteSqlName(table.columns[table.identity[i]].name) +
             " = $" + std::to_string(param++);
  }
  return match;
}

// The order of records of equal keys: their row versions, and, where row
// versions repeat across the tables a table spans, their tables.
std::string RowOrder(const Table& table, const std::string& row_version,
                     const std::string& table_oid) {
  return row_version + (table.spans_tables ? ", " + table_oid : "");
}

}  // namespace

std::string SelectList(const Table& table, const std::vector<size_t>& read) {
  // The identity columns in their own text forms, which the server reads
  // back as the same values when they come back as parameters.
  std::string list = table.spans_tables ? "tableoid" : "";
  for (const size_t column : table.identity) {
    list += (list.empty() ? "" : ", ") + QuoteSqlName(table.columns[column].name);
  }
  if (table.identity.empty()) list += list.empty() ? "ctid" : ", ctid";
  for (const size_t column : read) {
    list += ", " + SelectItem(QuoteSqlName(table.columns[column].name), table.columns[column].type);
  }
  return list;
}

std::string RecordMatch(const Table& table, const std::vector<size_t>& read, size_t first_param) {
  std::string match = IdentityMatch(table, first_param);
  size_t param = first_param + IdentityWidth(table);
  // Each column read compared in the text form it was read in, through the
  // type's output (format's %s), read as SelectItem reads it: any type
  // compares. format gives NULL as '', so NULL is kept apart. Letter
  // for letter, whatever collation the column compares in.
  for (const size_t column : read) {
    const std::string item =
        "(" + SelectItem(QuoteSqlName(table.columns[column].name), table.columns[column].type) +
        ")";
    match += " AND (CASE WHEN " + item + " IS NULL THEN NULL ELSE pg_catalog.format('%s', " + item +
             ") END)" + kLetterForLetter + " IS NOT DISTINCT FROM $" + std::to_string(param++) +
             "::text";
  }
  return match;
}

std::string MarkSql(const Table& table, const std::vector<size_t>& read,
                    const std::vector<size_t>& set) {
  std::string sql = "UPDATE " + table.qualified + " SET ";
  for (size_t i = 0; i < set.size(); ++i) {
    sql += (i == 0 ? "" : ", ") + QuoteSqlName(table.columns[set[i]].name) + " = $" +
           std::to_string(i + 1);
  }
  return sql + " WHERE " + RecordMatch(table, read, set.size() + 1) + " RETURNING " +
         SelectList(table, read);
}

std::string ExactSeekSql(const Table& table, const std::string& select_list, const IndexKey& key) {
  std::string sql = "SELECT " + select_list + " FROM " + table.qualified + " WHERE ";
  const std::string row_order = RowOrder(table, "ctid", "tableoid");
  if (key.upper_of_column) {
    // Every spelling has the same key here: the one spelt as sought first,
    // then the first in the index's order.
    const std::string column = QuoteSqlName(table.columns[*key.column].name);
    return sql + key.expression + key.collation + " = upper($1::text) ORDER BY (" + column +
           "::text" + kLetterForLetter + " = $1::text) DESC, " + row_order + " LIMIT 1";
  }
  // Compared in the index's own collation, so that the index serves. Records
  // of equal keys follow one another in the order of their row versions in
  // the index; where the key's type or collation is blind to letter case,
  // the record spelt as sought comes first, as the desktop engine found it.
  sql += key.expression + key.collation + " = $1";
  if (IsTextKind(key.kind)) {
    return sql + " ORDER BY (" + key.expression + "::text" + kLetterForLetter +
           " = $1::text) DESC, " + row_order + " LIMIT 1";
  }
  return sql + (key.unique && !table.spans_tables ? "" : " ORDER BY " + row_order) + " LIMIT 1";
}

std::string UpperSpellingsSeekSql(const Table& table, const std::string& select_list,
                                  const IndexKey& key) {
  const std::string column = QuoteSqlName(table.columns[*key.column].name);
  return "SELECT " + select_list + " FROM " + table.qualified + " WHERE " + key.expression +
         key.collation + " = ANY (ARRAY(SELECT pg_catalog.upper(s" + key.collation +
         ") FROM pg_catalog.unnest($2::text[]) AS s)) ORDER BY (" + column + "::text" +
         kLetterForLetter + " = $1::text) DESC, " + RowOrder(table, "ctid", "tableoid") +
         " LIMIT 1";
}

std::string SpellingsSeekSql(const Table& table, const std::vector<size_t>& read,
                             const IndexKey& key) {
  std::string items, names = table.spans_tables ? ", banslip_table" : "";
  for (size_t i = 0; i < table.identity.size(); ++i) {
    items +=
        ", " + QuoteSqlName(table.columns[table.identity[i]].name) + " AS i" + std::to_string(i);
    names += ", i" + std::to_string(i);
  }
  if (table.identity.empty()) names += ", banslip_ctid";
  for (size_t i = 0; i < read.size(); ++i) {
    const Column& column = table.columns[read[i]];
    items +=
        ", " + SelectItem(QuoteSqlName(column.name), column.type) + " AS c" + std::to_string(i);
    names += ", c" + std::to_string(i);
  }
  // Materialised, so that the server looks the spellings up in the index and
  // sorts the few records found, instead of walking the index in order until
  // one turns up.
  return "WITH m AS MATERIALIZED (SELECT tableoid AS banslip_table, ctid AS banslip_ctid, " +
         key.expression + " AS banslip_key" + items + " FROM " + table.qualified + " WHERE " +
         key.expression + key.collation + " = ANY ($1)) SELECT " + names.substr(2) +
         " FROM m ORDER BY banslip_key" + key.collation + (key.descending ? " DESC" : "") + ", " +
         RowOrder(table, "banslip_ctid", "banslip_table") + " LIMIT 1";
}

std::string PrefixWalkSql(const Table& table, const IndexKey& key) {
  const std::string compared = key.expression + key.collation;
  const std::string as_key = ")::" + key.type_name;
  const std::string form = "pg_catalog.substr(($1::text[])[w.depth + 1], f.at, 1)";
  const std::string after = "pg_catalog.substr(($2::text[])[w.depth + 1], f.at, 1)";
  // Each step lengthens the prefixes that some key begins with by each form
  // of the next position, and keeps those that some key begins with in turn:
  // one look-up in the index each, among keys from the prefix up to its
  // successor. So the walk reads only where the spellings can be.
  return "WITH RECURSIVE walk(prefix, depth) AS (SELECT ''::text, 0 UNION ALL "
         "SELECT w.prefix || " +
         form +
         ", w.depth + 1 FROM walk w "
         "CROSS JOIN LATERAL pg_catalog.generate_series(1, "
         "pg_catalog.char_length(($1::text[])[w.depth + 1])) AS f(at) "
         // The first key in the prefix's range, in index order: an index scan
         // that stops at it, also across partitions (where EXISTS may read
         // the whole range).
         "WHERE w.depth < pg_catalog.cardinality($1::text[]) AND (SELECT 1 FROM " +
         table.qualified + " WHERE " + compared + " >= (w.prefix || " + form + as_key + " AND " +
         compared + " < (w.prefix || " + after + as_key + " ORDER BY " + compared +
         " LIMIT 1) IS NOT NULL) SELECT " + key.expression + "::text FROM " + table.qualified +
         " WHERE " + compared + " = ANY (ARRAY(SELECT prefix" + "::" + key.type_name +
         " FROM walk WHERE depth = pg_catalog.cardinality($1::text[]))) " + "ORDER BY " + compared +
         (key.descending ? " DESC" : "") + " LIMIT 1";
}

std::string RangeWalkSql(const Table& table, const IndexKey& key, bool from_last) {
  const std::string compared = key.expression + key.collation;
  const std::string bound = "(SELECT pg_catalog.%s(s::" + key.type_name + key.collation +
                            ") FROM pg_catalog.unnest($1::text[]) AS s)";
  const auto extreme = [&](const char* which) {
    std::string sql = bound;
    sql.replace(sql.find("%s"), 2, which);
    return sql;
  };
  std::string sql = "SELECT " + key.expression + "::text FROM " + table.qualified + " WHERE " +
                    compared + " >= " + extreme("min") + " AND " + compared +
                    " <= " + extreme("max");
  if (from_last) {
    sql += " AND " + compared + (key.descending ? " < " : " > ") + "$2::" + key.type_name;
  }
  return sql + " ORDER BY " + compared + (key.descending ? " DESC" : "") + " LIMIT " +
         std::to_string(kWalkBatch);
}

PgCursor::PgCursor(std::shared_ptr<Session> session, Table table,
                   const std::vector<std::string>& fields, bool read_only)
    : SqlCursor(table.name, NamesOf(table.columns), fields, read_only, session->editor),
      session_(std::move(session)),
      table_(std::move(table)) {
  const std::vector<Result> answers = connection().Exchange(
      {Step::Run("SELECT " + SelectList() + " FROM " + table_.qualified + " LIMIT 1")});
  if (!answers[0].Ok()) {
    throw connection().FailureOf(answers[0], "ler a tabela '" + table_.name + "'");
  }
  TakeRow(answers[0]);
}

PgCursor::~PgCursor() {
  Close();
}

void PgCursor::CheckOpen() const {
  if (!session_->connection->IsOpen() || !session_->writer->IsOpen()) {
    throw connection().Lost("ler a tabela '" + table_.name + "'", "a conexão já foi fechada");
  }
}

std::vector<Step> PgCursor::StepsFor(Connection& on, PreparedSlot& slot, const std::string& sql,
                                     std::vector<std::optional<std::string>> params) {
  std::vector<Step> steps;
  if (slot.name.empty() || slot.sql != sql) {
    slot.name = on.NewStatementName();
    slot.sql = sql;
    steps.push_back(Step::Prepare(slot.name, sql));
  }
  steps.push_back(Step::RunPrepared(slot.name, std::move(params)));
  return steps;
}

Result PgCursor::AnswerOf(Connection& on, PreparedSlot& slot, std::vector<Result> answers) {
  if (answers.size() > 1 && !answers.front().Ok()) {
    const Failure failure = on.FailureOf(answers.front(), "ler a tabela '" + table_.name + "'");
    slot = PreparedSlot{};
    throw failure;
  }
  // The statement's answer, not the preparation's.
  return std::move(answers.back());
}

Result PgCursor::Run(PreparedSlot& slot, const std::string& sql,
                     std::vector<std::optional<std::string>> params) {
  Connection& on = connection();
  return AnswerOf(on, slot, on.Exchange(StepsFor(on, slot, sql, std::move(params))));
}

bool PgCursor::TakeRow(const Result& result) {
  current_.reset();
  row_.clear();
  if (result.Rows() == 0) return false;
  const int width = static_cast<int>(IdentityWidth(table_));
  current_.emplace();
  for (int column = 0; column < width; ++column) current_->push_back(result.TextAt(0, column));
  for (int column = width; column < result.Columns(); ++column) {
    row_.push_back(result.IsNullAt(0, column) ? std::nullopt
                                              : std::optional(result.TextAt(0, column)));
  }
  return true;
}

std::optional<size_t> PgCursor::OpenIndex(const std::string& index_name) {
  index_ = FindIndex(connection(), table_, index_name);
  exact_ = spellings_ = walk_first_ = walk_next_ = PreparedSlot{};
  moved_ = true;
  return index_->column;
}

void PgCursor::ReadAgain() {
  const std::vector<Result> answers = connection().Exchange({Step::Run(
      "SELECT " + SelectList() + " FROM " + table_.qualified + " WHERE " + IdentityMatch(table_, 1),
      Params(*current_))});
  if (!answers[0].Ok()) {
    throw connection().FailureOf(answers[0], "ler a tabela '" + table_.name + "'");
  }
  TakeRow(answers[0]);
}

bool PgCursor::SeekSpelling(const std::string& spelling) {
  const Result answer = Run(exact_, ExactSeekSql(table_, SelectList(), *index_), {spelling});
  if (!answer.Ok()) {
    // A key that the key's type cannot hold (a text sought in a number
    // column) finds nothing, as it would in the index.
    if (answer.SqlState().rfind("22", 0) == 0) return false;
    throw connection().FailureOf(answer, "procurar na tabela '" + table_.name + "'");
  }
  return TakeRow(answer);
}

std::string PgCursor::TextEncoding() const {
  const std::string encoding = connection().ServerEncoding();
  return encoding == "SQL_ASCII" && connection().ReadsCodePage() ? "LATIN1" : encoding;
}

bool PgCursor::SeekUpperSpellings(const std::string& given) {
  // The database's upper() leaves the letters beyond ASCII as they are: the
  // key is sought as the upper() of each spelling those letters may have,
  // the ASCII ones as given (upper() takes care of them).
  std::vector<std::u32string> forms;
  bool other = false;
  for (const char32_t c : Utf8ToUtf32(given)) {
    if (c < 0x80) {
      forms.push_back(std::u32string(1, c));
      continue;
    }
    const std::vector<std::u32string> here =
        Forms(Utf8ToUtf32(ToUpper(Utf32ToUtf8(std::u32string(1, c)))), TextEncoding());
    if (here.size() != 1) return false;
    other = other || here.front().size() > 1;
    forms.push_back(here.front());
  }
  if (!other) return false;
  const std::optional<std::string> spellings = SpellingsLiteral(forms);
  if (!spellings) return false;
  const Result answer =
      Run(spellings_, UpperSpellingsSeekSql(table_, SelectList(), *index_), {given, *spellings});
  if (!answer.Ok()) {
    if (answer.SqlState().rfind("22", 0) == 0) return false;
    throw connection().FailureOf(answer, "procurar na tabela '" + table_.name + "'");
  }
  return TakeRow(answer);
}

std::optional<std::string> PgCursor::WalkPrefixes(const std::vector<std::u32string>& forms) {
  const auto [here, after] = PrefixWalkArguments(forms);
  const Result answer = Run(walk_first_, PrefixWalkSql(table_, *index_), {here, after});
  if (!answer.Ok()) {
    throw connection().FailureOf(answer, "procurar na tabela '" + table_.name + "'");
  }
  if (answer.Rows() == 0) return std::nullopt;
  return answer.TextAt(0, 0);
}

std::optional<std::string> PgCursor::WalkRange(const std::vector<std::u32string>& forms,
                                               const std::u32string& upper) {
  const std::string extremes = ExtremesLiteral(forms);
  std::optional<std::string> last;
  for (;;) {
    const Result answer =
        last ? Run(walk_next_, RangeWalkSql(table_, *index_, true), {extremes, *last})
             : Run(walk_first_, RangeWalkSql(table_, *index_, false), {extremes});
    if (!answer.Ok()) {
      throw connection().FailureOf(answer, "procurar na tabela '" + table_.name + "'");
    }
    for (int row = 0; row < answer.Rows(); ++row) {
      std::string stored = answer.TextAt(row, 0);
      if (Utf8ToUtf32(ToUpper(stored)) == upper) return stored;
      last = std::move(stored);
    }
    if (answer.Rows() < kWalkBatch) return std::nullopt;
  }
}

void PgCursor::ForgetRecord() {
  current_.reset();
  row_.clear();
  moved_ = true;
}

bool PgCursor::SeekKey(const Value& key) {
  const std::string given = *ParamText(key);
  if (!Find(key, given)) return false;
  // The row whose mark is still on its way is read again once the mark is
  // done, as the mark left it: its next mark must find it by the identity
  // and values it has then (a row version changes with every write).
  if (!mark_ || *current_ != mark_identity_) return true;
  SettleMark();
  ForgetRecord();
  return Find(key, given);
}

bool PgCursor::Find(const Value& key, const std::string& given) {
  if (SeekSpelling(given)) return true;
  if (!std::holds_alternative<std::string>(key)) return false;
  if (index_->upper_of_column && !index_->upper_folds_all) return SeekUpperSpellings(given);
  if (!IsTextKind(index_->kind) || index_->upper_of_column) return false;
  // The key in other letters: every spelling at once, through the index.
  // A key of digits alone has no other spelling: nothing more to ask.
  const std::u32string upper = Utf8ToUtf32(ToUpper(given));
  if (Utf32ToUtf8(upper) == given && std::none_of(upper.begin(), upper.end(), [](char32_t c) {
        return LowerForms().count(c) != 0;
      })) {
    return false;
  }
  // Where spellings are equal keys, the exact seek found any there is.
  if (index_->case_blind) return false;
  const std::vector<std::u32string> forms = Forms(upper, TextEncoding());
  if (forms.empty()) return false;
  if (const std::optional<std::string> spellings = SpellingsLiteral(forms)) {
    const std::string sql = SpellingsSeekSql(table_, read(), *index_);
    const Result answer = Run(spellings_, sql, {*spellings});
    if (!answer.Ok()) {
      throw connection().FailureOf(answer, "procurar na tabela '" + table_.name + "'");
    }
    return TakeRow(answer);
  }
  // Too many spellings to ask for at once: the index is walked where they
  // can be, a few round trips whatever the key's length and the table's size.
  const std::optional<std::string> stored =
      index_->code_point_order ? WalkPrefixes(forms) : WalkRange(forms, upper);
  return stored && SeekSpelling(*stored);
}

Value PgCursor::StoredValue(size_t column, size_t at) const {
  if (!row_[at]) return Null{};
  return ReadValue(table_.columns[column].kind, *row_[at], table_.columns[column].name,
                   table_.name);
}

void PgCursor::CheckEngineWritable(const std::vector<size_t>& fields) {
  // One round trip on the connection the marks go through: a server in
  // recovery or a read-only session refuses every write, and the role needs
  // the right to update each column the marks go into.
  std::string sql = "SELECT pg_is_in_recovery() OR current_setting('transaction_read_only') = 'on'";
  std::vector<std::optional<std::string>> params = {table_.oid};
  std::vector<std::string> columns;
  for (const size_t column : fields) {
    columns.push_back(table_.columns[column].name);
    params.push_back(columns.back());
    sql += ", has_column_privilege($1::oid, $" + std::to_string(params.size()) + ", 'UPDATE')";
  }
  const std::string what = "consultar se a tabela '" + table_.name + "' pode ser gravada";
  std::vector<Result> answers = writer().Exchange({Step::Run(sql, std::move(params))});
  if (answers.empty() || !answers.front().Ok() || answers.front().Rows() != 1) {
    if (!answers.empty() && !answers.front().Ok()) {
      throw writer().FailureOf(answers.front(), what);
    }
    throw writer().Lost(what, "nenhuma resposta");
  }
  const Result& answer = answers.front();
  if (answer.TextAt(0, 0) == "t") {
    Failure refused = ReadOnlyFailure("O banco de dados '" + writer().file() + "'");
    refused.description +=
        " O servidor está em recuperação ou a sessão é somente leitura "
        "(default_transaction_read_only): aponte o arquivo de conexão para o servidor principal "
        "ou use um usuário que possa gravar.";
    throw refused;
  }
  std::string denied;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (answer.TextAt(0, static_cast<int>(i) + 1) == "t") continue;
    denied += (denied.empty() ? "'" : ", '") + columns[i] + "'";
  }
  if (!denied.empty()) {
    Failure refused = ReadOnlyFailure("A tabela '" + table_.name + "'");
    refused.description += " O usuário do arquivo de conexão não tem direito de alterar " + denied +
                           ": peça ao administrador do banco GRANT UPDATE nessas colunas.";
    throw refused;
  }
}

void PgCursor::SendWrite(const std::map<size_t, Value>& held) {
  // Nothing went to the server at Edit: this one round trip takes the row's
  // lock, checks the record and writes it. The row is found by its identity,
  // still holding the key and every field as they were read: the UPDATE waits for its lock (at most
  // the lock wait), and a record another user changed, deleted or replaced matches no row, so
  // nothing is written to it.
  std::vector<size_t> set;
  std::vector<std::optional<std::string>> params;
  for (const auto& [column, value] : held) {
    set.push_back(column);
    params.push_back(ParamText(value));
  }
  for (const std::string& text : *current_) params.emplace_back(text);
  params.insert(params.end(), row_.begin(), row_.end());
  // One bill, one transaction, one round trip: a statement sent on its own
  // is committed (or, failing, rolled back) by the server when it ends.
  // With nothing to write, the record is only checked, under its lock.
  const bool checks_only = set.empty();
  PreparedSlot& slot = checks_only ? check_ : update_;
  const std::string sql = checks_only ? "SELECT 1 FROM " + table_.qualified + " WHERE " +
                                            RecordMatch(table_, read(), 1) + " FOR UPDATE"
                                      : MarkSql(table_, read(), set);
  writer().Send(StepsFor(writer(), slot, sql, std::move(params)));
  mark_ = checks_only;
  mark_identity_ = *current_;
  moved_ = false;
}

void PgCursor::AwaitWrite() {
  if (settled_failure_) throw *std::exchange(settled_failure_, std::nullopt);
  ReadMarkAnswer();
}

void PgCursor::SettleMark() {
  try {
    ReadMarkAnswer();
  } catch (const Failure& failure) {
    settled_failure_ = failure;
  }
}

void PgCursor::ReadMarkAnswer() {
  if (!mark_) return;
  const bool checks_only = *std::exchange(mark_, std::nullopt);
  const std::string what = "atualizar a tabela '" + table_.name + "'";
  PreparedSlot& slot = checks_only ? check_ : update_;
  std::vector<Result> answers = writer().Collect();
  if (answers.empty()) throw writer().Lost(what, "a conexão já foi fechada");
  const Result answer = AnswerOf(writer(), slot, std::move(answers));
  if (!answer.Ok()) throw writer().FailureOf(answer, what);
  // The record as written is the current one, unless the cursor has gone on.
  if (answer.Rows() == 0) {
    if (!moved_) {
      current_.reset();
      row_.clear();
    }
    throw RecordChangedFailure(table_.name);
  }
  if (!checks_only && !moved_) TakeRow(answer);
}

void PgCursor::Release() {
  // A mark already sent is carried out by the server whatever happens here;
  // its answer is read so that the connection can serve again.
  SettleMark();
  settled_failure_.reset();
  current_.reset();
  row_.clear();
}

}  // namespace banslip::pg
