/*
 * Makes a database of its own on the test server by starting the server's command-line client for
 * each request, and writes the File DSN that names it. Values travel inside the SQL as literals,
 * and what comes back is the client's plain text. The free Client function runs each request and
 * records a test failure when the client ends badly, yet still returns its output, so the test
 * goes on. The database is made first, then its tables, then the DSN; the destructor drops the
 * database and leaves the DSN file where it is.
 */
#include "tests/support/mariadb_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "values/engine_text.h"

namespace banslip::testing {
namespace {

// The tables as a MariaDB host declares them: the same names, fields and
// indexes as the SQLite file's, in the server's own types.
constexpr const char* kSchema = R"sql(
CREATE TABLE TABELA_CADERNO (
  Numero INT AUTO_INCREMENT PRIMARY KEY,
  Codigo_Duplicata VARCHAR(40) NOT NULL,
  Cliente INT,
  Vencimento DATE,
  Dia DATE,
  Duplicata VARCHAR(40),
  valor_total DECIMAL(19,4),
  Banco VARCHAR(10),
  DATA_ATUALIZADO DATE
) ENGINE=InnoDB;
CREATE INDEX ID_DUPLIC ON TABELA_CADERNO (Codigo_Duplicata);
CREATE TABLE TABELA_CLI (
  Codigo_Cliente INT NOT NULL,
  Nome VARCHAR(100),
  CNPJ VARCHAR(20),
  CIC VARCHAR(20),
  Endereco_Logradouro VARCHAR(100),
  Endereco_Numero VARCHAR(20),
  Endereco_Complemento VARCHAR(100),
  Cidade VARCHAR(100),
  CEP VARCHAR(10)
) ENGINE=InnoDB;
CREATE UNIQUE INDEX ID_CLI ON TABELA_CLI (Codigo_Cliente);
CREATE TABLE Tabela_config (TAXAJUROS DECIMAL(19,4)) ENGINE=InnoDB;
)sql";

// Tries the value's types one after the other, text last. In text, quotes and backslashes are
// doubled, because MariaDB by default reads a backslash as an escape: d'Oeste becomes 'd''Oeste'.
std::string Literal(const Value& value) {
  if (IsNull(value)) return "NULL";
  if (const auto* number = std::get_if<int64_t>(&value)) return std::to_string(*number);
  if (const auto* real = std::get_if<double>(&value)) return std::to_string(*real);
  if (const auto* moeda = std::get_if<Moeda>(&value)) return MoedaToDecimalText(*moeda);
  if (const auto* date = std::get_if<Date>(&value)) return "'" + DateToIsoText(*date) + "'";
  std::string quoted = "'";
  for (const char c : std::get<std::string>(value)) {
    if (c == '\'' || c == '\\') quoted += c;
    quoted += c;
  }
  return quoted + "'";
}

std::string Client(const std::string& socket, const std::string& database,
                   const std::string& sql) {
  Launch client;
  client.program = "/usr/bin/mariadb";
  // --no-defaults keeps the machine's option files out and must come first. -N leaves out the
  // column names, -B separates fields by tabs, and --raw leaves special characters unescaped, so
  // BillField gets the value as stored.
  client.arguments = {"--no-defaults", "-S", socket, "-uroot", "-proot", "-N", "-B", "--raw",
                      "--default-character-set=utf8mb4"};
  if (!database.empty()) client.arguments.push_back(database);
  client.arguments.push_back("-e");
  client.arguments.push_back(sql);
  const Ended ended = RunToEnd(client);
  EXPECT_EQ(ended.status, 0) << sql << "\n" << ended.output;
  return ended.output;
}

}  // namespace

std::optional<std::string> TestMariaDbSocket() {
  const char* socket = std::getenv("BANSLIP_TEST_MARIADB");
  // A variable set to nothing counts as no server.
  if (socket == nullptr || *socket == '\0') return std::nullopt;
  return std::string(socket);
}

bool MariaDbRequired() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

MariaDbHost::MariaDbHost(const std::string& socket, const std::string& folder)
    : socket_(socket) {
  // The process id keeps test processes running side by side apart, and the counter keeps the
  // hosts of one process apart: the first host of process 4711 is erp_4711_0.
  static std::atomic<int> count{0};
  database_ = "erp_" + std::to_string(::getpid()) + "_" + std::to_string(count++);
  // No database is named here, since it does not exist yet; the member Client on the next line
  // names it.
  testing::Client(socket_, "", "CREATE DATABASE " + database_ + " CHARACTER SET utf8mb4");
  Client(kSchema);
  dsn_ = folder + "/" + database_ + ".dsn";
  WriteFile(dsn_, "[ODBC]\r\nDRIVER=MariaDB Unicode\r\nSocket=" + socket_ +
                      "\r\nDatabase=" + database_ + "\r\nUser=root\r\n");
}

MariaDbHost::~MariaDbHost() {
  testing::Client(socket_, "", "DROP DATABASE IF EXISTS " + database_);
}

std::string MariaDbHost::Client(const std::string& sql) const {
  return testing::Client(socket_, database_, sql);
}

void MariaDbHost::AddCustomer(const HostCustomer& c) {
  // The insert names no columns, so the values must keep the order of TABELA_CLI in kSchema.
  Client("INSERT INTO TABELA_CLI VALUES (" + std::to_string(c.codigo) + ", " + Literal(c.nome) +
         ", " + Literal(c.cnpj) + ", " + Literal(c.cic) + ", " + Literal(c.logradouro) + ", " +
         Literal(c.numero) + ", " + Literal(c.complemento) + ", " + Literal(c.cidade) + ", " +
         Literal(c.cep) + ")");
}

void MariaDbHost::AddBill(const HostBill& b) {
  // Numero is left out: the server numbers the bills as they come, and BillField takes the lowest
  // number as the first.
  Client(
      "INSERT INTO TABELA_CADERNO (Codigo_Duplicata, Cliente, Vencimento, Dia, Duplicata, "
      "valor_total, Banco, DATA_ATUALIZADO) VALUES (" +
      Literal(b.id) + ", " + Literal(b.cliente) + ", " + Literal(b.vencimento) + ", " +
      Literal(b.dia) + ", " + Literal(b.duplicata) + ", " + Literal(b.valor_total) + ", " +
      Literal(b.banco) + ", " + Literal(b.data_atualizado) + ")");
}

void MariaDbHost::AddRate(const Value& taxa_juros) {
  Client("INSERT INTO Tabela_config VALUES (" + Literal(taxa_juros) + ")");
}

Value MariaDbHost::BillField(const std::string& id, const std::string& field) {
  // The first bill of that exact spelling, as the other backends answer.
  std::string answer = Client("SELECT " + field +
                              " IS NULL, " + field + " FROM TABELA_CADERNO WHERE "
                              "Codigo_Duplicata = " + Literal(id) +
                              " COLLATE utf8mb4_bin ORDER BY Numero LIMIT 1");
  // The first column tells NULL from a text that reads NULL: "0\t347\n" gives 347, "1\tNULL\n"
  // gives Null. No answer means no such bill, which also gives Null.
  if (answer.empty() || answer.starts_with("1\t")) return Null{};
  answer = answer.substr(2);
  // Takes off only the break that ends the row; one that closes the value itself stays.
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer;
}

void MariaDbHost::Execute(const std::string& sql) { Client(sql); }

std::unique_ptr<HeldBill> MariaDbHost::HoldBill(const std::string&) {
  ADD_FAILURE() << "a held bill on MariaDB is not made here";
  return nullptr;
}

HostTables::Refused MariaDbHost::WrongPassword() {
  ADD_FAILURE() << "a wrong password on MariaDB is not made here";
  return {};
}

}  // namespace banslip::testing
