// Telling a connection file from an SQLite file by its content.
#include "postgres/connection_file.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/utf16.h"

namespace banslip {
namespace {

TEST(ConnectionFileTest, ClassifiesByContent) {
  std::mt19937 random(7);
  std::string encrypted(4096, '\0');
  for (char& c : encrypted) c = static_cast<char>(random());
  const struct {
    const char* name;
    std::string head;
    DatabaseFileKind::Kind kind;
    std::string connection_string;
  } cases[] = {
      {"URI", "postgresql://cobranca@db1:5432/erp?sslmode=require\n", DatabaseFileKind::kConnection,
       "postgresql://cobranca@db1:5432/erp?sslmode=require"},
      {"short URI scheme", "postgres:///erp", DatabaseFileKind::kConnection, "postgres:///erp"},
      {"keyword form after comments, blank lines and CR LF",
       "# servidor do escritório\r\n\r\n   \r\n  host=db1 dbname=erp user=cobranca  \r\n",
       DatabaseFileKind::kConnection, "host=db1 dbname=erp user=cobranca"},
      {"keyword with blanks before =", "dbname = erp", DatabaseFileKind::kConnection,
       "dbname = erp"},
      {"byte-order mark", "\xEF\xBB\xBFhost=db1", DatabaseFileKind::kConnection, "host=db1"},
      {"later lines ignored", "service=erp\nlixo\n", DatabaseFileKind::kConnection, "service=erp"},
      // Saved as the settings files may be: UTF-16 with its mark, either
      // byte order, or the Windows code page.
      {"UTF-16, little-endian",
       testing::Utf16WithMark("# servidor\r\nhost=db1 user=cobrança\r\n", false),
       DatabaseFileKind::kConnection, "host=db1 user=cobrança"},
      {"UTF-16, big-endian", testing::Utf16WithMark("postgresql://db1/erp\r\n", true),
       DatabaseFileKind::kConnection, "postgresql://db1/erp"},
      {"Windows code page", "host=db1 user=cobran\xE7" "a\r\n", DatabaseFileKind::kConnection,
       "host=db1 user=cobrança"},
      {"plain SQLite file", std::string("SQLite format 3\0\x10\0\x01\x01", 20),
       DatabaseFileKind::kSqlite, ""},
      {"encrypted SQLite file", encrypted, DatabaseFileKind::kSqlite, ""},
      {"empty file", "", DatabaseFileKind::kSqlite, ""},
      {"text of another kind", "Lista de compras\nleite\n", DatabaseFileKind::kRefused, ""},
      {"only comments", "# nada\n\n# ainda nada\n", DatabaseFileKind::kRefused, ""},
      {"URI in capitals is not libpq's", "POSTGRESQL://db1/erp", DatabaseFileKind::kRefused, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DatabaseFileKind kind = ClassifyDatabaseFile(c.head, "ERP.PGCONN");
    EXPECT_EQ(kind.kind, c.kind);
    EXPECT_EQ(kind.connection_string, c.connection_string);
    if (kind.kind == DatabaseFileKind::kRefused) {
      EXPECT_EQ(kind.refusal.number, 3343);
      EXPECT_NE(kind.refusal.description.find("'ERP.PGCONN'"), std::string::npos);
      EXPECT_NE(kind.refusal.description.find("postgresql://"), std::string::npos)
          << "says what the file should hold";
    }
  }
}

// A line that is not a connection string may still hold a password: the
// refusal never quotes it.
TEST(ConnectionFileTest, RefusalQuotesNothingOfTheFile) {
  const DatabaseFileKind kind =
      ClassifyDatabaseFile("senha-do-banco segredo123 host db1\n", "erp.pgconn");
  ASSERT_EQ(kind.kind, DatabaseFileKind::kRefused);
  EXPECT_EQ(kind.refusal.description.find("segredo123"), std::string::npos);
}

}  // namespace
}  // namespace banslip
