// banslip_bench_seek_mark <backend> <database> <bill identifier>...
//
// The per-bill database work of a list-mode job through a backend's cursor,
// as the job does it, nothing else: the bill's seek, its customer's, the
// fields read, and the mark (Edit, the two fields, Update). <backend> is
// "sqlite" (<database> an SQLite file), "postgres" (a libpq string) or
// "odbc" (an ODBC connection string). Prints the milliseconds per bill.
// Exit status 0 when every bill was found and marked.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "odbc/odbc_database.h"
#include "postgres/pg_database.h"
#include "sqlite/sqlite_database.h"
#include "values/failure.h"

int main(int argc, char** argv) {
  using namespace banslip;
  if (argc < 4) {
    std::fprintf(stderr, "uso: banslip_bench_seek_mark sqlite|postgres|odbc <base> <duplicata>...\n");
    return 2;
  }
  const std::string backend = argv[1];
  try {
    std::unique_ptr<Database> db;
    if (backend == "sqlite") {
      db = SqliteEngine(30000).OpenDatabase(argv[2], "");
    } else if (backend == "postgres") {
      db = pg::OpenDatabase("bench", argv[2], pg::BoundsForLockWait(30000));
    } else {
      db = odbc::OpenDatabase("bench", argv[2], "", odbc::BoundsForLockWait(30000));
    }
    auto bills = db->OpenTable("TABELA_CADERNO", false,
                               {"Cliente", "Vencimento", "Dia", "Duplicata", "valor_total"});
    bills->SetIndex("ID_DUPLIC");
    auto customers = db->OpenTable("TABELA_CLI", true, {"Nome", "CNPJ", "Cidade", "CEP"});
    customers->SetIndex("ID_CLI");
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    for (int i = 3; i < argc; ++i) {
      bills->Seek(std::string(argv[i]));
      if (bills->NoMatch()) {
        status = 1;
        continue;
      }
      customers->Seek(bills->Field("Cliente"));
      if (customers->NoMatch()) status = 1;
      bills->Field("valor_total");
      bills->Edit();
      bills->SetField("Banco", std::string("347"));
      bills->SetField("DATA_ATUALIZADO", Date{2005, 3, 14});
      bills->Update();
    }
    const double ms = std::chrono::duration<double, std::milli>(
                          std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f\n", ms / (argc - 3));
    return status;
  } catch (const Failure& failure) {
    std::fprintf(stderr, "%d %s\n", failure.number, failure.description.c_str());
    return 1;
  }
}
