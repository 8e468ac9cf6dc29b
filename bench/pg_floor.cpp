// banslip_bench_pg_floor [--collate <collation>] <connection string> <bill identifier>...
//
// The floor of a list-mode job on a PostgreSQL server: for each bill, the
// same database work a job does and nothing else, with bare libpq: the bill's
// seek and its customer's (prepared statements, one round trip each), a
// slip's bytes appended and synced in the spool folder (BANSLIP_SPOOL_DIR,
// bench/durable_append.h), and the mark, one UPDATE committed on its own (a
// round trip and the server's commit). --collate names the collation the
// bills' index is declared in: the seek compares in it, so that the index
// serves it, as the job's seek does.
// Exit status 0 when every bill was found and marked.
#include <libpq-fe.h>

#include <cstdio>
#include <string>

#include "bench/durable_append.h"

namespace {

bool Ok(PGresult* result) {
  const ExecStatusType status = PQresultStatus(result);
  return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
}

bool Prepare(PGconn* conn, const char* name, const char* sql) {
  PGresult* result = PQprepare(conn, name, sql, 0, nullptr);
  const bool ok = Ok(result);
  if (!ok) std::fprintf(stderr, "%s", PQresultErrorMessage(result));
  PQclear(result);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  std::string collation;
  if (argc > 2 && std::string(argv[1]) == "--collate") {
    collation = argv[2];
    first = 3;
  }
  if (argc < first + 1) {
    std::fprintf(stderr,
                 "uso: banslip_bench_pg_floor [--collate <collation>] <conexao> <duplicata>...\n");
    return 2;
  }
  PGconn* conn = PQconnectdb(argv[first]);
  if (PQstatus(conn) != CONNECTION_OK) {
    std::fprintf(stderr, "%s", PQerrorMessage(conn));
    return 1;
  }
  std::string collate;
  if (!collation.empty()) {
    char* quoted = PQescapeIdentifier(conn, collation.c_str(), collation.size());
    if (quoted == nullptr) return 2;
    collate = std::string(" COLLATE ") + quoted;
    PQfreemem(quoted);
  }
  const std::string bill_sql =
      "SELECT ctid, cliente, vencimento, dia, duplicata, valor_total, banco, "
      "data_atualizado FROM tabela_caderno WHERE codigo_duplicata" +
      collate + " = $1 LIMIT 1";
  if (!Prepare(conn, "bill", bill_sql.c_str()) ||
      !Prepare(conn, "customer",
               "SELECT nome, cnpj, cic, endereco_logradouro, endereco_numero, "
               "endereco_complemento, cidade, cep FROM tabela_cli WHERE codigo_cliente = $1") ||
      !Prepare(conn, "mark",
               "UPDATE tabela_caderno SET banco = '347', data_atualizado = current_date "
               "WHERE ctid = $1::tid")) {
    return 1;
  }
  bench::DurableAppend spool;
  int status = 0;
  for (int i = first + 1; i < argc; ++i) {
    const char* id = argv[i];
    PGresult* bill = PQexecPrepared(conn, "bill", 1, &id, nullptr, nullptr, 0);
    if (!Ok(bill) || PQntuples(bill) == 0) {
      status = 1;
      PQclear(bill);
      continue;
    }
    const std::string ctid = PQgetvalue(bill, 0, 0);
    const char* customer_key = PQgetvalue(bill, 0, 1);
    PGresult* customer = PQexecPrepared(conn, "customer", 1, &customer_key, nullptr, nullptr, 0);
    if (!Ok(customer)) status = 1;
    PQclear(customer);
    spool.Slip();
    const char* row = ctid.c_str();
    PGresult* mark = PQexecPrepared(conn, "mark", 1, &row, nullptr, nullptr, 0);
    if (!Ok(mark)) status = 1;
    PQclear(mark);
    PQclear(bill);
  }
  PQfinish(conn);
  return status;
}
