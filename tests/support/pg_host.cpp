/*
 * Gives each test a PostgreSQL database of its own on the server named by BANSLIP_TEST_PG, with
 * the host's tables laid out in one of several shapes. ScratchDatabase creates the database and
 * drops it with its roles; PgHostDatabase turns a PgShape into DDL, runs it there and writes the
 * connection file that path() names. Rows go in and come out through PgSql, whose results are text
 * or Null whatever the column type. Every table or column name the shape may quote must pass
 * through Name, or the quoted shapes would not find it.
 */
#include "tests/support/pg_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "postgres/pg_values.h"

namespace banslip::testing {
namespace {

// Makes an SQL identifier that keeps its letter case. Inner quotes are doubled: a"b becomes
// "a""b".
std::string Quote(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

// Makes an SQL string literal, doubling apostrophes: d'agua becomes 'd''agua'. It serves CREATE
// ROLE, a utility statement that takes no $1 parameters.
std::string Literal(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted.push_back('\'');
    quoted.push_back(c);
  }
  return quoted + "'";
}

// Reads one setting out of the server's connection string. libpq lists every keyword it knows,
// with a null value for those the string leaves out, and for these the result is empty.
std::string ServerOption(const char* keyword) {
  const std::optional<std::string> server = TestServer();
  if (!server) throw std::runtime_error("BANSLIP_TEST_PG is not set");
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(server->c_str(), &error);
  if (options == nullptr) {
    if (error != nullptr) PQfreemem(error);
    throw std::runtime_error("BANSLIP_TEST_PG is no connection string");
  }
  std::string value;
  for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (std::string(option->keyword) == keyword && option->val != nullptr) value = option->val;
  }
  // The values belong to the option list, so the wanted one has been copied before the list is
  // freed.
  PQconninfoFree(options);
  return value;
}

Value CellAt(const PGresult* result, int row, int column) {
  // PQgetvalue gives an empty string for NULL too, so the null test must come first to keep the
  // two apart.
  if (PQgetisnull(result, row, column) != 0) return Null{};
  return std::string(PQgetvalue(result, row, column));
}

}  // namespace

std::optional<std::string> TestServer() {
  const char* server = std::getenv("BANSLIP_TEST_PG");
  // An empty variable counts as unset.
  if (server == nullptr || *server == '\0') return std::nullopt;
  return std::string(server);
}

bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

PgSql::PgSql(const std::string& connection_string) : conn_(PQconnectdb(connection_string.c_str())) {
  // A failed PQconnectdb still returns an object to be freed. The destructor does not run when the
  // constructor throws, so it is freed here, after its message has been copied.
  if (PQstatus(conn_) != CONNECTION_OK) {
    const std::string why = PQerrorMessage(conn_);
    PQfinish(conn_);
    throw std::runtime_error("connecting to the test server: " + why);
  }
  // Keeps notices, such as those of DROP ... IF EXISTS on something absent, out of the test
  // output.
  Execute("SET client_min_messages = warning");
  // The tests' texts are UTF-8 whatever the database's encoding (a SQL_ASCII
  // one takes the bytes as they are).
  PQsetClientEncoding(conn_, "UTF8");
}

PgSql::~PgSql() {
  PQfinish(conn_);
}

std::vector<std::vector<Value>> PgSql::Query(const std::string& sql,
                                             const std::vector<Value>& params) {
  // values holds pointers into these strings, so texts must be complete before the first pointer
  // is taken: a growing vector moves its strings, and short ones move with their characters.
  std::vector<std::optional<std::string>> texts;
  for (const Value& param : params) texts.push_back(pg::ParamText(param));
  std::vector<const char*> values;
  for (const auto& text : texts) values.push_back(text ? text->c_str() : nullptr);
  // PQexec accepts several statements separated by semicolons, which the schema relies on, and
  // runs them as one transaction unless they say otherwise. PQexecParams takes a single statement.
  // The null types let the server infer each parameter's type from its place, and the final 0 asks
  // for results as text.
  PGresult* result = params.empty()
                         ? PQexec(conn_, sql.c_str())
                         : PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()),
                                        nullptr, values.data(), nullptr, nullptr, 0);
  const ExecStatusType status = PQresultStatus(result);
  // Statements without rows end in COMMAND_OK and fall through to an empty result.
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    const std::string why = PQresultErrorMessage(result);
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    PQclear(result);
    throw std::runtime_error(std::string(state != nullptr ? state : "") + " " + sql + ": " + why);
  }
  std::vector<std::vector<Value>> rows;
  for (int row = 0; row < PQntuples(result); ++row) {
    std::vector<Value> values_of_row;
    for (int column = 0; column < PQnfields(result); ++column) {
      values_of_row.push_back(CellAt(result, row, column));
    }
    rows.push_back(std::move(values_of_row));
  }
  PQclear(result);
  return rows;
}

void PgSql::Execute(const std::string& sql, const std::vector<Value>& params) {
  Query(sql, params);
}

std::string PgSql::TryExecute(const std::string& sql, const std::vector<Value>& params) {
  try {
    Query(sql, params);
    return "";
  } catch (const std::runtime_error& error) {
    const std::string what = error.what();
    // Cuts the message at its first space: "42P01 SELECT ..." gives "42P01".
    return what.substr(0, what.find(' '));
  }
}

Value PgSql::QueryValue(const std::string& sql, const std::vector<Value>& params) {
  const auto rows = Query(sql, params);
  // As in SqlConnection, no row and a NULL field both give Null.
  if (rows.empty() || rows.front().empty()) return Null{};
  return rows.front().front();
}

int PgSql::ServerPid() const {
  return PQbackendPID(conn_);
}

// The name joins process id, a counter and a random number, as in banslip_4711_1_80523, so that
// parallel test processes and several databases in one process do not collide. It has only
// lower-case letters, digits and underscores and so needs no quoting.
ScratchDatabase::ScratchDatabase(const std::string& options)
    : host_(ServerOption("host")), port_(ServerOption("port")) {
  static std::atomic<int> made{0};
  name_ = "banslip_" + std::to_string(::getpid()) + "_" + std::to_string(++made) + "_" +
          std::to_string(std::random_device{}() % 100000);
  // CREATE DATABASE cannot run inside a transaction, so it is sent alone. This temporary
  // connection closes at the end of the statement; later work uses sql_, connected to the new
  // database.
  PgSql(*TestServer()).Execute("CREATE DATABASE " + name_ + (options.empty() ? "" : " " + options));
  sql_ = std::make_unique<PgSql>(ConnectionString());
}

ScratchDatabase::~ScratchDatabase() {
  // The order matters. A database cannot be dropped from a connection to itself, so sql_ closes
  // and another connection drops it. FORCE ends sessions that a test left open. Roles go last,
  // because the server refuses to drop a role that still has grants in a database.
  sql_.reset();
  try {
    PgSql server(*TestServer());
    server.TryExecute("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    for (const std::string& role : roles_) server.TryExecute("DROP ROLE IF EXISTS " + role);
  } catch (const std::runtime_error&) {
    // The server is gone (a test stopped it): so is the database.
  }
}

std::string ScratchDatabase::ConnectionString(const std::string& user) const {
  // Only host and port come from the test server's string. No password is included; WrongPassword
  // appends its own.
  return "host=" + host_ + " port=" + port_ + " dbname=" + name_ + " user=" + user;
}

std::string ScratchDatabase::MakeRole(const std::string& password) {
  // Roles belong to the whole server, not to one database, so the name starts with the database's:
  // the first is name_ plus "_r1".
  const std::string role = name_ + "_r" + std::to_string(roles_.size() + 1);
  sql_->Execute("CREATE ROLE " + role + " LOGIN PASSWORD " + Literal(password));
  // Noted before the GRANT, so that the destructor drops the role even if the GRANT fails.
  roles_.push_back(role);
  // Covers only the tables that exist now; call MakeRole after the schema is made.
  sql_->Execute("GRANT ALL ON ALL TABLES IN SCHEMA public TO " + role);
  return role;
}

const std::vector<PgShape>& PgShapes() {
  // Built once, on the first call. Each shape sets only what differs from the defaults of PgShape,
  // and the empty one is the default layout itself.
  static const std::vector<PgShape> shapes = [] {
    std::vector<PgShape> list;
    list.push_back({});
    PgShape fixed;
    fixed.name = "char-keys-money-timestamps";
    // char(16) pads keys with blanks: "A0001" is stored with eleven after it. The cast to text in
    // BillField and HoldBill drops them again.
    fixed.bill_key_type = "char(16) NOT NULL";
    fixed.customer_key_type = "bigint NOT NULL";
    fixed.amount_type = "money";
    fixed.date_type = "timestamp";
    fixed.mark_type = "char(3)";
    fixed.text_type = "char(40)";
    fixed.extra_columns = true;
    fixed.bill_primary_key = true;
    list.push_back(fixed);
    // Dates as instants, read and written in the server's zone.
    PgShape zoned;
    zoned.name = "timestamptz-dates";
    zoned.date_type = "timestamptz";
    zoned.text_type = "char(60)";
    list.push_back(zoned);
    PgShape upper;
    upper.name = "text-key-upper-index";
    upper.bill_key_type = "text NOT NULL";
    // The server can use this index only for conditions on upper(Codigo_Duplicata), not on the
    // bare column.
    upper.bill_index = "upper(Codigo_Duplicata)";
    upper.text_type = "text";
    list.push_back(upper);
    PgShape quoted;
    quoted.name = "quoted-names-descending";
    quoted.quoted = true;
    // The index text is pasted into the DDL without passing through Name, so a quoted shape must
    // quote the column itself.
    quoted.bill_index = "\"Codigo_Duplicata\" DESC";
    quoted.bill_unique = true;
    list.push_back(quoted);
    PgShape partitions;
    partitions.name = "partitions";
    partitions.spans = "partitions";
    list.push_back(partitions);
    PgShape inheritance;
    inheritance.name = "inheritance-quoted-primary-key";
    inheritance.spans = "inheritance";
    inheritance.quoted = true;
    inheritance.bill_index = "\"Codigo_Duplicata\"";
    inheritance.bill_primary_key = true;
    list.push_back(inheritance);
    // Keys compared without regard to letter case: a type, a collation of
    // the column, a collation of the index alone; and an index in a
    // collation of its own that tells letters apart.
    const std::string case_blind_collation =
        "CREATE COLLATION sem_caixa (provider = icu, locale = 'und-u-ks-level2', "
        "deterministic = false)";
    PgShape citext;
    citext.name = "citext-key";
    // An extension belongs to one database, so it is created in the new one before a table uses
    // its type.
    citext.prelude = "CREATE EXTENSION citext";
    citext.bill_key_type = "citext NOT NULL";
    citext.case_blind = true;
    list.push_back(citext);
    PgShape blind_column;
    blind_column.name = "case-blind-collation-key";
    blind_column.prelude = case_blind_collation;
    blind_column.bill_key_type = "text COLLATE sem_caixa NOT NULL";
    blind_column.case_blind = true;
    list.push_back(blind_column);
    PgShape blind_index;
    blind_index.name = "case-blind-collation-index";
    blind_index.prelude = case_blind_collation;
    // Here the column itself still tells "a" from "A"; only the index treats them as one.
    blind_index.bill_index = "Codigo_Duplicata COLLATE sem_caixa";
    blind_index.case_blind = true;
    list.push_back(blind_index);
    PgShape c_index;
    c_index.name = "c-collation-index";
    c_index.bill_index = "Codigo_Duplicata COLLATE \"C\"";
    list.push_back(c_index);
    // A LATIN1 database under the "C" ctype, whose upper() leaves accented
    // letters alone.
    PgShape latin1;
    latin1.name = "latin1-upper-index";
    // Only template0 may be copied with an encoding or locale other than its own.
    latin1.database_options =
        "ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0";
    latin1.bill_key_type = "text NOT NULL";
    latin1.bill_index = "upper(Codigo_Duplicata)";
    list.push_back(latin1);
    // A language's order, where letter case weighs least.
    PgShape icu_index;
    icu_index.name = "icu-collation-index";
    icu_index.bill_index = "Codigo_Duplicata COLLATE \"und-x-icu\"";
    list.push_back(icu_index);
    return list;
  }();
  return shapes;
}

std::string PgHostDatabase::Name(const std::string& name) const {
  // Unquoted, the server folds TABELA_CADERNO to tabela_caderno; quoted, it keeps the capitals and
  // must then be quoted in every statement.
  return shape_.quoted ? Quote(name) : name;
}

PgHostDatabase::PgHostDatabase(std::string path, const PgShape& shape)
    : path_(std::move(path)), shape_(shape), database_(shape.database_options) {
  const PgShape& s = shape_;
  const auto n = [this](const char* name) { return Name(name); };
  // Takes the bare type for Cliente, so that a bill may lack a customer: "bigint NOT NULL" gives
  // "bigint". Without that suffix find returns npos and the whole text stays.
  const std::string customer_ref =
      s.customer_key_type.substr(0, s.customer_key_type.find(" NOT NULL"));
  // Must run before the tables, whose types and indexes may need the extension or collation.
  if (!s.prelude.empty()) database_.sql().Execute(s.prelude);
  std::string sql = "CREATE TABLE " + n("TABELA_CADERNO") + " (" + n("Codigo_Duplicata") + " " +
                    s.bill_key_type + ", " + n("Cliente") + " " + customer_ref + ", " +
                    n("Vencimento") + " " + s.date_type + ", " + n("Dia") + " " + s.date_type +
                    ", " + n("Duplicata") + " text, " + n("valor_total") + " " + s.amount_type +
                    ", " + n("Banco") + " " + s.mark_type + ", " + n("DATA_ATUALIZADO") + " " +
                    s.date_type;
  if (s.extra_columns) sql += ", Observacao text, Anexo bytea, Criado timestamptz DEFAULT now()";
  // Numero is left unquoted even in quoted shapes, so it is stored as numero; AddBillBeside writes
  // it the same way. BY DEFAULT lets an insert give its own number.
  if (s.bill_primary_key) sql += ", Numero bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
  // Filial defaults to 1, which puts the rows of AddBill in TABELA_CADERNO_1, while other values
  // fall to the DEFAULT partition. A primary key on a partitioned table must include the partition
  // column, so this shape cannot be joined with bill_primary_key. With inheritance neither keys
  // nor indexes pass to the second table, so it declares its own.
  if (s.spans == "partitions") {
    sql += ", " + n("Filial") + " integer NOT NULL DEFAULT 1) PARTITION BY LIST (" + n("Filial") +
           "); CREATE TABLE " + n("TABELA_CADERNO_1") + " PARTITION OF " + n("TABELA_CADERNO") +
           " FOR VALUES IN (1); CREATE TABLE " + n("TABELA_CADERNO_2") + " PARTITION OF " +
           n("TABELA_CADERNO") + " DEFAULT";
  } else if (s.spans == "inheritance") {
    // The second table keys its rows as the first does, apart from it.
    sql += "); CREATE TABLE " + n("TABELA_CADERNO_2") + " (" +
           (s.bill_primary_key ? "PRIMARY KEY (Numero)" : "") + ") INHERITS (" +
           n("TABELA_CADERNO") + "); CREATE INDEX ON " + n("TABELA_CADERNO_2") + " (" +
           s.bill_index + ")";
  } else {
    sql += ")";
  }
  // On a partitioned table the server makes a matching index in each partition as well.
  sql += "; CREATE " + std::string(s.bill_unique ? "UNIQUE " : "") + "INDEX " + n("ID_DUPLIC") +
         " ON " + n("TABELA_CADERNO") + " (" + s.bill_index + "); ";
  sql += "CREATE TABLE " + n("TABELA_CLI") + " (" + n("Codigo_Cliente") + " " + s.customer_key_type;
  for (const char* text : {"Nome", "CNPJ", "CIC", "Endereco_Logradouro", "Endereco_Numero",
                           "Endereco_Complemento", "Cidade", "CEP"}) {
    sql += ", " + n(text) + " " + s.text_type;
  }
  // Foto has to stay last: AddCustomer names no columns, and its nine values fill the first nine.
  if (s.extra_columns) sql += ", Foto bytea";
  sql += "); CREATE UNIQUE INDEX " + n("ID_CLI") + " ON " + n("TABELA_CLI") + " (" +
         n("Codigo_Cliente") + "); CREATE TABLE " + n("Tabela_config") + " (" + n("TAXAJUROS") +
         " numeric(10,4))";
  // Sent without parameters, so all statements run in one transaction and an error leaves no
  // half-made schema.
  database_.sql().Execute(sql);
  // The temporary stream closes at the end of this statement, so the file is complete when the
  // constructor returns.
  std::ofstream(path_) << "# O banco de dados do ERP no servidor de teste\n"
                       << database_.ConnectionString() << "\n";
}

void PgHostDatabase::AddCustomer(const HostCustomer& c) {
  const auto n = [this](const char* name) { return Name(name); };
  sql().Execute(
      "INSERT INTO " + n("TABELA_CLI") + " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
      {c.codigo, c.nome, c.cnpj, c.cic, c.logradouro, c.numero, c.complemento, c.cidade, c.cep});
}

void PgHostDatabase::AddBill(const HostBill& b) {
  const auto n = [this](const char* name) { return Name(name); };
  // Columns are named because some shapes add others to this table, which then take their
  // defaults.
  sql().Execute("INSERT INTO " + n("TABELA_CADERNO") + " (" + n("Codigo_Duplicata") + ", " +
                    n("Cliente") + ", " + n("Vencimento") + ", " + n("Dia") + ", " +
                    n("Duplicata") + ", " + n("valor_total") + ", " + n("Banco") + ", " +
                    n("DATA_ATUALIZADO") + ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
                {b.id, b.cliente, b.vencimento, b.dia, b.duplicata, b.valor_total, b.banco,
                 b.data_atualizado});
}

void PgHostDatabase::AddBillBeside(const HostBill& b) {
  // A shape with a single table has no place beside it, so the bill goes in as usual.
  if (shape_.spans.empty()) return AddBill(b);
  const auto n = [this](const char* name) { return Name(name); };
  // A partition is chosen by Filial. A table inheriting from the bills' is
  // not bound by its primary key: its row takes the last number the bills'
  // own rows have, as two tables numbered apart come to share numbers.
  std::string column, value;
  if (shape_.spans == "partitions") {
    column = ", " + n("Filial");
    // 2 is not in the first partition's list (1), so the server puts the row in TABELA_CADERNO_2.
    value = ", 2";
  } else if (shape_.bill_primary_key) {
    column = ", Numero";
    // ONLY leaves out the inheriting table's rows. With bills numbered 1 to 3 in the first table,
    // the new row also gets 3. The first table must already hold a bill, or max is NULL and the
    // primary key refuses it.
    value = ", (SELECT max(Numero) FROM ONLY " + n("TABELA_CADERNO") + ")";
  }
  // The server routes rows from a partitioned table to its partitions but does nothing of the kind
  // for inheritance, so there the second table is named directly.
  sql().Execute(
      "INSERT INTO " + n(shape_.spans == "partitions" ? "TABELA_CADERNO" : "TABELA_CADERNO_2") +
          " (" + n("Codigo_Duplicata") + ", " + n("Cliente") + ", " + n("Vencimento") + ", " +
          n("Dia") + ", " + n("Duplicata") + ", " + n("valor_total") + ", " + n("Banco") + ", " +
          n("DATA_ATUALIZADO") + column + ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8" + value + ")",
      {b.id, b.cliente, b.vencimento, b.dia, b.duplicata, b.valor_total, b.banco,
       b.data_atualizado});
}

void PgHostDatabase::AddRate(const Value& taxa_juros) {
  sql().Execute("INSERT INTO " + Name("Tabela_config") + " VALUES ($1)", {taxa_juros});
}

Value PgHostDatabase::BillField(const std::string& id, const std::string& field) {
  // The cast to text and the "C" collation make the match exact even where the key's type or
  // collation ignores case: "a0001" does not find "A0001". The field is cast too, so a date comes
  // back as ISO text under the server's default DateStyle.
  return sql().QueryValue("SELECT " + Name(field) + "::text FROM " + Name("TABELA_CADERNO") +
                              " WHERE " + Name("Codigo_Duplicata") +
                              "::text COLLATE \"C\" = $1 ORDER BY ctid",
                          {id});
}

namespace {

class PgHold : public HeldBill {
 public:
  PgHold(const std::string& connection_string, const std::string& select, const std::string& id)
      : sql_(connection_string) {
    // FOR UPDATE locks last until the transaction ends; without BEGIN they would go as soon as the
    // SELECT finished.
    sql_.Execute("BEGIN");
    // An id that matches no bill locks nothing and raises no error.
    sql_.Execute(select, {id});
  }
  // Ends the transaction and with it the lock. TryExecute does not throw when the server refuses,
  // as a destructor requires.
  ~PgHold() override { sql_.TryExecute("ROLLBACK"); }

 private:
  PgSql sql_;
};

}  // namespace

std::unique_ptr<HeldBill> PgHostDatabase::HoldBill(const std::string& id) {
  // The hold needs a connection of its own, since a row lock never blocks the session that took
  // it. The match is the one BillField uses.
  return std::make_unique<PgHold>(database_.ConnectionString(),
                                  "SELECT 1 FROM " + Name("TABELA_CADERNO") + " WHERE " +
                                      Name("Codigo_Duplicata") +
                                      "::text COLLATE \"C\" = $1 FOR UPDATE",
                                  id);
}

HostTables::Refused PgHostDatabase::WrongPassword() {
  // The role exists and may log in, so the password is the only thing wrong with the connection.
  // Each call makes a further role and overwrites the same file.
  const std::string role = database_.MakeRole("a-senha-certa");
  const std::string file = path_ + "-errada.pgconn";
  const std::string secret = "s3nha-err@da";
  std::ofstream(file) << database_.ConnectionString(role) << " password=" << secret << "\n";
  // Only its owner may read a connection file that holds a password.
  ::chmod(file.c_str(), 0600);
  // The password member is empty because the wrong password stands in the file; secret repeats it
  // for the test to search for.
  return {file, "", secret};
}

}  // namespace banslip::testing
