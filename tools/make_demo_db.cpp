// banslip_make_demo_db <file> [password]
// banslip_make_demo_db --postgres <connection file>
//
// Creates a demo host database: the host's three tables with their indexes and
// a few customers and bills to print. The password is the argument, else the
// environment variable BANSLIP_DB_PASSWORD, else the installation's default
// (as the programs read them);
// an empty password makes a plain, unencrypted file. An existing file is never
// overwritten. With --postgres the same tables and records are made in the
// database on a PostgreSQL server that the connection file names (created
// without quotes, so in lower case, as ERPs create them); tables that exist
// already are never touched.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "job/help_version.h"
#include "platform/installation.h"
#include "sqlite/sqlite_connection.h"
#include "tools/demo_schema.h"
#include "values/failure.h"
#ifdef BANSLIP_DEMO_POSTGRES
#include "postgres/connection_file.h"
#include "postgres/pg_connection.h"
#include "postgres/pg_values.h"
#endif

namespace banslip {
namespace {

Moeda Reais(int64_t centavos) {
  return Moeda::FromTenThousandths(centavos * 100);
}

// Runs one insert statement (SQLite's ?N parameters) with its values.
using InsertFunction = std::function<void(const char* sql, const std::vector<Value>& values)>;

// The demo's customers, bills and rate, through `insert`.
void InsertDemoRecords(const InsertFunction& insert) {
  const Value none = Null{};
  // Code, name, CNPJ, CPF, street, number, complement, city, postal code.
  const std::vector<std::vector<Value>> customers = {
      {int64_t{15}, "Comércio de Calçados São João Ltda", "12345678000195", none, "Rua das Flores",
       "123", "Sala 4", "São Paulo", "01310-100"},
      {int64_t{27}, "José Antônio Conceição", "", "12345678909", "Avenida Brasil", "4500", "",
       "Ribeirão Preto", "14020-260"},
      // Neither tax number; a house number without a street.
      {int64_t{31}, "Maria Eugênia Ávila", none, none, "", "88", none, "Florianópolis",
       "88010-000"},
      {int64_t{42}, "Padaria Pão Dourado ME", "98765432000110", none, "Travessa Açaí", none, none,
       "Belém", "66010-020"},
  };
  for (const auto& customer : customers) insert(demo::kInsertCustomerSql, customer);

  // Identifier, customer, due date, document date, document number, amount,
  // bank, date printed.
  const std::vector<std::vector<Value>> bills = {
      {"A0001", int64_t{15}, Date{2004, 5, 10}, Date{2004, 4, 20}, "471", Reais(23456), none, none},
      {"A0002", int64_t{27}, Date{2004, 5, 15}, Date{2004, 4, 20}, "472", Reais(150000), none,
       none},
      {"A0003", int64_t{31}, Date{2004, 6, 1}, Date{2004, 4, 22}, "473", Reais(8990), none, none},
      {"A0004", int64_t{42}, Date{2004, 6, 10}, Date{2004, 4, 25}, "474", Reais(1234567), none,
       none},
      // Stored in small letters; the command line asks for it in capitals.
      {"a0005", int64_t{15}, Date{2004, 7, 1}, Date{2004, 5, 2}, "475", Reais(50000), none, none},
      // Its customer does not exist.
      {"A0006", int64_t{999}, Date{2004, 7, 5}, Date{2004, 5, 3}, "476", Reais(7500), none, none},
  };
  for (const auto& bill : bills) insert(demo::kInsertBillSql, bill);

  // 0,33 % a day.
  insert(demo::kInsertRateSql, {Moeda::FromTenThousandths(3300)});
}

void FillDemo(sqlite::Connection& connection) {
  if (sqlite3_exec(connection.db, demo::kHostSchemaSql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw sqlite::EngineFailure(connection);
  }
  InsertDemoRecords([&connection](const char* sql, const std::vector<Value>& values) {
    sqlite::Statement statement(connection, sql);
    for (size_t i = 0; i < values.size(); ++i) statement.Bind(static_cast<int>(i + 1), values[i]);
    statement.Step();
  });
}

#ifdef BANSLIP_DEMO_POSTGRES
// The demo's tables in the database the connection file `path` names, in one
// transaction: all of them or, when one exists already, none.
int FillPostgres(const std::string& path) {
  try {
    const DatabaseFileKind kind = ClassifyDatabaseFileAt(path, path);
    if (kind.kind == DatabaseFileKind::kRefused) throw kind.refusal;
    if (kind.kind != DatabaseFileKind::kConnection) {
      throw Failure{err::kNotADatabase, "'" + path + "' não é um arquivo de conexão."};
    }
    pg::Connection connection(path, kind.connection_string, pg::BoundsForLockWait(30000));
    std::vector<pg::Step> steps = {pg::Step::Run("BEGIN")};
    // The schema's types as PostgreSQL names them; the statements one by one.
    std::string schema = demo::kHostSchemaSql;
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {" TEXT", " varchar(60)"}, {" CURRENCY", " numeric(19,4)"}, {" DATE", " date"}}) {
      for (size_t at = schema.find(from); at != std::string::npos; at = schema.find(from, at)) {
        schema.replace(at, from.size(), to);
        at += to.size();
      }
    }
    for (size_t start = 0, end; (end = schema.find(';', start)) != std::string::npos;
         start = end + 1) {
      steps.push_back(pg::Step::Run(schema.substr(start, end - start)));
    }
    InsertDemoRecords([&steps](const char* sql, const std::vector<Value>& values) {
      std::string text = sql;
      for (size_t at = text.find('?'); at != std::string::npos; at = text.find('?', at)) {
        text[at] = '$';
      }
      std::vector<std::optional<std::string>> params;
      for (const Value& value : values) params.push_back(pg::ParamText(value));
      steps.push_back(pg::Step::Run(text, params));
    });
    steps.push_back(pg::Step::Run("COMMIT"));
    for (const pg::Result& result : connection.Exchange(steps)) {
      if (!result.Ok()) throw connection.FailureOf(result, "criar as tabelas de demonstração");
    }
  } catch (const Failure& failure) {
    std::cerr << FailureMessage(failure) << "\n";
    return 1;
  }
  std::cout << "Tabelas de demonstração criadas no banco de dados de " << path << "\n";
  return 0;
}
#endif

constexpr std::string_view kAjuda =
    "Uso: banslip_make_demo_db ARQUIVO [SENHA]\n"
    "     banslip_make_demo_db --postgres ARQUIVO_DE_CONEXAO\n"
    "     banslip_make_demo_db --help | --version\n"
    "\n"
    "Cria ARQUIVO, um banco de dados de demonstração: as tabelas do ERP com seus\n"
    "índices, alguns clientes e duplicatas para imprimir. Um arquivo que já existe\n"
    "nunca é sobrescrito.\n"
    "\n"
    "Sem SENHA o arquivo é criptografado com BANSLIP_DB_PASSWORD ou, sem ela, com a\n"
    "senha padrão dos programas; uma SENHA vazia (\"\") cria um arquivo SQLite comum.\n"
    "Com --postgres, cria as mesmas tabelas e registros no banco PostgreSQL que o\n"
    "ARQUIVO_DE_CONEXAO indica; tabelas que já existem ficam como estão.\n"
    "\n"
    "Código de saída: 0 criado; 1 não criado (o motivo na saída de erros);\n"
    "2 argumentos errados. Veja banslip(1).\n";

constexpr std::string_view kHelp =
    "Usage: banslip_make_demo_db FILE [PASSWORD]\n"
    "       banslip_make_demo_db --postgres CONNECTION-FILE\n"
    "       banslip_make_demo_db --help | --version\n"
    "\n"
    "Creates FILE, a demo host database: the host's tables with their indexes,\n"
    "a few customers and bills to print. An existing file is never overwritten.\n"
    "\n"
    "Without PASSWORD the file is encrypted with BANSLIP_DB_PASSWORD, else with the\n"
    "programs' default password; an empty PASSWORD (\"\") makes a plain SQLite file.\n"
    "With --postgres, makes the same tables and records in the PostgreSQL database\n"
    "that CONNECTION-FILE names; tables that exist already are left alone.\n"
    "\n"
    "Exit status: 0 created; 1 not created (the reason on standard error);\n"
    "2 wrong arguments. See banslip(1).\n";

int Run(int argc, char** argv) {
  // A file named "--help" would be a database nobody asked for.
  if (auto status = AnswerHelpOrVersion(argc, argv, "banslip_make_demo_db",
                                        HelpInPortuguese() ? kAjuda : kHelp, std::cout)) {
    return *status;
  }
  if (argc == 3 && std::string_view(argv[1]) == "--postgres") {
#ifdef BANSLIP_DEMO_POSTGRES
    return FillPostgres(argv[2]);
#else
    std::cerr << "banslip_make_demo_db: construído sem a biblioteca do PostgreSQL (libpq-dev)\n";
    return 1;
#endif
  }
  if (argc < 2 || argc > 3) {
    std::cerr << "uso: banslip_make_demo_db <arquivo> [senha]\n"
                 "  sem senha: BANSLIP_DB_PASSWORD, ou a senha padrão da instalação;\n"
                 "  senha vazia (\"\"): arquivo sem criptografia.\n";
    return 2;
  }
  const std::string path = argv[1];
  // Without the argument, the password the programs themselves would use.
  const auto getenv = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  const std::string password =
      argc == 3 ? std::string(argv[2]) : ReadInstallationSettings(getenv, ".").database_password;

  // O_EXCL: the file is ours only if it did not exist, even against a race.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) {
    const Failure failure = FailureFromErrno(errno, path);
    std::cerr << FailureMessage(failure) << "\n";
    return 1;
  }
  ::close(fd);

  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
  sqlite::Connection connection(handle, path);
  try {
    if (rc != SQLITE_OK) throw sqlite::EngineFailure(connection);
    if (!password.empty() &&
        sqlite3_key(handle, password.data(), static_cast<int>(password.size())) != SQLITE_OK) {
      throw sqlite::EngineFailure(connection);
    }
    if (sqlite::ExecCode(connection, "BEGIN") != SQLITE_OK) throw sqlite::EngineFailure(connection);
    FillDemo(connection);
    if (sqlite::ExecCode(connection, "COMMIT") != SQLITE_OK) {
      throw sqlite::EngineFailure(connection);
    }
    connection.Close();
  } catch (...) {
    // Half a database is no demonstration: the file goes, whatever failed.
    connection.Close();
    ::unlink(path.c_str());
    std::cerr << FailureMessage(FailureFromCurrentException()) << "\n";
    return 1;
  }
  std::cout << "Banco de dados de demonstração criado: " << path
            << (password.empty() ? " (sem senha)" : " (criptografado)") << "\n";
  return 0;
}

}  // namespace
}  // namespace banslip

int main(int argc, char** argv) {
  // Whatever fails, the tool says it and ends with its status.
  try {
    return banslip::Run(argc, argv);
  } catch (...) {
    std::cerr << banslip::FailureMessage(banslip::FailureFromCurrentException()) << "\n";
    return 1;
  }
}
