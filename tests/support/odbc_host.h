// Host databases reached through ODBC drivers, for tests: an SQLite file
// through the SQLite3 driver, a database on the PostgreSQL test server
// through "PostgreSQL Unicode", one on the MariaDB test server through
// "MariaDB Unicode". The host's three tables are made through the driver
// itself, in plain SQL.
//
//   BANSLIP_NEED_ODBC_ROUTE(route);
//   TempFolder folder;
//   OdbcHostDatabase host(folder.File("Base.dsn"), route);
//   host.AddBill({.id = "A0001", ...});
//   odbc::OpenDatabase(host.path(), host.connection_string(), host.password(), bounds);
//
// Every helper throws std::runtime_error with the driver's message.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/interruption_watch.h"
#include "tests/support/host_database.h"

namespace banslip::testing {

enum class OdbcRoute { kSqlite, kPostgres, kMariaDb };

// "odbc-sqlite", "odbc-postgres", "odbc-mariadb".
const char* RouteName(OdbcRoute route);
// The route of such a name, if it is one.
std::optional<OdbcRoute> RouteNamed(const std::string& name);

// Why the run cannot take `route` (its server was not started: BANSLIP_TEST_PG,
// BANSLIP_TEST_MARIADB), or nothing when it can.
std::optional<std::string> MissingFor(OdbcRoute route);
bool InCiRun();

// Skips the test when the run has no server for `route`; under CI=true that
// fails the test instead, as a fault of the run.
#define BANSLIP_NEED_ODBC_ROUTE(route)                                                  \
  do {                                                                                  \
    if (const auto missing = ::banslip::testing::MissingFor(route)) {                   \
      if (::banslip::testing::InCiRun()) FAIL() << *missing << ": CI must start it";    \
      GTEST_SKIP() << *missing;                                                         \
    }                                                                                   \
  } while (false)

// A connection of its own through the driver manager, autocommit on unless
// `autocommit` is false. Parameters are bound by their kind (text as UTF-16,
// whole numbers, Moeda as decimal text, Date as a date); results come back as
// text (dates in ISO form), NULL as Null.
class OdbcSql {
 public:
  explicit OdbcSql(const std::string& connection_string, bool autocommit = true);
  ~OdbcSql();
  OdbcSql(const OdbcSql&) = delete;
  OdbcSql& operator=(const OdbcSql&) = delete;

  void Execute(const std::string& sql, const std::vector<Value>& params = {});
  // "SQLSTATE/native" of running `sql`, empty when it succeeded; never throws.
  std::string TryExecute(const std::string& sql, const std::vector<Value>& params = {});
  std::vector<std::vector<Value>> Query(const std::string& sql,
                                        const std::vector<Value>& params = {});
  Value QueryValue(const std::string& sql, const std::vector<Value>& params = {});
  void Rollback();

 private:
  void* env_;
  void* dbc_;
};

// How a host declares its tables: the SQL the ERP's installer would run.
struct OdbcShape {
  const char* name = "plain";
  // MariaDB: the database's collation ("utf8mb4_general_ci", blind to
  // letter case, is the server's default; "utf8mb4_bin" tells them apart).
  std::string collation = "utf8mb4_general_ci";
  bool bill_primary_key = false;  // a surrogate key Numero on the bills
  bool extra_columns = false;     // columns the program never reads
  bool quoted_lower_case = false; // every name created quoted, in lower case
};
inline void PrintTo(const OdbcShape& shape, std::ostream* out) { *out << shape.name; }

class OdbcHostDatabase : public HostTables {
 public:
  // Makes the database (a new file at `path` + ".db", or a database of its
  // own on the route's server, dropped when destroyed) with the three
  // tables; `path` is the name the command line gives.
  OdbcHostDatabase(std::string path, OdbcRoute route, const OdbcShape& shape = {});
  ~OdbcHostDatabase() override;

  const std::string& path() const override { return path_; }
  // The password the program is given: none, the strings hold what they need.
  const std::string& password() const override { return password_; }
  // The string the program connects with: DRIVER and its keys (MariaDB's
  // root's PWD among them).
  const std::string& connection_string() const { return connection_string_; }
  OdbcRoute route() const { return route_; }
  // The SQLite file, on that route.
  const std::string& file() const { return file_; }

  void AddCustomer(const HostCustomer& customer) override;
  void AddBill(const HostBill& bill) override;
  void AddRate(const Value& taxa_juros) override;
  Value BillField(const std::string& id, const std::string& field) override;
  // Each of `sql`'s statements (split at ';'), one call each.
  void Execute(const std::string& sql) override;
  // An UPDATE of the bill on a connection of its own, in a transaction left
  // open: the row's lock (the whole file's, on SQLite).
  std::unique_ptr<HeldBill> HoldBill(const std::string& id) override;
  // A user whose password the string gets wrong (on SQLite, which has no
  // users, the file itself: nothing is refused).
  Refused WrongPassword() override;

  // A new user of the database logging in with `password`, that may write
  // the tables or only read them, and its connection string (without PWD).
  // PostgreSQL and MariaDB only.
  std::string NewUser(const std::string& password, bool may_write);
  // The connection string the database named `path` (letter case ignored)
  // opens with: connection_string() for path(), the refused user's for
  // WrongPassword's, a database of the route that does not exist for any
  // other.
  std::string StringNamed(const std::string& path) const;
  // A name as the shape created it.
  std::string Name(const std::string& name) const;
  OdbcSql& sql() { return *sql_; }
  // The connection string as the database's owner, PWD included.
  std::string AdminString() const;

 private:
  std::string path_, password_, connection_string_, file_;
  OdbcRoute route_;
  OdbcShape shape_;
  std::string database_;  // on a server
  std::vector<std::string> users_;
  std::string refused_path_, refused_string_;
  int64_t bills_ = 0;  // the bills added, numbered so when the shape keys them
  std::unique_ptr<OdbcSql> sql_;
};

// Opens the host database `host` through the ODBC backend, whatever the
// command line calls it (the name given is only shown): as the module would,
// for tests that run the job on an ODBC route. The wrong password's name
// opens the refused user's string.
class OdbcTestEngine : public DatabaseEngine {
 public:
  OdbcTestEngine(OdbcHostDatabase& host, int lock_wait_ms,
                 InterruptionWatch* interruptions = nullptr);
  std::unique_ptr<Database> OpenDatabase(const std::string& path,
                                         const std::string& password) override;

 private:
  OdbcHostDatabase& host_;
  int lock_wait_ms_;
  InterruptionWatch* interruptions_;
};

}  // namespace banslip::testing
