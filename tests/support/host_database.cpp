/*
 * Creates a host database file and lets a test fill it, read it and lock it. The HostDatabase
 * constructor opens a keyed connection and runs the schema on it; rows added and fields read
 * afterwards pass through that same connection to SqlConnection::Query, which binds and reads
 * values with the program's own statement class. HoldBill opens a second connection, so its lock
 * also stands against the helpers of the database it came from.
 */
#include "tests/support/host_database.h"

#include <sys/stat.h>

#include <stdexcept>

#include "sql/sql_names.h"
#include "sqlite/sqlite_connection.h"

namespace banslip::testing {
namespace {

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
  throw std::runtime_error(what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "sem conexão"));
}

}  // namespace

SqlConnection::SqlConnection(const std::string& path, const std::string& password, bool create,
                             int busy_timeout_ms) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  // SQLite usually hands back a handle even when opening fails, so connection_ takes it before the
  // check. Fail can still read its message, and the throw then destroys the member.
  connection_ = std::make_unique<sqlite::Connection>(db, path);
  if (rc != SQLITE_OK) Fail(db, "abrir " + path);
  sqlite3_busy_timeout(db, busy_timeout_ms);
  // The key has to be set before the first statement that touches the file. sqlite3_key does not
  // test it: a wrong password passes here and shows at the first read.
  if (!password.empty() &&
      sqlite3_key(db, password.data(), static_cast<int>(password.size())) != SQLITE_OK) {
    Fail(db, "sqlite3_key");
  }
}

// Defined here, where sqlite::Connection is complete; the header only declares it, and unique_ptr
// cannot delete an incomplete type.
SqlConnection::~SqlConnection() = default;

sqlite3* SqlConnection::handle() const {
  return connection_->db;
}

void SqlConnection::Execute(const std::string& sql, const std::vector<Value>& params) {
  if (params.empty()) {
    if (TryExecute(sql) != SQLITE_OK) Fail(handle(), sql);
    return;
  }
  Query(sql, params);
}

int SqlConnection::TryExecute(const std::string& sql) {
  return sqlite3_exec(handle(), sql.c_str(), nullptr, nullptr, nullptr);
}

// Statements go through the program's own binding, so that tests store values
// exactly as the program would write them.
std::vector<std::vector<Value>> SqlConnection::Query(const std::string& sql,
                                                     const std::vector<Value>& params) {
  std::vector<std::vector<Value>> rows;
  try {
    sqlite::Statement statement(*connection_, sql);
    // SQLite numbers parameters from 1, so params[0] goes to ?1; columns below count from 0.
    for (size_t i = 0; i < params.size(); ++i) statement.Bind(static_cast<int>(i + 1), params[i]);
    while (statement.Step()) {
      std::vector<Value> row;
      for (int i = 0; i < statement.ColumnCount(); ++i) row.push_back(statement.StoredAt(i));
      rows.push_back(std::move(row));
    }
  } catch (const Failure& failure) {
    // The program's layer throws Failure; rethrowing it with the statement in front keeps the
    // helpers to one exception type.
    throw std::runtime_error(sql + ": " + failure.description);
  }
  return rows;
}

Value SqlConnection::QueryValue(const std::string& sql, const std::vector<Value>& params) {
  const auto rows = Query(sql, params);
  // A NULL stored in the field gives the same answer as no row, so a caller that must tell them
  // apart uses Query.
  if (rows.empty() || rows.front().empty()) return Null{};
  return rows.front().front();
}

HostDatabase::HostDatabase(std::string path, std::string password, const demo::HostKeys& keys)
    : path_(std::move(path)), password_(std::move(password)) {
  struct stat info;
  // SQLITE_OPEN_CREATE also opens a file that is already there, which would mix this test with old
  // tables.
  if (::stat(path_.c_str(), &info) == 0) throw std::runtime_error(path_ + " já existe");
  sql_ = std::make_unique<SqlConnection>(path_, password_, /*create=*/true);
  // The helpers' writes need only be seen by the code under test, not survive
  // a power cut; skipping the disk syncs keeps the tests quick.
  sql_->Execute("PRAGMA synchronous = OFF");
  sql_->Execute(demo::HostSchemaSql(keys));
}

void HostDatabase::AddCustomer(const HostCustomer& c) {
  sql_->Execute(demo::kInsertCustomerSql, {c.codigo, c.nome, c.cnpj, c.cic, c.logradouro, c.numero,
                                           c.complemento, c.cidade, c.cep});
}

void HostDatabase::AddBill(const HostBill& b) {
  sql_->Execute(demo::kInsertBillSql, {b.id, b.cliente, b.vencimento, b.dia, b.duplicata,
                                       b.valor_total, b.banco, b.data_atualizado});
}

void HostDatabase::AddRate(const Value& taxa_juros) {
  sql_->Execute(demo::kInsertRateSql, {taxa_juros});
}

Value HostDatabase::BillField(const std::string& id, const std::string& field) {
  // A column name cannot be a bound parameter, so it is quoted into the text while the id is
  // bound. COLLATE BINARY keeps "a0001" from matching "A0001" whatever collation the column
  // declares.
  return sql_->QueryValue(
      "SELECT " + QuoteSqlName(field) +
          " FROM TABELA_CADERNO WHERE Codigo_Duplicata COLLATE BINARY = ?1 ORDER BY rowid",
      {id});
}

namespace {

class SqliteHold : public HeldBill {
 public:
  SqliteHold(const std::string& path, const std::string& password) : sql_(path, password) {
    sql_.Execute("BEGIN IMMEDIATE");
  }
  // TryExecute, since an exception must not leave a destructor. sql_ is destroyed only after this
  // body, so the connection is still open here.
  ~SqliteHold() override { sql_.TryExecute("ROLLBACK"); }

 private:
  SqlConnection sql_;
};

}  // namespace

std::unique_ptr<HeldBill> HostDatabase::HoldBill(const std::string& id) {
  (void)id;  // SQLite locks the whole file
  // While this is held, a write through sql_ waits out its busy timeout and then fails.
  return std::make_unique<SqliteHold>(path_, password_);
}

}  // namespace banslip::testing
