/*
 * Makes host databases that are reached through ODBC, on SQLite, PostgreSQL or MariaDB, and lets
 * tests fill, read and lock them. OdbcSql is one plain connection that throws on errors.
 * OdbcHostDatabase creates the database, keeps one such connection open for the tests' own
 * statements, and knows which connection string and password a path stands for. OdbcTestEngine
 * asks it for both and opens the same database through the program's own ODBC code. A server's
 * database must exist before a connection string can name it, and the host's own connection closes
 * before the database is dropped.
 */
#include "tests/support/odbc_host.h"

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "odbc/odbc_connection.h"
#include "odbc/odbc_database.h"
#include "odbc/odbc_text.h"
#include "platform/narrow_text.h"
#include "values/engine_text.h"
#include "values/text.h"

namespace banslip::testing {
namespace {

using odbc::FromWide;
using odbc::ToWide;
using odbc::WideText;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A key of BANSLIP_TEST_PG's libpq string ("host=... port=...").
std::string PgKey(const std::string& key) {
  const std::string server = Env("BANSLIP_TEST_PG");
  size_t at = 0;
  while (at < server.size()) {
    // The last pair has no blank after it, so the end is held to the string's size. For port in
    // "host=/tmp port=5433", the first pair ends at 9, the search goes on at 10 and finds 5433.
    const size_t end = std::min(server.find(' ', at), server.size());
    const std::string pair = server.substr(at, end - at);
    // The equals sign belongs to the match, so that asking for host does not find hostaddr.
    if (pair.rfind(key + "=", 0) == 0) return pair.substr(key.size() + 1);
    at = end + 1;
  }
  return "";
}

// Reads the first diagnostic record of a handle as "state/native message", and the part before the
// blank into `code`. It must run before the handle is freed or used again, since the next ODBC
// call on it clears the records.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle, std::string* code = nullptr) {
  SQLWCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLWCHAR message[1024] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, 1, state, &native, message, 1024, &length))) {
    if (code != nullptr) *code = "?/0";
    return "(sem diagnóstico)";
  }
  const std::string sqlstate = FromWide(state, 5);
  if (code != nullptr) *code = sqlstate + "/" + std::to_string(native);
  // The driver reports the full length of a message even when it had to cut it, so the length is
  // held to the 1023 units that fit before the terminator.
  return sqlstate + "/" + std::to_string(native) + " " +
         FromWide(message, std::min<size_t>(length < 0 ? 0 : length, 1023));
}

// Quotes a text for statements that take no parameters, such as those that create users. Only
// quotes are doubled; a backslash passes as it is.
std::string Literal(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

// The statements of `sql`, split at the semicolons outside quotes.
std::vector<std::string> Statements(const std::string& sql) {
  std::vector<std::string> statements;
  std::string current;
  // The quote character now open, or 0 outside quotes. A doubled quote closes and opens again at
  // once, so 'a'';b' stays in one piece.
  char quote = 0;
  for (const char c : sql) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == ';') {
      // Blank pieces are dropped, so a semicolon at the end adds no empty statement.
      if (!TrimBlanks(current).empty()) statements.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  if (!TrimBlanks(current).empty()) statements.push_back(current);
  return statements;
}

}  // namespace

const char* RouteName(OdbcRoute route) {
  switch (route) {
    case OdbcRoute::kSqlite:
      return "odbc-sqlite";
    case OdbcRoute::kPostgres:
      return "odbc-postgres";
    case OdbcRoute::kMariaDb:
      return "odbc-mariadb";
  }
  return "";
}

std::optional<OdbcRoute> RouteNamed(const std::string& name) {
  // Compares with RouteName, so each name is spelled in one place; a new route has to join this
  // list to be found.
  for (const OdbcRoute route : {OdbcRoute::kSqlite, OdbcRoute::kPostgres, OdbcRoute::kMariaDb}) {
    if (name == RouteName(route)) return route;
  }
  return std::nullopt;
}

// Looks only at whether the server's variable is set, not at whether the server answers. SQLite
// needs no server and so is not missing.
std::optional<std::string> MissingFor(OdbcRoute route) {
  if (route == OdbcRoute::kPostgres && Env("BANSLIP_TEST_PG").empty()) {
    return "no PostgreSQL test server: run tests/postgres/start-postgres.sh and export what it "
           "prints (BANSLIP_TEST_PG)";
  }
  if (route == OdbcRoute::kMariaDb && Env("BANSLIP_TEST_MARIADB").empty()) {
    return "no MariaDB test server: run tests/mariadb/start-mariadb.sh and export what it prints "
           "(BANSLIP_TEST_MARIADB)";
  }
  return std::nullopt;
}

bool InCiRun() {
  return Env("CI") == "true";
}

OdbcSql::OdbcSql(const std::string& connection_string, bool autocommit) {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  // ODBC wants the version declared before a connection handle is allocated from the environment.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  {
    // As the program makes its connections: its text in UTF-8 whatever the
    // driver.
    const NarrowTextAsUtf8 utf8;
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  }
  env_ = env;
  dbc_ = dbc;
  // The UTF-8 setting has ended by now: it covers only the allocation of the connection handle.
  const SQLRETURN rc = odbc::ConnectDriver(dbc, connection_string);
  if (!SQL_SUCCEEDED(rc)) {
    // The reason is read while the handle still exists. A constructor that throws gets no
    // destructor call, so both handles are freed here.
    const std::string why = Diagnostics(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw std::runtime_error("connecting through ODBC: " + why);
  }
  // From here on the first statement opens a transaction that lasts until Rollback or the
  // destructor, which is how OdbcHold keeps its lock.
  if (!autocommit) {
    SQLSetConnectAttrW(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                       0);
  }
}

OdbcSql::~OdbcSql() {
  // A connection with an open transaction refuses to disconnect, so the transaction is rolled back
  // first; the handles then go in the reverse order of their making.
  SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
  SQLDisconnect(dbc_);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

void OdbcSql::Rollback() {
  SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
}

// Binds the parameters, runs one statement and reads the whole result, with each cell as text or
// Null whatever its column's type. A failure throws a runtime_error whose text starts with
// "state/native", which TryExecute relies on.
std::vector<std::vector<Value>> OdbcSql::Query(const std::string& sql,
                                               const std::vector<Value>& params) {
  SQLHSTMT statement = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &statement);
  struct Bound {
    WideText text;
    int64_t whole = 0;
    SQL_DATE_STRUCT day{};
    SQLLEN length = 0;
  };
  // The driver reads the bound buffers when the statement runs, not when they are bound. The
  // vector therefore has its full size from the start, so that no element moves afterwards.
  std::vector<Bound> bound(params.size());
  // Takes the diagnostics before it frees the statement, and leaves Query by throwing.
  const auto fail = [&](const std::string& what) {
    const std::string why = Diagnostics(SQL_HANDLE_STMT, statement);
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    throw std::runtime_error(why + " (" + what + ")");
  };
  for (size_t i = 0; i < params.size(); ++i) {
    Bound& b = bound[i];
    // These first values serve NULL, which is sent as a wide text without data; the branches below
    // replace them for the other types.
    SQLSMALLINT c_type = SQL_C_WCHAR, sql_type = SQL_WVARCHAR, digits = 0;
    SQLULEN size = 1;
    SQLPOINTER data = nullptr;
    const Value& value = params[i];
    if (IsNull(value)) {
      b.length = SQL_NULL_DATA;
    } else if (const auto* whole = std::get_if<int64_t>(&value)) {
      b.whole = *whole;
      c_type = SQL_C_SBIGINT;
      sql_type = SQL_BIGINT;
      data = &b.whole;
    } else if (const auto* date = std::get_if<Date>(&value)) {
      b.day = {static_cast<SQLSMALLINT>(date->year), static_cast<SQLUSMALLINT>(date->month),
               static_cast<SQLUSMALLINT>(date->day)};
      c_type = SQL_C_TYPE_DATE;
      sql_type = SQL_TYPE_DATE;
      // The length of a date written as yyyy-mm-dd.
      size = 10;
      data = &b.day;
    } else {
      const std::string text = std::holds_alternative<Moeda>(value)
                                   ? MoedaToDecimalText(std::get<Moeda>(value))
                                   : std::holds_alternative<double>(value)
                                         ? std::to_string(std::get<double>(value))
                                         : std::get<std::string>(value);
      b.text = ToWide(text);
      // The length counts bytes and the size counts characters. The size is at least 1 because a
      // driver may refuse 0, as an empty text would give.
      b.length = static_cast<SQLLEN>(b.text.size() * sizeof(SQLWCHAR));
      size = std::max<SQLULEN>(b.text.size(), 1);
      data = b.text.data();
      // An amount travels as text but is declared DECIMAL(19,4), so it does not pass through a
      // binary fraction.
      if (std::holds_alternative<Moeda>(value)) {
        sql_type = SQL_DECIMAL;
        size = 19;
        digits = 4;
      }
    }
    // ODBC numbers parameters from 1. For whole numbers and dates the length stays 0, since their
    // C types have a fixed size.
    if (!SQL_SUCCEEDED(SQLBindParameter(statement, static_cast<SQLUSMALLINT>(i + 1),
                                        SQL_PARAM_INPUT, c_type, sql_type, size, digits, data,
                                        b.length < 0 ? 0 : b.length, &b.length))) {
      fail("bind " + sql);
    }
  }
  WideText text = ToWide(sql);
  const SQLRETURN rc =
      SQLExecDirectW(statement, text.data(), static_cast<SQLINTEGER>(text.size()));
  // SQL_NO_DATA is the answer to an update or delete that touched no row, which is no error.
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) fail(sql);
  std::vector<std::vector<Value>> rows;
  SQLSMALLINT columns = 0;
  SQLNumResultCols(statement, &columns);
  // A statement without a result has no columns, and fetching from it would be an error.
  while (columns > 0 && SQL_SUCCEEDED(SQLFetch(statement))) {
    std::vector<Value> row;
    for (SQLSMALLINT column = 1; column <= columns; ++column) {
      SQLWCHAR cell[2048];
      SQLLEN indicator = 0;
      SQLGetData(statement, static_cast<SQLUSMALLINT>(column), SQL_C_WCHAR, cell, sizeof cell,
                 &indicator);
      Value value;
      if (indicator != SQL_NULL_DATA) {
        // The indicator counts bytes, so it is divided into units. A longer value is cut at 2047,
        // which leaves room for the terminator; an unknown total is negative, turns into a huge
        // unsigned number and ends at the same limit.
        value = FromWide(cell, std::min<size_t>(indicator / sizeof(SQLWCHAR), 2047));
      }
      row.push_back(std::move(value));
    }
    rows.push_back(std::move(row));
  }
  SQLFreeHandle(SQL_HANDLE_STMT, statement);
  return rows;
}

void OdbcSql::Execute(const std::string& sql, const std::vector<Value>& params) {
  Query(sql, params);
}

// Answers an empty text on success, otherwise the error's code up to the first blank: "23505/1
// duplicate key" gives 23505/1.
std::string OdbcSql::TryExecute(const std::string& sql, const std::vector<Value>& params) {
  try {
    Query(sql, params);
    return "";
  } catch (const std::runtime_error& error) {
    const std::string what = error.what();
    return what.substr(0, what.find(' '));
  }
}

Value OdbcSql::QueryValue(const std::string& sql, const std::vector<Value>& params) {
  const auto rows = Query(sql, params);
  // No row and a NULL field give the same answer.
  if (rows.empty() || rows.front().empty()) return Null{};
  return rows.front().front();
}

// Gives an identifier as the shape under test declares it: as written and unquoted, or in lower
// case and quoted. MariaDB gets backquotes, which it accepts whether or not the session has
// ANSI_QUOTES.
std::string OdbcHostDatabase::Name(const std::string& name) const {
  if (!shape_.quoted_lower_case) return name;
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return (route_ == OdbcRoute::kMariaDb ? "`" + lower + "`" : "\"" + lower + "\"");
}

std::string OdbcHostDatabase::AdminString() const {
  return password_.empty() ? connection_string_ : connection_string_ + ";PWD=" + password_;
}

OdbcHostDatabase::OdbcHostDatabase(std::string path, OdbcRoute route, const OdbcShape& shape)
    : path_(std::move(path)), route_(route), shape_(shape) {
  static std::atomic<int> made{0};
  // A server can outlive many test runs and process ids come round again, so a random part is
  // added to keep clear of a database left behind.
  database_ = "banslip_odbc_" + std::to_string(::getpid()) + "_" + std::to_string(++made) + "_" +
              std::to_string(std::random_device{}() % 100000);
  switch (route_) {
    case OdbcRoute::kSqlite:
      // The path itself is only the name that tests open the host by; StringNamed turns it into
      // this file.
      file_ = path_ + ".db";
      connection_string_ = "DRIVER={SQLite3};Database=" + file_;
      break;
    case OdbcRoute::kPostgres: {
      const std::string server = "DRIVER={PostgreSQL Unicode};CommLog=0;Servername=" +
                                 PgKey("host") + ";Port=" + PgKey("port") + ";UserName=" +
                                 PgKey("user");
      // PostgreSQL creates a database only from a connection to another one. This connection
      // closes at the end of the statement.
      OdbcSql(server + ";Database=" + PgKey("dbname")).Execute("CREATE DATABASE " + database_);
      connection_string_ = server + ";Database=" + database_;
      break;
    }
    case OdbcRoute::kMariaDb: {
      const std::string server =
          "DRIVER={MariaDB Unicode};Socket=" + Env("BANSLIP_TEST_MARIADB") + ";User=root";
      OdbcSql(server + ";PWD=root")
          .Execute("CREATE DATABASE " + database_ + " CHARACTER SET utf8mb4 COLLATE " +
                   shape_.collation);
      // root's password kept out of the string, as a File DSN readable by
      // others must keep it: the program gives it as PWD.
      connection_string_ = server + ";Database=" + database_;
      password_ = "root";
      break;
    }
  }
  // The SQLite3 driver creates the file it is given.
  sql_ = std::make_unique<OdbcSql>(AdminString());
  // The mode holds for this session only; the program's connections and those of HoldBill do not
  // have it.
  if (route_ == OdbcRoute::kMariaDb) {
    // The tests' statements quote names as the standard does.
    sql_->Execute("SET SESSION sql_mode = CONCAT(@@sql_mode, ',ANSI_QUOTES')");
  }
  const auto n = [this](const char* name) { return Name(name); };
  const std::string text = route_ == OdbcRoute::kMariaDb ? "VARCHAR(60)" : "VARCHAR(60)";
  std::string bills = "CREATE TABLE " + n("TABELA_CADERNO") + " (" + n("Codigo_Duplicata") +
                      " VARCHAR(20) NOT NULL, " + n("Cliente") + " INTEGER, " + n("Vencimento") +
                      " DATE, " + n("Dia") + " DATE, " + n("Duplicata") + " " + text + ", " +
                      n("valor_total") + " DECIMAL(15,2), " + n("Banco") + " VARCHAR(3), " +
                      n("DATA_ATUALIZADO") + " DATE";
  if (shape_.extra_columns) bills += ", Observacao VARCHAR(200), Anexo VARCHAR(2000)";
  // Numero is written without Name in both shapes, here and in AddBill.
  if (shape_.bill_primary_key) bills += ", Numero INTEGER NOT NULL PRIMARY KEY";
  sql_->Execute(bills + ")");
  // The index is not unique, so a code may stand on several bills; BillField then answers for the
  // first.
  sql_->Execute("CREATE INDEX " + n("ID_DUPLIC") + " ON " + n("TABELA_CADERNO") + " (" +
                n("Codigo_Duplicata") + ")");
  std::string customers =
      "CREATE TABLE " + n("TABELA_CLI") + " (" + n("Codigo_Cliente") + " INTEGER NOT NULL";
  // AddCustomer inserts without naming columns, so this order must match its parameters.
  for (const char* field : {"Nome", "CNPJ", "CIC", "Endereco_Logradouro", "Endereco_Numero",
                            "Endereco_Complemento", "Cidade", "CEP"}) {
    customers += ", " + n(field) + " " + text;
  }
  sql_->Execute(customers + ")");
  sql_->Execute("CREATE UNIQUE INDEX " + n("ID_CLI") + " ON " + n("TABELA_CLI") + " (" +
                n("Codigo_Cliente") + ")");
  sql_->Execute("CREATE TABLE " + n("Tabela_config") + " (" + n("TAXAJUROS") + " DECIMAL(10,4))");
}

OdbcHostDatabase::~OdbcHostDatabase() {
  // The host's own connection goes first, so that it does not stand in the way of the drop. On the
  // SQLite route nothing more is done and the file stays in its folder.
  sql_.reset();
  try {
    if (route_ == OdbcRoute::kPostgres) {
      OdbcSql server("DRIVER={PostgreSQL Unicode};CommLog=0;Servername=" + PgKey("host") +
                     ";Port=" + PgKey("port") + ";UserName=" + PgKey("user") +
                     ";Database=" + PgKey("dbname"));
      // FORCE ends the connections others still hold. The roles follow the database, because
      // PostgreSQL refuses to drop a role that still has rights on something, and those rights go
      // with the tables.
      server.TryExecute("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
      for (const std::string& user : users_) server.TryExecute("DROP ROLE IF EXISTS " + user);
    } else if (route_ == OdbcRoute::kMariaDb) {
      OdbcSql server("DRIVER={MariaDB Unicode};Socket=" + Env("BANSLIP_TEST_MARIADB") +
                     ";User=root;PWD=root");
      server.TryExecute("DROP DATABASE IF EXISTS " + database_);
      for (const std::string& user : users_) server.TryExecute("DROP USER IF EXISTS " + user);
    }
  } catch (const std::runtime_error&) {
    // The server is gone (a test stopped it): so is the database.
  }
}

void OdbcHostDatabase::AddCustomer(const HostCustomer& c) {
  sql_->Execute("INSERT INTO " + Name("TABELA_CLI") + " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {c.codigo, c.nome, c.cnpj, c.cic, c.logradouro, c.numero, c.complemento,
                 c.cidade, c.cep});
}

void OdbcHostDatabase::AddBill(const HostBill& b) {
  const auto n = [this](const char* name) { return Name(name); };
  std::string columns = n("Codigo_Duplicata") + ", " + n("Cliente") + ", " + n("Vencimento") +
                        ", " + n("Dia") + ", " + n("Duplicata") + ", " + n("valor_total") + ", " +
                        n("Banco") + ", " + n("DATA_ATUALIZADO");
  std::string values = "?, ?, ?, ?, ?, ?, ?, ?";
  std::vector<Value> params = {b.id,         b.cliente,     b.vencimento, b.dia,
                               b.duplicata, b.valor_total, b.banco,      b.data_atualizado};
  // Counts every bill, even when the table has no Numero; where it has one, the numbers 1, 2, 3
  // keep the order of adding for BillField.
  ++bills_;
  if (shape_.bill_primary_key) {
    columns += ", Numero";
    values += ", ?";
    params.push_back(bills_);
  }
  sql_->Execute("INSERT INTO " + n("TABELA_CADERNO") + " (" + columns + ") VALUES (" + values + ")",
                params);
}

void OdbcHostDatabase::AddRate(const Value& taxa_juros) {
  sql_->Execute("INSERT INTO " + Name("Tabela_config") + " VALUES (?)", {taxa_juros});
}

Value OdbcHostDatabase::BillField(const std::string& id, const std::string& field) {
  // The first bill spelled exactly so, in the order the bills were added:
  // the engine may find other spellings equal.
  const std::string order = shape_.bill_primary_key       ? " ORDER BY Numero"
                            : route_ == OdbcRoute::kSqlite   ? " ORDER BY rowid"
                            : route_ == OdbcRoute::kPostgres ? " ORDER BY ctid"
                                                             : "";
  for (const auto& row : sql_->Query("SELECT " + Name("Codigo_Duplicata") + ", " + Name(field) +
                                         " FROM " + Name("TABELA_CADERNO") + " WHERE " +
                                         Name("Codigo_Duplicata") + " = ?" + order,
                                     {id})) {
    // Where the collation ignores letter case, a search for a0001 also finds A0001; that row is
    // passed over here.
    if (row[0] == Value(id)) return row[1];
  }
  return Null{};
}

void OdbcHostDatabase::Execute(const std::string& sql) {
  // Each statement is sent by itself, because a driver may take only one at a time. The copy is
  // there to be changed for MariaDB.
  for (std::string statement : Statements(sql)) {
    // MariaDB on Linux tells table names apart by letter case, which the
    // tests' statements do not keep: the host's own tables by the names they
    // were made with. It drops an index only of a table named.
    if (route_ == OdbcRoute::kMariaDb) {
      for (const auto& [index, table] : {std::pair{"ID_CLI", "TABELA_CLI"},
                                         std::pair{"ID_DUPLIC", "TABELA_CADERNO"}}) {
        // The statement must be just these words with single blanks between them, in any letter
        // case: drop index ID_CLI gets ON TABELA_CLI added.
        if (SameIgnoringCase(TrimBlanks(statement), std::string("DROP INDEX ") + index)) {
          statement += std::string(" ON ") + table;
        }
      }
      for (const char* table : {"TABELA_CADERNO", "TABELA_CLI", "Tabela_config"}) {
        const std::string upper_table = ToUpper(std::string_view(table));
        std::string upper = ToUpper(std::string_view(statement));
        for (size_t at = upper.find(upper_table); at != std::string::npos;
             at = upper.find(upper_table, at + 1)) {
          statement.replace(at, upper_table.size(), Name(table));
          upper = ToUpper(std::string_view(statement));
        }
      }
    }
    sql_->Execute(statement);
  }
}

namespace {

// Keeps a bill locked from a second connection for as long as the object lives. The update runs in
// a transaction that is never committed, so the bill is as it was once the object goes.
class OdbcHold : public HeldBill {
 public:
  OdbcHold(const std::string& connection_string, const std::string& update, const std::string& id)
      : sql_(connection_string, /*autocommit=*/false) {
    sql_.Execute(update, {id});
  }
  ~OdbcHold() override { sql_.Rollback(); }

 private:
  OdbcSql sql_;
};

}  // namespace

std::unique_ptr<HeldBill> OdbcHostDatabase::HoldBill(const std::string& id) {
  // Banco is set to itself: the write takes the lock without changing a value. SQLite has no row
  // locks, so there the whole database is held against other writers.
  return std::make_unique<OdbcHold>(AdminString(),
                                    "UPDATE " + Name("TABELA_CADERNO") + " SET " + Name("Banco") +
                                        " = " + Name("Banco") + " WHERE " +
                                        Name("Codigo_Duplicata") + " = ?",
                                    id);
}

// Makes a second path for which the password handed out is not the right one. On the server routes
// the path leads to a new user with another password; SQLite keeps its usual string. The path is
// remembered so that StringNamed and PasswordNamed know it, and a later call takes its place.
HostTables::Refused OdbcHostDatabase::WrongPassword() {
  const std::string secret = "s3nha-err@da";
  refused_path_ = path_ + "-errada";
  refused_string_ =
      route_ == OdbcRoute::kSqlite ? connection_string_ : NewUser("a-senha-certa", true);
  return {refused_path_, secret, secret};
}

// Creates a login for this database and answers its connection string, without the password. It
// serves the two server routes only: whatever is not PostgreSQL is taken for MariaDB.
std::string OdbcHostDatabase::NewUser(const std::string& password, bool may_write) {
  const std::string user = database_ + "_u" + std::to_string(users_.size() + 1);
  // Noted before it is created, so that the destructor also drops a user whose grant failed. Users
  // belong to the whole server and would outlast the database.
  users_.push_back(user);
  if (route_ == OdbcRoute::kPostgres) {
    sql_->Execute("CREATE ROLE " + user + " LOGIN PASSWORD " + Literal(password));
    // PostgreSQL grants on the tables that exist at this moment; one made later needs a grant of
    // its own. MariaDB's grant below covers the database with its later tables too.
    sql_->Execute(std::string("GRANT ") + (may_write ? "ALL" : "SELECT") +
                  " ON ALL TABLES IN SCHEMA public TO " + user);
    // Cuts off the old user and everything after it, then adds the new user and the database
    // again. This needs UserName to come right before Database, as the constructor writes them.
    return connection_string_.substr(0, connection_string_.find(";UserName=")) +
           ";UserName=" + user + ";Database=" + database_;
  }
  sql_->Execute("CREATE USER '" + user + "'@'localhost' IDENTIFIED BY " + Literal(password));
  sql_->Execute(std::string("GRANT ") + (may_write ? "ALL" : "SELECT") + " ON " + database_ +
                ".* TO '" + user + "'@'localhost'");
  return "DRIVER={MariaDB Unicode};Socket=" + Env("BANSLIP_TEST_MARIADB") + ";User=" + user +
         ";Database=" + database_;
}

std::string OdbcHostDatabase::PasswordNamed(const std::string& path,
                                            const std::string& given) const {
  if (password_.empty()) return given;
  // For the refused path the given password must get through unchanged, or the login would
  // succeed. For other paths on MariaDB, root's password replaces whatever the test gave.
  if (!refused_path_.empty() && SameIgnoringCase(path, refused_path_)) return given;
  return password_;
}

std::string OdbcHostDatabase::StringNamed(const std::string& path) const {
  // Asked first, since this path has its own user in the string. Paths compare without regard to
  // letter case, because the program upper-cases its command line.
  if (!refused_path_.empty() && SameIgnoringCase(path, refused_path_)) return refused_string_;
  if (SameIgnoringCase(path, path_)) return connection_string_;
  // Any other name is a database of the route that does not exist.
  if (route_ == OdbcRoute::kSqlite) return "DRIVER={SQLite3};Database=" + path + ".db";
  std::string missing = connection_string_;
  // 10 is the length of ";Database=". When the name ends the string, no semicolon is found and the
  // replacement runs to the end.
  const size_t at = missing.find(";Database=") + 10;
  return missing.replace(at, missing.find(';', at) - at, "banslip_nenhuma");
}

OdbcTestEngine::OdbcTestEngine(OdbcHostDatabase& host, int lock_wait_ms,
                               InterruptionWatch* interruptions)
    : host_(host), lock_wait_ms_(lock_wait_ms), interruptions_(interruptions) {}

std::unique_ptr<Database> OdbcTestEngine::OpenDatabase(const std::string& path,
                                                       const std::string& password) {
  odbc::Bounds bounds = odbc::BoundsForLockWait(lock_wait_ms_);
  // The wait for an answer is fixed at five seconds, whatever BoundsForLockWait chose from the
  // lock wait.
  bounds.answer_wait_ms = 5000;
  return odbc::OpenDatabase(path, host_.StringNamed(path), host_.PasswordNamed(path, password),
                            bounds, interruptions_);
}

}  // namespace banslip::testing
