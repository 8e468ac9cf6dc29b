// banslip_bench_floor <database> <identifiers>
//
// The floor of a list-mode job: only the database work the job cannot avoid,
// with nothing printed or rendered. It opens the host database with the key
// in BANSLIP_DB_PASSWORD (empty: a plain file) and, for each identifier of
// "ID;ID;...;", seeks the bill through ID_DUPLIC, seeks its customer through
// ID_CLI (each compared in its index's collation, so that whatever the host
// declared the index answers), appends a slip's bytes to a file in the spool
// folder and syncs it (bench/durable_append.h), as the job's spool must before
// a mark, and marks the bill in a transaction of its own (BEGIN IMMEDIATE,
// UPDATE, COMMIT), with the same synchronous setting as the programs, so that
// every mark is on disk before the next bill. Statements are prepared once.
//
// Exit status 0 when every bill and customer was found and marked, 1
// otherwise (a message on standard error).
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "bench/durable_append.h"

namespace {

[[noreturn]] void Fail(sqlite3* db, const char* what) {
  std::fprintf(stderr, "floor: %s: %s\n", what, db != nullptr ? sqlite3_errmsg(db) : "");
  std::exit(1);
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) Fail(db, sql);
  return statement;
}

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db, sql);
}

// Reads every column of the row, as the program copies the record it stands on.
void TouchRow(sqlite3_stmt* statement) {
  for (int i = 0; i < sqlite3_column_count(statement); ++i) {
    if (sqlite3_column_type(statement, i) == SQLITE_TEXT) sqlite3_column_bytes(statement, i);
  }
}

// The statement that seeks `table` through `index` for ?1, as the host
// declared the index: its first key's collation, and whether it is unique.
std::string SeekSql(sqlite3* db, const char* table, const char* index) {
  std::string column, collation = "BINARY";
  sqlite3_stmt* info = Prepare(db, (std::string("PRAGMA index_xinfo(") + index + ")").c_str());
  if (sqlite3_step(info) == SQLITE_ROW) {
    column = reinterpret_cast<const char*>(sqlite3_column_text(info, 2));
    if (sqlite3_column_type(info, 4) == SQLITE_TEXT) {
      collation = reinterpret_cast<const char*>(sqlite3_column_text(info, 4));
    }
  }
  sqlite3_finalize(info);
  bool unique = false;
  sqlite3_stmt* list = Prepare(db, (std::string("PRAGMA index_list(") + table + ")").c_str());
  while (sqlite3_step(list) == SQLITE_ROW) {
    if (std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(list, 1))) == index) {
      unique = sqlite3_column_int(list, 2) != 0;
    }
  }
  sqlite3_finalize(list);
  if (column.empty()) Fail(db, index);
  std::string sql = std::string("SELECT rowid, * FROM ") + table + " INDEXED BY " + index +
                    " WHERE " + column + " COLLATE " + collation + " = ?1";
  if (collation != "BINARY") sql += " AND " + column + " COLLATE BINARY = ?1";
  return sql + (unique ? "" : " ORDER BY rowid") + " LIMIT 1";
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "uso: banslip_bench_floor <banco> <ID;ID;...;>\n");
    return 2;
  }
  const char* key = std::getenv("BANSLIP_DB_PASSWORD");
  const std::string password = key != nullptr ? key : "";

  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    Fail(db, argv[1]);
  }
  sqlite3_busy_timeout(db, 2000);
  if (!password.empty() &&
      sqlite3_key(db, password.data(), static_cast<int>(password.size())) != SQLITE_OK) {
    Fail(db, "key");
  }
  Exec(db, "SELECT count(*) FROM sqlite_master");
  Exec(db, "PRAGMA synchronous = FULL");

  sqlite3_stmt* bill = Prepare(db, SeekSql(db, "TABELA_CADERNO", "ID_DUPLIC").c_str());
  sqlite3_stmt* customer = Prepare(db, SeekSql(db, "TABELA_CLI", "ID_CLI").c_str());
  sqlite3_stmt* mark =
      Prepare(db, "UPDATE TABELA_CADERNO SET Banco = ?1, DATA_ATUALIZADO = ?2 WHERE rowid = ?3");
  const int cliente_column = 1 + 1;  // after the rowid and Codigo_Duplicata

  bench::DurableAppend spool;
  std::string_view list = argv[2];
  long marked = 0;
  while (!list.empty()) {
    const size_t end = list.find(';');
    if (end == std::string_view::npos) break;
    const std::string_view id = list.substr(0, end);
    list.remove_prefix(end + 1);

    sqlite3_bind_text(bill, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
    if (sqlite3_step(bill) != SQLITE_ROW) {
      std::fprintf(stderr, "floor: bill %.*s not found\n", static_cast<int>(id.size()), id.data());
      return 1;
    }
    TouchRow(bill);
    const sqlite3_int64 rowid = sqlite3_column_int64(bill, 0);
    sqlite3_bind_value(customer, 1, sqlite3_column_value(bill, cliente_column));
    if (sqlite3_step(customer) != SQLITE_ROW) {
      std::fprintf(stderr, "floor: customer of %.*s not found\n", static_cast<int>(id.size()),
                   id.data());
      return 1;
    }
    TouchRow(customer);
    sqlite3_reset(customer);
    sqlite3_reset(bill);

    spool.Slip();
    const std::string today = Today();
    Exec(db, "BEGIN IMMEDIATE");
    sqlite3_bind_text(mark, 1, "347", 3, SQLITE_STATIC);
    sqlite3_bind_text(mark, 2, today.data(), static_cast<int>(today.size()), SQLITE_STATIC);
    sqlite3_bind_int64(mark, 3, rowid);
    if (sqlite3_step(mark) != SQLITE_DONE) Fail(db, "update");
    sqlite3_reset(mark);
    Exec(db, "COMMIT");
    ++marked;
  }
  sqlite3_finalize(bill);
  sqlite3_finalize(customer);
  sqlite3_finalize(mark);
  if (sqlite3_close(db) != SQLITE_OK) Fail(db, "close");
  return marked > 0 ? 0 : 1;
}
