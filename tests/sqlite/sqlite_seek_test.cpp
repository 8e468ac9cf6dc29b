// Seeks through host indexes declared as real sites declare them: BINARY,
// NOCASE or RTRIM on the index or on the column, ascending or descending,
// unique or not, on text and on whole-number keys. Every seek must go through
// the index the program names, and find the record that reading the whole
// table would find.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <random>

#include "sql/sql_names.h"
#include "sqlite/sqlite_database.h"
#include "sqlite/sqlite_folded_seek.h"
#include "tests/reliability/reliability.h"

namespace banslip {
namespace {

using reliability::Installation;
using testing::HostDatabase;
using testing::TempFolder;

using Declaration = demo::NamedHostKeys;

const std::vector<Declaration>& Declarations() {
  return demo::KeyDeclarations();
}

std::string QueryPlan(testing::SqlConnection& sql, const std::string& statement) {
  std::string plan;
  for (const auto& row : sql.Query("EXPLAIN QUERY PLAN " + statement)) {
    plan += std::get<std::string>(row.back()) + "\n";
  }
  return plan;
}

TEST(SqliteSeekTest, EveryStatementOfASeekSearchesTheNamedIndex) {
  TempFolder folder;
  int n = 0;
  for (const Declaration& declaration : Declarations()) {
    SCOPED_TRACE(declaration.name);
    HostDatabase host(folder.File("base" + std::to_string(++n) + ".db"), "", declaration.keys);
    sqlite::Connection& connection = host.sql().connection();
    for (const auto& [table_name, index] :
         {std::pair{"TABELA_CADERNO", "ID_DUPLIC"}, std::pair{"TABELA_CLI", "ID_CLI"}}) {
      const sqlite::TableShape table = sqlite::FindTable(connection, table_name);
      const sqlite::IndexKey key = sqlite::FindIndex(connection, table, index);
      std::string select_list = table.rowid;
      for (const auto& column : table.columns) select_list += ", " + column.name;
      // What a seek runs: the exact key, then, for a text key stored in other
      // letters, the walk's look-ups, or the index's text keys in order.
      std::vector<std::string> statements = {sqlite::SeekSql(select_list, table, key)};
      if (sqlite::KeyOrderOf(connection, table, key) == sqlite::KeyOrder::kOpaque) {
        statements.push_back(sqlite::TextKeysSql(table, key));
      } else {
        statements.push_back(sqlite::FoldedProbeSql(table, key, false));
        statements.push_back(sqlite::FoldedProbeSql(table, key, true));
        statements.push_back(sqlite::FoldedRecordSql(table, key));
      }
      for (const std::string& statement : statements) {
        SCOPED_TRACE(statement);
        const std::string plan = QueryPlan(host.sql(), statement);
        EXPECT_NE(plan.find("SEARCH"), std::string::npos) << plan;
        EXPECT_NE(plan.find("INDEX " + std::string(index) + " ("), std::string::npos) << plan;
        EXPECT_EQ(plan.find("SCAN"), std::string::npos) << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
      }
    }
    // The text key walks the index wherever SQLite's own collations order it.
    const sqlite::TableShape bills = sqlite::FindTable(connection, "TABELA_CADERNO");
    EXPECT_NE(
        sqlite::KeyOrderOf(connection, bills, sqlite::FindIndex(connection, bills, "ID_DUPLIC")),
        sqlite::KeyOrder::kOpaque);
  }
}

// Random keys over letters whose spellings the collations treat differently
// (A-Z, which NOCASE folds, and ç, ı, ſ, ǅ, which it does not), blanks
// (which RTRIM drops at the end) and a byte that is no UTF-8, sought through
// every kind of index: each seek must find the record that reading the whole
// table finds, the exact spelling first.
TEST(SqliteSeekTest, SeeksFindWhatReadingTheTableFinds) {
  TempFolder folder;
  HostDatabase host(folder.File("chaves.db"), "");
  host.sql().Execute(
      "CREATE TABLE Chaves (Chave TEXT, Sem TEXT COLLATE NOCASE, Apar TEXT COLLATE RTRIM,"
      " Num INTEGER, N INTEGER);"
      "CREATE INDEX Bin ON Chaves (Chave);"
      "CREATE INDEX BinDesc ON Chaves (Chave DESC);"
      "CREATE INDEX NoCase ON Chaves (Chave COLLATE NOCASE);"
      "CREATE INDEX NoCaseDesc ON Chaves (Chave COLLATE NOCASE DESC);"
      "CREATE INDEX ColNoCase ON Chaves (Sem);"
      "CREATE INDEX ColNoCaseBin ON Chaves (Sem COLLATE BINARY);"
      "CREATE INDEX ColNoCaseDesc ON Chaves (Sem DESC);"
      "CREATE INDEX Rtrim ON Chaves (Chave COLLATE RTRIM);"
      "CREATE INDEX ColRtrimDesc ON Chaves (Apar DESC);"
      "CREATE INDEX Numerico ON Chaves (Num COLLATE NOCASE);");
  const std::vector<std::string> alphabet = {"a",
                                             "A",
                                             "b",
                                             "B",
                                             "i",
                                             "I",
                                             "\u0131" /* ı */,
                                             "s",
                                             "S",
                                             "\u017F" /* ſ */,
                                             "\u00E7" /* ç */,
                                             "\u00C7" /* Ç */,
                                             "\u01C4" /* Ǆ */,
                                             "\u01C5" /* ǅ */,
                                             "\u01C6" /* ǆ */,
                                             " ",
                                             "1",
                                             "\xFF",
                                             "\xEF\xBF\xBD" /* U+FFFD itself */,
                                             "z"};
  std::mt19937 random(347);
  const auto word = [&](int longest) {
    std::string text;
    const int length = static_cast<int>(random() % static_cast<unsigned>(longest + 1));
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    return text;
  };
  std::vector<std::string> stored;
  for (int i = 0; i < 400; ++i) stored.push_back(word(4));
  for (const char* more : {"12", "1", "", " ", "a ", "A  ", "ab", "aB", "Ab", "AB"}) {
    stored.push_back(more);
  }
  int64_t n = 0;
  host.sql().Execute("BEGIN");
  for (const std::string& key : stored) {
    host.sql().Execute("INSERT INTO Chaves VALUES (?1, ?1, ?1, ?1, ?2)", {key, ++n});
  }
  host.sql().Execute("INSERT INTO Chaves VALUES (x'4142', x'4142', x'4142', x'4142', 999)");
  host.sql().Execute("INSERT INTO Chaves VALUES (NULL, NULL, NULL, NULL, 998)");
  host.sql().Execute("COMMIT");
  ASSERT_EQ(sqlite::RegisterUpperFunction(host.sql().handle()), SQLITE_OK);

  std::vector<std::string> sought;
  for (int i = 0; i < 250; ++i) sought.push_back(word(4));
  for (size_t i = 0; i < stored.size(); i += 3) {
    sought.push_back(stored[i]);
    sought.push_back(ToUpper(stored[i]));
  }

  sqlite::Connection& connection = host.sql().connection();
  const sqlite::TableShape table = sqlite::FindTable(connection, "Chaves");
  SqliteEngine engine{2000};
  auto db = engine.OpenDatabase(host.path(), "");
  auto cursor = db->OpenTable("Chaves", true, {"N"});
  for (const char* index : {"Bin", "BinDesc", "NoCase", "NoCaseDesc", "ColNoCase", "ColNoCaseBin",
                            "ColNoCaseDesc", "Rtrim", "ColRtrimDesc", "Numerico"}) {
    const sqlite::IndexKey key = sqlite::FindIndex(connection, table, index);
    const std::string column = QuoteSqlName(key.column);
    const std::string order = " ORDER BY " + column + " COLLATE " + key.collation +
                              (key.descending ? " DESC" : "") + ", rowid LIMIT 1";
    cursor->SetIndex(index);
    int found = 0;
    for (const std::string& key_text : sought) {
      SCOPED_TRACE(std::string(index) + " / '" + key_text + "'");
      const auto exact = host.sql().Query(
          "SELECT N FROM Chaves WHERE " + column + " COLLATE BINARY = ?1" + order, {key_text});
      const auto any_case =
          host.sql().Query("SELECT N FROM Chaves WHERE banslip_upper(" + column + ") = ?1" + order,
                           {ToUpper(key_text)});
      const auto& expected = exact.empty() ? any_case : exact;
      cursor->Seek(key_text);
      if (expected.empty()) {
        EXPECT_TRUE(cursor->NoMatch());
      } else {
        ASSERT_FALSE(cursor->NoMatch());
        EXPECT_EQ(cursor->Field("N"), expected[0].back());
        ++found;
      }
    }
    EXPECT_GT(found, 100) << index;  // the cases exercise the walk, not only misses
  }
}

// A key the host stores in small letters is found in capitals whatever its
// length: the walk neither recurses nor copies per character.
TEST(SqliteSeekTest, LongKeysInOtherLettersAreFound) {
  TempFolder folder;
  std::string lower, upper;
  for (int i = 0; i < 50000; ++i) {
    lower += i % 2 == 0 ? "a\u00E7\u00E3o" : "s\u0131 ";
    upper += i % 2 == 0 ? "A\u00C7\u00C3O" : "SI ";
  }
  int n = 0;
  for (const Declaration& declaration : Declarations()) {
    SCOPED_TRACE(declaration.name);
    HostDatabase host(folder.File("longa" + std::to_string(++n) + ".db"), "", declaration.keys);
    host.AddBill({.id = lower, .duplicata = "longa"});
    host.AddBill({.id = lower + "x", .duplicata = "mais longa"});
    host.AddBill({.id = "b", .duplicata = "curta"});
    SqliteEngine engine{2000};
    auto db = engine.OpenDatabase(host.path(), "");
    auto bills = db->OpenTable("TABELA_CADERNO", false, {"Duplicata"});
    bills->SetIndex("ID_DUPLIC");
    const auto started = std::chrono::steady_clock::now();
    bills->Seek(upper);
    ASSERT_FALSE(bills->NoMatch());
    EXPECT_EQ(bills->Field("Duplicata"), Value("longa"));
    bills->Seek(upper + "X");
    ASSERT_FALSE(bills->NoMatch());
    EXPECT_EQ(bills->Field("Duplicata"), Value("mais longa"));
    bills->Seek(upper + "Y");
    EXPECT_TRUE(bills->NoMatch());
    bills->Seek("A" + upper);
    EXPECT_TRUE(bills->NoMatch());
    // The sanitizers' build checks every byte the walk touches: it is there
    // for memory faults, not for speed.
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::seconds(reliability::kDefaultScale < 1.0 ? 90 : 10));
  }
}

// The whole program, on hosts of every declaration: identifiers stored in
// small letters are printed and marked from a command line in capitals.
TEST(SqliteSeekTest, ListJobsFindBillsInOtherLettersOnEveryDeclaration) {
  for (const Declaration& declaration : Declarations()) {
    SCOPED_TRACE(declaration.name);
    Installation installation(2, "347", declaration.keys);
    installation.host.AddBill(reliability::Bill("a\u00E7\u00E3o-7", 15));
    installation.host.AddBill(reliability::Bill("dup-9", 15));
    const reliability::Ended ended = reliability::RunToEnd(
        installation.Job({"B0001", "A\u00C7\u00C3O-7", "DUP-9", "B0002", "NADA"}));
    // One message says that NADA was not found, hence status 1.
    EXPECT_EQ(ended.status, 1) << ended.output;
    EXPECT_NE(ended.output.find("NADA"), std::string::npos) << ended.output;
    const std::vector<std::string> expected = {"B0001", "B0002", "a\u00E7\u00E3o-7", "dup-9"};
    EXPECT_EQ(installation.Marked(), expected);
    EXPECT_EQ(installation.PrintedSlips().size(), 4u);
  }
}

TEST(SqliteSeekTest, LongKeysInCapitalsNeedLittleMemory) {
  if (reliability::kDefaultScale < 1.0) {
    GTEST_SKIP() << "the sanitizers' shadow memory makes the peak meaningless";
  }
  // The command line holds one argument of at most 128 KiB: 100,000 ASCII
  // letters, or 60,000 two-byte ones.
  std::string cedillas;
  for (int i = 0; i < 60000; ++i) cedillas += "\u00E7";
  for (const std::string& lower : {std::string(100000, 'k'), cedillas}) {
    const std::string upper = ToUpper(lower);
    for (const Declaration& declaration : {Declarations()[0], Declarations()[1]}) {
      SCOPED_TRACE(std::string(declaration.name) + ", " + std::to_string(lower.size()) + " bytes");
      Installation installation(1, "347", declaration.keys);
      testing::HostBill bill = reliability::Bill(lower, 15);
      bill.duplicata = "longa";
      installation.host.AddBill(bill);
      const reliability::Measured run = reliability::RunMeasured(installation.Job({upper}));
      EXPECT_EQ(run.status, 0);
      EXPECT_LT(run.peak_kb, 16 * 1024);
      EXPECT_EQ(installation.Marked(), std::vector<std::string>{lower});
    }
  }
}

}  // namespace
}  // namespace banslip
