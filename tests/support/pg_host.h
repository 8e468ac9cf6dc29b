// The test server and host databases on it.
//
// The run starts one throwaway server (tests/postgres/start-postgres.sh) and
// names it in BANSLIP_TEST_PG, a libpq string for its superuser. Each test
// makes databases of its own on it (ScratchDatabase), dropped at its end, so
// that tests never see each other's tables.
//
//   BANSLIP_NEED_TEST_SERVER();
//   TempFolder folder;
//   PgHostDatabase host(folder.File("Erp.pgconn"));   // writes the connection file
//   host.AddCustomer({.codigo = 15, .nome = "José"});
//   ... run the code under test on host.path() ...
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/host_database.h"

namespace banslip::testing {

// The server's libpq string, or nothing when the run gave none.
std::optional<std::string> TestServer();

// Skips the test when the run gave no server; under CI=true a missing server
// fails the test instead, as a fault of the run.
#define BANSLIP_NEED_TEST_SERVER()                                                       \
  do {                                                                                   \
    if (!::banslip::testing::TestServer()) {                                             \
      if (::banslip::testing::InCi()) {                                                  \
        FAIL() << "BANSLIP_TEST_PG is not set: CI must start the test server "           \
                  "(tests/postgres/start-postgres.sh)";                                  \
      }                                                                                  \
      GTEST_SKIP() << "no PostgreSQL test server: run tests/postgres/start-postgres.sh " \
                      "and export what it prints (BANSLIP_TEST_PG)";                     \
    }                                                                                    \
  } while (false)

bool InCi();

// A libpq connection of its own. Parameters go as the program sends them
// (Moeda as decimal text, Date as ISO text); results come back as text, NULL
// as Null. Every helper throws std::runtime_error with the server's message.
class PgSql {
 public:
  explicit PgSql(const std::string& connection_string);
  ~PgSql();
  PgSql(const PgSql&) = delete;
  PgSql& operator=(const PgSql&) = delete;

  void Execute(const std::string& sql, const std::vector<Value>& params = {});
  // The SQLSTATE of running `sql`, empty when it succeeded; never throws.
  std::string TryExecute(const std::string& sql, const std::vector<Value>& params = {});
  std::vector<std::vector<Value>> Query(const std::string& sql,
                                        const std::vector<Value>& params = {});
  Value QueryValue(const std::string& sql, const std::vector<Value>& params = {});
  // The server process serving this connection.
  int ServerPid() const;

 private:
  PGconn* conn_;
};

// A database of its own on the test server, dropped (with the roles made for
// it) when destroyed.
class ScratchDatabase {
 public:
  // `options`: CREATE DATABASE's ("ENCODING 'LATIN1' LC_CTYPE 'C' ...").
  explicit ScratchDatabase(const std::string& options = "");
  ~ScratchDatabase();

  const std::string& name() const { return name_; }
  const std::string& host() const { return host_; }
  const std::string& port() const { return port_; }
  // A keyword/value string for this database as `user`.
  std::string ConnectionString(const std::string& user = "postgres") const;
  // A new role that may use the database's tables, logging in with `password`.
  std::string MakeRole(const std::string& password);
  // The superuser's connection to this database.
  PgSql& sql() { return *sql_; }
  // A new such connection, after the server was restarted.
  void Reconnect() { sql_ = std::make_unique<PgSql>(ConnectionString()); }

 private:
  std::string name_, host_, port_;
  std::vector<std::string> roles_;
  std::unique_ptr<PgSql> sql_;
};

// How a host declares its tables on the server: real sites create them with
// or without quotes, with text, varchar or char(n) keys, amounts in numeric
// or money, dates as date or timestamp, and more columns than the program
// reads.
struct PgShape {
  const char* name = "lower-case";
  bool quoted = false;  // names created with quotes keep their letter case
  std::string bill_key_type = "varchar(20) NOT NULL";
  std::string bill_index = "Codigo_Duplicata";  // the key of ID_DUPLIC
  bool bill_unique = false;
  std::string customer_key_type = "integer NOT NULL";
  std::string amount_type = "numeric(15,2)";
  std::string date_type = "date";
  std::string mark_type = "varchar(3)";   // of Banco
  std::string text_type = "varchar(60)";  // of the customers' texts
  bool extra_columns = false;
  // A surrogate primary key (Numero, numbered by the server) on the bills.
  bool bill_primary_key = false;
  // Statements run before the tables are made (an extension, a collation).
  std::string prelude;
  // The database's own options (its encoding, its locale).
  std::string database_options;
  // The key's type or collation compares without regard to letter case:
  // spellings of one key are equal keys, in the order of their rows.
  bool case_blind = false;
  // The bills' rows in more tables than one: "partitions" (listed by a
  // column Filial, 1 by default, the others in a second partition) or
  // "inheritance" (a second table inheriting from it, indexed alike).
  std::string spans;
};

// Test names show a shape by its name.
inline void PrintTo(const PgShape& shape, std::ostream* out) {
  *out << shape.name;
}

// The shapes the backend's tests run over.
const std::vector<PgShape>& PgShapes();

// A host database on the test server and the connection file that names it.
class PgHostDatabase : public HostTables {
 public:
  // Makes the database with the host's tables as `shape` declares them, and
  // writes at `path` a connection file for it (as the superuser).
  explicit PgHostDatabase(std::string path, const PgShape& shape = {});

  const std::string& path() const override { return path_; }
  const std::string& password() const override { return password_; }
  void AddCustomer(const HostCustomer& customer) override;
  void AddBill(const HostBill& bill) override;
  // A bill in the second table the bills' table spans (the second partition,
  // the table inheriting from it); in the bills' table when it spans none.
  void AddBillBeside(const HostBill& bill);
  void AddRate(const Value& taxa_juros) override;
  Value BillField(const std::string& id, const std::string& field) override;
  void Execute(const std::string& statement) override { sql().Execute(statement); }
  // SELECT ... FOR UPDATE on a connection of its own, in an open transaction.
  std::unique_ptr<HeldBill> HoldBill(const std::string& id) override;
  // A connection file beside `path` naming a role whose password it gets wrong.
  Refused WrongPassword() override;

  // A name of the host's as the shape created it ("TABELA_CADERNO" quoted or not).
  std::string Name(const std::string& name) const;
  ScratchDatabase& server() { return database_; }
  PgSql& sql() { return database_.sql(); }

 private:
  std::string path_;
  std::string password_;  // the SQLCipher key: no business of the server's
  PgShape shape_;
  ScratchDatabase database_;
};

}  // namespace banslip::testing
