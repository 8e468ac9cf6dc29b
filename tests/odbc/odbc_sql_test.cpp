// The SQL text the ODBC backend sends, per dialect, read without a driver.
#include <gtest/gtest.h>

#include "odbc/odbc_sql.h"

namespace banslip::odbc {
namespace {

// The engine settles the row limit, the tie order and the session statements; the second member is
// the quote put around names.
const Dialect kAccess{Engine::kAccess, "`"};
const Dialect kMariaDb{Engine::kMariaDb, "`"};
const Dialect kSqlite{Engine::kSqlite, "\""};
const Dialect kPostgres{Engine::kPostgres, "\""};
const Dialect kSqlServer{Engine::kSqlServer, "\""};
const Dialect kFirebird{Engine::kFirebird, "\""};
// A blank is how an ODBC driver reports that it has no identifier quote, so names go out bare.
const Dialect kUnquoted{Engine::kOther, " "};

// MySQL shares MariaDB's dialect. A name that is unknown, empty or merely similar, such as
// "MDBTools", falls to kOther instead of being taken for a known engine.
TEST(OdbcSqlTest, TheEngineIsToldByTheDbmsName) {
  const struct {
    const char* dbms;
    Engine engine;
  } cases[] = {
      {"ACCESS", Engine::kAccess},         {"Microsoft SQL Server", Engine::kSqlServer},
      {"MariaDB", Engine::kMariaDb},       {"MySQL", Engine::kMariaDb},
      {"SQLite", Engine::kSqlite},         {"PostgreSQL", Engine::kPostgres},
      {"Firebird", Engine::kFirebird},     {"DB2/LINUXX8664", Engine::kOther},
      {"MDBTools", Engine::kOther},        {"", Engine::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(EngineOf(c.dbms), c.engine) << c.dbms;
}

TEST(OdbcSqlTest, NamesAreQuotedWithTheDriversOwnQuote) {
  const struct {
    const Dialect& dialect;
    const char* name;
    const char* quoted;
  } cases[] = {
      {kSqlite, "Ação", "\"Ação\""},
      {kSqlite, "a\"b", "\"a\"\"b\""},     // the quote doubled
      {kMariaDb, "a`b", "`a``b`"},
      {kAccess, "Data Atualizado", "`Data Atualizado`"},
      {kUnquoted, "TABELA", "TABELA"},     // a driver that quotes nothing
  };
  for (const auto& c : cases) EXPECT_EQ(Quoted(c.dialect, c.name), c.quoted) << c.name;
}

// The limit goes right after SELECT (TOP 1, FIRST 1) or at the end (LIMIT 1), with the standard
// FETCH FIRST for an unknown engine. The table name is inserted as given, so the caller quotes it
// beforehand; column names are quoted here.
TEST(OdbcSqlTest, TheFirstRecordIsOneRowInEachDialect) {
  const struct {
    const Dialect& dialect;
    const char* sql;
  } cases[] = {
      {kSqlite, "SELECT \"a\", \"b\" FROM T ORDER BY \"a\" LIMIT 1"},
      {kPostgres, "SELECT \"a\", \"b\" FROM T ORDER BY \"a\" LIMIT 1"},
      {kMariaDb, "SELECT `a`, `b` FROM T ORDER BY `a` LIMIT 1"},
      {kAccess, "SELECT TOP 1 `a`, `b` FROM T ORDER BY `a`"},
      {kSqlServer, "SELECT TOP 1 \"a\", \"b\" FROM T ORDER BY \"a\""},
      {kFirebird, "SELECT FIRST 1 \"a\", \"b\" FROM T ORDER BY \"a\""},
      {kUnquoted, "SELECT a, b FROM T ORDER BY a FETCH FIRST 1 ROWS ONLY"},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstRecordSql(c.dialect, "T", {"a", "b"}, {"a"}), c.sql);
  // With no columns the constant 1 is selected, which still tells whether the table has a row, and
  // with no order columns the ORDER BY is left out.
  EXPECT_EQ(FirstRecordSql(kSqlite, "T", {}, {}), "SELECT 1 FROM T LIMIT 1");
}

// Every value a parameter; other spellings of a key one parameter each, so
// that each is one look-up of the index.
TEST(OdbcSqlTest, SeeksNameTheKeyColumnAndBindEveryValue) {
  // One spelling gives `=`, while three give IN with three marks. The last argument is appended
  // directly after the ordering key, which is why TieOrder's text begins with a comma.
  EXPECT_EQ(SeekSql(kMariaDb, "`T`", {"k", "v"}, "k", 1, ""),
            "SELECT `k`, `v` FROM `T` WHERE `k` = ? ORDER BY `k`");
  EXPECT_EQ(SeekSql(kSqlite, "\"T\"", {"v"}, "k", 3, TieOrder(kSqlite, {})),
            "SELECT \"v\" FROM \"T\" WHERE \"k\" IN (?, ?, ?) ORDER BY \"k\", rowid");
  // Both bounds are inclusive, and the lower one is bound first.
  EXPECT_EQ(RangeSeekSql(kPostgres, "\"T\"", {"v"}, "k", TieOrder(kPostgres, {"id"})),
            "SELECT \"v\" FROM \"T\" WHERE \"k\" >= ? AND \"k\" <= ? ORDER BY \"k\", \"id\"");
  // Without columns to break ties, PostgreSQL orders by its row locator ctid, as SQLite does by
  // rowid above.
  EXPECT_EQ(TieOrder(kPostgres, {}), ", ctid");
  EXPECT_EQ(TieOrder(kMariaDb, {}), "") << "InnoDB keeps equal keys in the order of their rows";
  EXPECT_EQ(TieOrder(kAccess, {"N", "M"}), ", `N`, `M`");
}

TEST(OdbcSqlTest, TheMarkMatchesTheRecordAsReadNullSafe) {
  // The flag marks a column that was read as null. It becomes IS NULL, since `= NULL` matches no
  // row, and takes no parameter: here four values are bound, two for SET, then those of id and
  // valor.
  const std::vector<Match> where = {{"id", false}, {"Cliente", true}, {"valor", false}};
  EXPECT_EQ(UpdateSql(kSqlite, "\"T\"", {"Banco", "DATA"}, where),
            "UPDATE \"T\" SET \"Banco\" = ?, \"DATA\" = ? WHERE \"id\" = ? AND \"Cliente\" IS "
            "NULL AND \"valor\" = ?");
  EXPECT_EQ(ReadAgainSql(kAccess, "`T`", {"a"}, {{"id", false}}),
            "SELECT `a` FROM `T` WHERE `id` = ?");
  // The condition matches no row and each column is set to itself, so the statement names the
  // columns to be written without changing data or needing a parameter.
  EXPECT_EQ(NoChangeUpdateSql(kMariaDb, "`T`", {"Banco", "DATA"}),
            "UPDATE `T` SET `Banco` = `Banco`, `DATA` = `DATA` WHERE 1 = 0");
}

TEST(OdbcSqlTest, TheServersBoundTheirOwnLockWaits) {
  const std::string read_committed = "SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED";
  // The wait is given in milliseconds but InnoDB's setting counts whole seconds: 300 becomes 1,
  // not 0, and 30000 becomes 30. PostgreSQL's lock_timeout takes the milliseconds as they are.
  EXPECT_EQ(SessionSetupSql(kMariaDb, 300),
            (std::vector<std::string>{"SET SESSION innodb_lock_wait_timeout = 1", read_committed}));
  EXPECT_EQ(SessionSetupSql(kMariaDb, 30000),
            (std::vector<std::string>{"SET SESSION innodb_lock_wait_timeout = 30", read_committed}));
  EXPECT_EQ(SessionSetupSql(kPostgres, 300), std::vector<std::string>{"SET lock_timeout = 300"});
  // An empty list means that no statement has to be run for the session.
  EXPECT_TRUE(SessionSetupSql(kSqlite, 300).empty());
  EXPECT_TRUE(SessionSetupSql(kAccess, 300).empty());
}

}  // namespace
}  // namespace banslip::odbc
