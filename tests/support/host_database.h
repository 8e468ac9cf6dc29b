// Host database files for tests: SQLite files, encrypted with SQLCipher when
// given a password, holding the host's three tables (tools/demo_schema.h).
//
//   TempFolder folder;
//   HostDatabase host(folder.File("base.db"), "senha");
//   host.AddCustomer({.codigo = 15, .nome = "José"});
//   host.AddBill({.id = "A0001", .cliente = int64_t{15}, .vencimento = Date{2004, 5, 10}});
//   host.AddRate(Moeda::FromTenThousandths(3300));
//   ... run the code under test on host.path() with host.password() ...
//   EXPECT_EQ(host.BillField("A0001", "Banco"), Value("347"));
//
// Every helper throws std::runtime_error when SQLite refuses, so a test fails
// with SQLite's message.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/demo_schema.h"
#include "values/value.h"

namespace banslip::sqlite {
struct Connection;
}

namespace banslip::testing {

// A plain SQLite connection of its own, as another user of the host's file
// would hold it. Values bind as the program binds them (Moeda as decimal
// text, Date as ISO text); results come as stored (Null, int64_t, double,
// text).
class SqlConnection {
 public:
  // Opens `path`, creating it when `create`; keyed with `password` unless it is
  // empty. Waits up to `busy_timeout_ms` for other connections' locks.
  SqlConnection(const std::string& path, const std::string& password, bool create = false,
                int busy_timeout_ms = 5000);
  ~SqlConnection();
  SqlConnection(const SqlConnection&) = delete;
  SqlConnection& operator=(const SqlConnection&) = delete;

  // Runs `sql`: all its statements when `params` is empty, else its one
  // statement with ?1.. bound to `params`.
  void Execute(const std::string& sql, const std::vector<Value>& params = {});
  // SQLite's result code of running `sql`, which must return no rows; never
  // throws.
  int TryExecute(const std::string& sql);
  std::vector<std::vector<Value>> Query(const std::string& sql,
                                        const std::vector<Value>& params = {});
  // The first column of the first row; Null when there is no row.
  Value QueryValue(const std::string& sql, const std::vector<Value>& params = {});

  sqlite3* handle() const;
  // The connection as the program's SQLite layer holds one.
  sqlite::Connection& connection() { return *connection_; }

 private:
  std::unique_ptr<sqlite::Connection> connection_;
};

struct HostCustomer {
  int64_t codigo = 0;
  Value nome = Null{};
  Value cnpj = Null{};
  Value cic = Null{};
  Value logradouro = Null{};
  Value numero = Null{};
  Value complemento = Null{};
  Value cidade = Null{};
  Value cep = Null{};
};

struct HostBill {
  std::string id;  // the key of ID_DUPLIC
  Value cliente = Null{};
  Value vencimento = Null{};
  Value dia = Null{};
  Value duplicata = Null{};
  Value valor_total = Null{};
  Value banco = Null{};
  Value data_atualizado = Null{};
};

// A lock another user holds on a bill, released when destroyed.
class HeldBill {
 public:
  virtual ~HeldBill() = default;
};

// What tests need of a host database, whichever backend keeps it.
class HostTables {
 public:
  virtual ~HostTables() = default;
  // The file the command line names, and the password the program is given.
  virtual const std::string& path() const = 0;
  virtual const std::string& password() const = 0;
  virtual void AddCustomer(const HostCustomer& customer) = 0;
  virtual void AddBill(const HostBill& bill) = 0;
  virtual void AddRate(const Value& taxa_juros) = 0;
  // See HostDatabase::BillField; dates as their ISO text.
  virtual Value BillField(const std::string& id, const std::string& field) = 0;
  // Runs statements that both backends read alike (DROP TABLE x, UPDATE ...).
  virtual void Execute(const std::string& sql) = 0;
  // Another user holds the bill `id` (the SQLite file's write lock, the
  // server's row lock) until the result is destroyed.
  virtual std::unique_ptr<HeldBill> HoldBill(const std::string& id) = 0;
  // A database name and password that the backend refuses as a wrong
  // password (3031), and the secret that must then appear nowhere.
  struct Refused {
    std::string path;
    std::string password;
    std::string secret;
  };
  virtual Refused WrongPassword() = 0;
};

// A new host database file with the three tables and their indexes, empty.
class HostDatabase : public HostTables {
 public:
  // Creates `path`, which must not exist; `password` empty makes a plain file.
  // `keys` declares the key columns and the indexes ID_DUPLIC and ID_CLI.
  HostDatabase(std::string path, std::string password, const demo::HostKeys& keys = {});

  const std::string& path() const override { return path_; }
  const std::string& password() const override { return password_; }

  void AddCustomer(const HostCustomer& customer) override;
  void AddBill(const HostBill& bill) override;
  void AddRate(const Value& taxa_juros) override;  // one more record of Tabela_config

  // The field `field` of the first bill (in rowid order) whose identifier is
  // exactly `id`, as stored; Null when there is no such bill.
  Value BillField(const std::string& id, const std::string& field) override;

  void Execute(const std::string& sql) override { sql_->Execute(sql); }
  // BEGIN IMMEDIATE on a connection of its own: the whole file, as SQLite locks.
  std::unique_ptr<HeldBill> HoldBill(const std::string& id) override;
  Refused WrongPassword() override { return {path_, "errada", password_}; }

  // The connection the helpers use; it holds no lock between calls.
  SqlConnection& sql() { return *sql_; }

 private:
  std::string path_;
  std::string password_;
  std::unique_ptr<SqlConnection> sql_;
};

}  // namespace banslip::testing
