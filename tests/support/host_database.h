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

#include "platform/value.h"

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

// A new host database file with the three tables and their indexes, empty.
class HostDatabase {
 public:
  // Creates `path`, which must not exist; `password` empty makes a plain file.
  HostDatabase(std::string path, std::string password);

  const std::string& path() const { return path_; }
  const std::string& password() const { return password_; }

  void AddCustomer(const HostCustomer& customer);
  void AddBill(const HostBill& bill);
  void AddRate(const Value& taxa_juros);  // one more record of Tabela_config

  // The field `field` of the first bill (in rowid order) whose identifier is
  // exactly `id`, as stored; Null when there is no such bill.
  Value BillField(const std::string& id, const std::string& field);

  // The connection the helpers use; it holds no lock between calls.
  SqlConnection& sql() { return *sql_; }

 private:
  std::string path_;
  std::string password_;
  std::unique_ptr<SqlConnection> sql_;
};

}  // namespace banslip::testing
