/*
 * Reads PostgreSQL's system catalogs to describe a table and one of its indexes. FindTable turns a
 * name into a Table with its columns and the columns that identify a row; FindIndex needs that
 * Table, so it comes second, and works out how the index's first key is written, typed and
 * ordered. Both send their queries through Rows, which throws when the server refuses one. Nothing
 * is kept between calls, and columns are passed on as positions in Table::columns, not as the
 * server's column numbers.
 */
#include "postgres/pg_schema.h"

#include <cstdlib>

#include "sql/sql_names.h"
#include "values/text.h"

namespace banslip::pg {
namespace {

// Runs one catalog query; its rows as text (NULL as empty).
std::vector<std::vector<std::string>> Rows(Connection& connection, const std::string& sql,
                                           std::vector<std::optional<std::string>> params,
                                           const std::string& what) {
  // One step is sent, so the first answer is the only one read. The queries here cast booleans to
  // text, which makes them arrive as "true" or "false"; the comparisons further down rely on that
  // spelling.
  const std::vector<Result> answers = connection.Exchange({Step::Run(sql, std::move(params))});
  const Result& answer = answers.front();
  if (!answer.Ok()) throw connection.FailureOf(answer, what);
  std::vector<std::vector<std::string>> rows(static_cast<size_t>(answer.Rows()));
  for (int row = 0; row < answer.Rows(); ++row) {
    for (int column = 0; column < answer.Columns(); ++column) {
      rows[static_cast<size_t>(row)].push_back(answer.TextAt(row, column));
    }
  }
  return rows;
}

// Strips one pair of double quotes, undoubling the quotes inside.
std::string Unquoted(std::string_view name) {
  // A name without surrounding quotes is returned as it is, including a lone quote character,
  // which is too short to be a pair.
  if (name.size() < 2 || name.front() != '"' || name.back() != '"') return std::string(name);
  std::string plain;
  for (size_t i = 1; i + 1 < name.size(); ++i) {
    plain.push_back(name[i]);
    // Skips the second quote of a doubled pair: "a""b" in its outer quotes gives a"b.
    if (name[i] == '"') ++i;
  }
  return plain;
}

// The column inside "upper(column)" or "upper(column::text)", as the
// catalog writes an index's key expression.
std::optional<std::string> UpperOf(std::string_view expression) {
  constexpr std::string_view kOpen = "upper(";
  // An empty expression fails the prefix test first, so back() is not reached on an empty view.
  if (expression.substr(0, kOpen.size()) != kOpen || expression.back() != ')') {
    return std::nullopt;
  }
  std::string_view inside = expression.substr(kOpen.size(), expression.size() - kOpen.size() - 1);
  // Cuts only the last cast, and only when no quote follows it: name::text gives name, while a
  // quoted column "a::b" keeps its colons because its closing quote comes after them.
  const size_t cast = inside.rfind("::");
  if (cast != std::string_view::npos && inside.find('"', cast) == std::string_view::npos) {
    inside = inside.substr(0, cast);
  }
  // Parentheses left inside mean a nested call or a grouped expression, not a bare column, so the
  // index is not treated as one on upper(column).
  if (inside.empty() || inside.find_first_of("()") != std::string_view::npos) return std::nullopt;
  return Unquoted(inside);
}

}  // namespace

// Searches schema by schema in search path order and stops at the first schema that settles the
// name, then loads the columns and picks the row identity. Throws kNoSuchTable when the name is
// absent, ambiguous within a schema, or belongs to something other than a table.
Table FindTable(Connection& connection, const std::string& name) {
  const std::string what = "procurar a tabela '" + name + "'";
  // Tables of the search path, its first schema first.
  // Views and foreign tables too, so that one found where the table was
  // expected is named as what it is.
  const auto tables = Rows(connection,
                           "SELECT n.nspname, c.relname, c.oid::text, "
                           "(c.relkind = 'p' OR c.relhassubclass)::text, c.relkind::text "
                           "FROM pg_catalog.pg_class c "
                           "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                           "WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') "
                           "AND n.nspname = ANY (pg_catalog.current_schemas(false)) "
                           "ORDER BY pg_catalog.array_position("
                           "pg_catalog.current_schemas(false), n.nspname), c.relname",
                           {}, what);
  // An index into the whole list of tables, not into one schema's names.
  std::optional<size_t> found;
  for (size_t first = 0; first < tables.size() && !found;) {
    size_t end = first;
    std::vector<std::string> names;
    // Gathers one schema's names. This works because the query sorts by schema position, so the
    // rows of a schema are adjacent.
    while (end < tables.size() && tables[end][0] == tables[first][0]) {
      names.push_back(tables[end][1]);
      ++end;
    }
    if (const std::optional<size_t> pick = PickIgnoringCase(names, name)) {
      found = first + *pick;
    } else {
      // Two or more spellings and none exact: neither is guessed at.
      std::vector<std::string> alike;
      for (const std::string& candidate : names) {
        if (SameIgnoringCase(candidate, name)) alike.push_back("'" + candidate + "'");
      }
      // No pick with one candidate or none means the search goes on in the next schema. Two or
      // more end it here, even if a later schema has the exact spelling, since that table would be
      // hidden by these.
      if (alike.size() > 1) {
        std::string listed;
        for (size_t i = 0; i < alike.size(); ++i) {
          // Joins as a Portuguese list: three names come out as 'A', 'B' e 'C'.
          listed += (i == 0 ? "" : i + 1 == alike.size() ? " e " : ", ") + alike[i];
        }
        throw Failure{err::kNoSuchTable,
                      "Não foi possível escolher a tabela '" + name + "' no banco de dados '" +
                          connection.file() + "': existem " + listed + " no esquema '" +
                          tables[first][0] +
                          "', que só diferem nas letras maiúsculas e minúsculas, e nenhuma se "
                          "escreve exatamente assim. Renomeie ou remova as que não são do ERP."};
      }
    }
    first = end;
  }
  if (!found) {
    throw Failure{err::kNoSuchTable, "Não foi possível encontrar a tabela '" + name +
                                         "' no banco de dados '" + connection.file() + "'."};
  }
  // Checked after the name is settled, so a view in an earlier schema is reported rather than
  // passed over for a table in a later one.
  if (const std::string& kind = tables[*found][4]; kind != "r" && kind != "p") {
    const char* what = kind == "v"   ? "uma visão (view)"
                       : kind == "m" ? "uma visão materializada"
                                     : "uma tabela estrangeira";
    throw Failure{err::kNoSuchTable,
                  "Não foi possível usar a tabela '" + name + "' do banco de dados '" +
                      connection.file() + "': '" + tables[*found][1] + "' é " + what +
                      ", não uma tabela. O programa procura cada registro por um índice da "
                      "tabela e grava a marca de impressão na própria linha, o que só uma "
                      "tabela permite. Aponte o arquivo de conexão para o banco que tem a "
                      "tabela, ou crie a tabela com os seus índices."};
  }
  Table table;
  table.name = tables[*found][1];
  table.qualified = QuoteSqlName(tables[*found][0]) + "." + QuoteSqlName(table.name);
  table.oid = tables[*found][2];
  // True for a partitioned table or one marked as having children; a ctid or key value alone may
  // then repeat across the member tables.
  table.spans_tables = tables[*found][3] == "true";
  const auto columns = Rows(connection,
                            "SELECT a.attname, (CASE WHEN t.typtype = 'd' THEN t.typbasetype "
                            "ELSE a.atttypid END)::text, a.attnum::text "
                            "FROM pg_catalog.pg_attribute a "
                            "JOIN pg_catalog.pg_type t ON t.oid = a.atttypid "
                            "WHERE a.attrelid = $1::oid AND a.attnum > 0 AND NOT a.attisdropped "
                            "ORDER BY a.attnum",
                            {table.oid}, what);
  // Runs parallel to table.columns. Dropped columns leave gaps in the server's numbering, so a
  // number cannot be turned into a position by subtracting one.
  std::vector<long> column_numbers;
  for (const auto& column : columns) {
    column_numbers.push_back(std::strtol(column[2].c_str(), nullptr, 10));
    // Oids are unsigned 32-bit numbers, so the upper half would not fit a signed long where that
    // has 32 bits.
    const auto type = static_cast<Oid>(std::strtoul(column[1].c_str(), nullptr, 10));
    table.columns.push_back({column[0], type, KindOfType(type)});
  }
  // The primary key, else the unique index of the fewest columns, none of
  // them nullable, none an expression, covering every row (no predicate).
  // Its key columns only: those an INCLUDE clause adds tell nothing apart.
  const auto keys = Rows(connection,
                         "SELECT x.indnkeyatts::text, x.indkey::text "
                         "FROM pg_catalog.pg_index x "
                         "JOIN pg_catalog.pg_class i ON i.oid = x.indexrelid "
                         "WHERE x.indrelid = $1::oid AND x.indisunique AND x.indisvalid "
                         "AND x.indimmediate AND x.indexprs IS NULL AND x.indpred IS NULL "
                         "AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_attribute a "
                         " WHERE a.attrelid = x.indrelid "
                         " AND a.attnum = ANY ((x.indkey::pg_catalog.int2[])[0:x.indnkeyatts - 1]) "
                         " AND NOT a.attnotnull) "
                         "ORDER BY x.indisprimary DESC, x.indnkeyatts, i.relname LIMIT 1",
                         {table.oid}, what);
  if (!keys.empty()) {
    // The second field lists column numbers separated by blanks, and strtol moves through it one
    // number at a time. With columns numbered 1, 3 and 4, a key "3 1" of count 2 gives the
    // identity {1, 0}: index order, as positions. Stopping at count leaves out the INCLUDE columns
    // at the end.
    const long count = std::strtol(keys[0][0].c_str(), nullptr, 10);
    const char* at = keys[0][1].c_str();
    for (long i = 0; i < count; ++i) {
      char* end = nullptr;
      const long number = std::strtol(at, &end, 10);
      if (end == at) break;
      at = end;
      // attnum counts from 1 among the table's columns, dropped ones included.
      for (size_t c = 0; c < column_numbers.size(); ++c) {
        if (column_numbers[c] == number) table.identity.push_back(c);
      }
    }
    // All or nothing: part of a key could match several rows. An empty identity makes the row
    // version stand in for it.
    if (table.identity.size() != static_cast<size_t>(count)) table.identity.clear();
  }
  return table;
}

// Finds a valid index of the table by name with letter case ignored, and describes its first key
// only; further key columns are not looked at. Two more queries may follow, to learn how the
// server compares and upper-cases under the key's collation.
IndexKey FindIndex(Connection& connection, const Table& table, const std::string& name) {
  const std::string what = "procurar o índice '" + name + "'";
  // name, unique, first key's column number (0: an expression), the key as
  // SQL, its type and the type's name, descending, its collation as a
  // COLLATE clause.
  const auto indexes =
      Rows(connection,
           "SELECT i.relname, x.indisunique::text, x.indkey[0]::text, "
           "pg_catalog.pg_get_indexdef(x.indexrelid, 1, true), "
           "(SELECT a.atttypid::text FROM pg_catalog.pg_attribute a "
           " WHERE a.attrelid = x.indexrelid AND a.attnum = 1), "
           // char(n) as bpchar: "character" alone would be char(1).
           "(SELECT CASE WHEN a.atttypid = 'pg_catalog.bpchar'::pg_catalog.regtype "
           " THEN 'pg_catalog.bpchar' ELSE pg_catalog.format_type(a.atttypid, NULL) END "
           " FROM pg_catalog.pg_attribute a "
           " WHERE a.attrelid = x.indexrelid AND a.attnum = 1), "
           "((x.indoption[0] & 1) <> 0)::text, "
           "COALESCE((SELECT ' COLLATE ' || pg_catalog.quote_ident(cn.nspname) || '.' || "
           "  pg_catalog.quote_ident(co.collname) FROM pg_catalog.pg_collation co "
           "  JOIN pg_catalog.pg_namespace cn ON cn.oid = co.collnamespace "
           "  WHERE co.oid = x.indcollation[0]), '') "
           "FROM pg_catalog.pg_index x JOIN pg_catalog.pg_class i ON i.oid = x.indexrelid "
           "WHERE x.indrelid = $1::oid AND x.indisvalid ORDER BY i.relname",
           {table.oid}, what);
  std::vector<std::string> names;
  for (const auto& index : indexes) names.push_back(index[0]);
  const std::optional<size_t> found = PickIgnoringCase(names, name);
  if (!found) {
    throw Failure{err::kNoSuchIndex,
                  "'" + name + "' não é um índice da tabela '" + table.name + "'."};
  }
  const auto& row = indexes[*found];
  IndexKey key;
  key.index = row[0];
  key.unique = row[1] == "true";
  key.type_name = row[5];
  key.descending = row[6] == "true";
  key.collation = row[7];
  key.type = static_cast<Oid>(std::strtoul(row[4].c_str(), nullptr, 10));
  // Compares exactly, since both names come from the catalog in their stored spelling.
  const auto column_named = [&](const std::string& wanted) -> std::optional<size_t> {
    for (size_t i = 0; i < table.columns.size(); ++i) {
      if (table.columns[i].name == wanted) return i;
    }
    return std::nullopt;
  };
  // A nonzero number means a plain column. The server quotes its name where needed, hence Unquoted
  // here and QuoteSqlName when it goes back into SQL.
  if (row[2] != "0") {
    key.column = column_named(Unquoted(row[3]));
    if (!key.column) {
      throw Failure{err::kNoSuchIndex, "O índice '" + key.index + "' da tabela '" + table.name +
                                           "' não tem um campo como primeira chave."};
    }
    key.expression = QuoteSqlName(table.columns[*key.column].name);
    // Replaces the type read from the index with the table column's, in which a domain has already
    // been replaced by the type it is declared over.
    key.type = table.columns[*key.column].type;
  } else {
    // The parentheses keep the expression whole when something is put after it: a COLLATE clause
    // would otherwise bind to its last operand alone.
    key.expression = "(" + row[3] + ")";
    if (const std::optional<std::string> inside = UpperOf(row[3])) {
      key.column = column_named(*inside);
      // An expression that merely starts and ends like upper(...), such as upper(a || b), names no
      // column and stays an ordinary expression key.
      key.upper_of_column = key.column.has_value();
    }
  }
  key.kind = KindOfType(key.type);
  if (IsTextKind(key.kind) && !key.upper_of_column && !key.collation.empty() &&
      !key.type_name.empty()) {
    // Two comparisons in the key's own type and collation tell how a seek
    // in other letters must go: nothing more where spellings are equal keys,
    // and a walk by prefixes only where the order is by code point ("B"
    // before "a"); a language's order keeps the spellings of a key together.
    const std::string a = "'a'::" + key.type_name + key.collation;
    const auto how = Rows(connection,
                          "SELECT (" + a + " = 'A'::" + key.type_name + key.collation +
                              ")::text, ('B'::" + key.type_name + key.collation + " < " + a +
                              ")::text",
                          {}, what);
    // In code point order 'B' (66) sorts before 'a' (97), so the second answer is true; a
    // language's order puts a before B and gives false. Without a row both flags end up false.
    key.case_blind = !how.empty() && how[0][0] == "true";
    key.code_point_order = !how.empty() && how[0][1] == "true";
  }
  if (key.upper_of_column) {
    // Tests upper() under the index's own collation, on letters beyond ASCII. Where it changes
    // only ASCII letters the result is 'AçãO', which differs from 'AÇÃO', and the flag is false.
    const auto folds = Rows(connection,
                            "SELECT (pg_catalog.upper('ação'" + key.collation +
                                ") = 'AÇÃO')::text",
                            {}, what);
    key.upper_folds_all = !folds.empty() && folds[0][0] == "true";
  }
  return key;
}

}  // namespace banslip::pg
