// The connection string as the driver manager reads it, and the keys the
// backend adds to it.
#include <gtest/gtest.h>

#include "odbc/connection_keys.h"
#include "odbc/connection_value.h"

namespace banslip::odbc {
namespace {

// Holds the reading and the writing of connection strings to each other, with no driver loaded.
// KeyValue takes a key's value out of a string, Braced quotes a value, and WithPassword,
// WithDriver and ForDriver add keys. KeyValue is also run on what the writers return, so a value
// has to survive being quoted and read back. A key the string already has stands as written,
// except OPTION, whose bits are merged.
TEST(ConnectionKeysTest, ValuesAreReadAsTheDriverManagerReadsThem) {
  const struct {
    const char* string;
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"DRIVER={SQLite3};Database=/tmp/a b.db", "database", "/tmp/a b.db"},
      {"DRIVER={SQLite3};Database=/tmp/a b.db", "DRIVER", "SQLite3"},
      {"DSN=x;PWD={a;b}}c=d};UID=u", "pwd", "a;b}c=d"},
      {"DSN=x;PWD={a;b}}c=d};UID=u", "UID", "u"},
      {"DSN=x; pwd = segredo ;", "PWD", "segredo"},
      {"PWD=um;PWD=dois", "PWD", "dois"},
      {"DSN=x;Database=y", "PWD", std::nullopt},
      {"DBQ=C:\\Dados\\erp.mdb", "DBQ", "C:\\Dados\\erp.mdb"},
  };
  // Keys match without regard to case, a doubled brace is read as one ({a;b}}c=d} gives a;b}c=d),
  // and the last of a repeated key counts.
  for (const auto& c : cases) EXPECT_EQ(KeyValue(c.string, c.key), c.value) << c.string;
}

TEST(ConnectionKeysTest, APasswordIsAddedBracedOnlyWhenTheStringHasNone) {
  EXPECT_EQ(Braced("a;b}c"), "{a;b}}c}");
  EXPECT_EQ(WithPassword("DSN=x", "p;a}s=sé"), "DSN=x;PWD={p;a}}s=sé};");
  EXPECT_EQ(KeyValue(WithPassword("DSN=x;", "p;a}s=sé"), "PWD"), "p;a}s=sé");
  EXPECT_EQ(WithPassword("DSN=x;PWD={própria}", "outra"), "DSN=x;PWD={própria}");
  EXPECT_EQ(WithPassword("DRIVER={MariaDB Unicode};PASSWORD=própria", "outra"),
            "DRIVER={MariaDB Unicode};PASSWORD=própria");
  // An empty password key still counts as present, so nothing is added.
  EXPECT_EQ(WithPassword("DSN=x;password=", "outra"), "DSN=x;password=");
  EXPECT_EQ(WithPassword("DSN=x", ""), "DSN=x");
  EXPECT_EQ(WithDriver("Microsoft Access Driver (*.mdb, *.accdb)", "DBQ=x.mdb"),
            "DRIVER={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=x.mdb");
}

TEST(ConnectionKeysTest, EachDriverIsGivenWhatTheBackendNeedsUnlessTheStringSaysOtherwise) {
  EXPECT_EQ(ForDriver("DRIVER={SQLite3};Database=x", 45, 10),
            "DRIVER={SQLite3};Database=x;NoCreat=1;SyncPragma=FULL;Timeout=50;");
  EXPECT_EQ(ForDriver("DRIVER={SQLite3};Database=x;Timeout=2000;NoCreat=0", 45, 10),
            "DRIVER={SQLite3};Database=x;Timeout=2000;NoCreat=0;SyncPragma=FULL;");
  // The second argument, 45, becomes the read and write timeouts, and the third, 10, the
  // connection timeout.
  EXPECT_EQ(ForDriver("DRIVER={MariaDB Unicode};Socket=s", 45, 10),
            "DRIVER={MariaDB Unicode};Socket=s;OPTION=2;CONN_TIMEOUT=10;READ_TIMEOUT=45;"
            "WRITE_TIMEOUT=45;");
  // OPTION is a bit mask: the string's 16 is kept and 2 is joined to it, giving 18. READ_TIMEOUT=5
  // is simply left alone.
  EXPECT_EQ(KeyValue(ForDriver("DRIVER={MySQL};OPTION=16;READ_TIMEOUT=5", 45, 10), "OPTION"), "18");
  EXPECT_EQ(KeyValue(ForDriver("DRIVER={MySQL};OPTION=16;READ_TIMEOUT=5", 45, 10), "READ_TIMEOUT"),
            "5");
  // The string says Options, and no OPTION is put beside it.
  EXPECT_EQ(KeyValue(ForDriver("DRIVER={MySQL};Options=3", 45, 10), "OPTION"), std::nullopt);
  EXPECT_EQ(ForDriver("DRIVER={PostgreSQL Unicode};Servername=h", 45, 10),
            "DRIVER={PostgreSQL Unicode};Servername=h;CommLog=0;Debug=0;");
  EXPECT_EQ(ForDriver("DRIVER={Firebird/InterBase(r) driver};DBNAME=x", 45, 10),
            "DRIVER={Firebird/InterBase(r) driver};DBNAME=x");
  EXPECT_EQ(ForDriver("FILEDSN=/x.dsn", 45, 10), "FILEDSN=/x.dsn");
}

}  // namespace
}  // namespace banslip::odbc
