// banslip_bench_odbc_floor <connection string> <bill identifier>...
//
// The floor of a list-mode job through an ODBC driver: for each bill, the
// same database work a job does and nothing else, with bare ODBC calls
// through the driver manager: the bill's seek and its customer's (statements
// prepared once, the key a bound parameter, every column fetched as the job
// reads it: text as UTF-16), a slip's bytes appended and synced in the spool
// folder (BANSLIP_SPOOL_DIR, bench/durable_append.h), and the mark, one
// UPDATE by the bill's key, committed on its own (SQLEndTran; autocommit is
// off, as the job runs it). The connection string names the driver and its
// keys, those of the job's File DSN (unixODBC's wide connect does not follow
// FILEDSN=).
// Exit status 0 when every bill and customer was found and marked.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/durable_append.h"

namespace {

std::basic_string<SQLWCHAR> Wide(std::string_view ascii) {
  return {ascii.begin(), ascii.end()};
}

[[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  SQLWCHAR state[6] = {};
  SQLWCHAR text[512] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  std::string said;
  if (SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, 1, state, &native, text, 512, &length))) {
    for (const SQLWCHAR* c = text; *c != 0; ++c) said += *c < 128 ? static_cast<char>(*c) : '?';
  }
  std::fprintf(stderr, "floor: %s: %s (%ld)\n", what, said.c_str(), static_cast<long>(native));
  std::exit(1);
}

void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  if (!SQL_SUCCEEDED(rc)) Fail(type, handle, what);
}

// A prepared statement whose every column is bound as UTF-16 text, as the
// job copies the record it stands on.
class Statement {
 public:
  Statement(SQLHDBC connection, const char* sql) {
    Check(SQLAllocHandle(SQL_HANDLE_STMT, connection, &handle_), SQL_HANDLE_DBC, connection,
          "SQLAllocHandle");
    std::basic_string<SQLWCHAR> text = Wide(sql);
    Check(SQLPrepareW(handle_, text.data(), SQL_NTS), SQL_HANDLE_STMT, handle_, sql);
    SQLSMALLINT columns = 0;
    Check(SQLNumResultCols(handle_, &columns), SQL_HANDLE_STMT, handle_, sql);
    cells_.resize(columns);
    for (SQLUSMALLINT i = 0; i < columns; ++i) {
      Check(SQLBindCol(handle_, i + 1, SQL_C_WCHAR, cells_[i].text, sizeof cells_[i].text,
                       &cells_[i].length),
            SQL_HANDLE_STMT, handle_, "SQLBindCol");
    }
  }
  ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, handle_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void BindText(SQLUSMALLINT number, SQLWCHAR* text, SQLLEN* length) {
    Check(SQLBindParameter(handle_, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0,
                           text, 0, length),
          SQL_HANDLE_STMT, handle_, "SQLBindParameter");
  }
  void BindInteger(SQLUSMALLINT number, SQLINTEGER* value) {
    Check(SQLBindParameter(handle_, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                           value, 0, nullptr),
          SQL_HANDLE_STMT, handle_, "SQLBindParameter");
  }

  // Runs the statement; for a query, fetches its first row (false: none)
  // and closes its cursor.
  bool Run(const char* what) {
    Check(SQLExecute(handle_), SQL_HANDLE_STMT, handle_, what);
    if (cells_.empty()) return true;
    const SQLRETURN fetched = SQLFetch(handle_);
    if (fetched != SQL_NO_DATA) Check(fetched, SQL_HANDLE_STMT, handle_, what);
    Check(SQLCloseCursor(handle_), SQL_HANDLE_STMT, handle_, what);
    return fetched != SQL_NO_DATA;
  }

  // The column `i` (from 0) of the row fetched, as a whole number.
  SQLINTEGER Integer(size_t i) const {
    SQLINTEGER value = 0;
    for (const SQLWCHAR* c = cells_[i].text; *c >= '0' && *c <= '9'; ++c) {
      value = value * 10 + (*c - '0');
    }
    return value;
  }

 private:
  struct Cell {
    SQLWCHAR text[128];
    SQLLEN length;
  };
  SQLHSTMT handle_ = SQL_NULL_HSTMT;
  std::vector<Cell> cells_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "uso: banslip_bench_odbc_floor <conexao> <duplicata>...\n");
    return 2;
  }
  SQLHENV environment = SQL_NULL_HENV;
  SQLHDBC connection = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment))) return 1;
  SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  Check(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection), SQL_HANDLE_ENV, environment,
        "SQLAllocHandle");
  std::basic_string<SQLWCHAR> connect = Wide(argv[1]);
  Check(SQLDriverConnectW(connection, nullptr, connect.data(), SQL_NTS, nullptr, 0, nullptr,
                          SQL_DRIVER_NOPROMPT),
        SQL_HANDLE_DBC, connection, "SQLDriverConnect");
  Check(SQLSetConnectAttr(connection, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
        SQL_HANDLE_DBC, connection, "SQL_ATTR_AUTOCOMMIT");
  int status = 0;
  {
    SQLWCHAR key[32] = {};
    SQLLEN key_length = SQL_NTS;
    SQLINTEGER customer_key = 0;
    Statement bill(connection,
                   "SELECT cliente, vencimento, dia, duplicata, valor_total, banco, "
                   "data_atualizado FROM tabela_caderno WHERE codigo_duplicata = ?");
    bill.BindText(1, key, &key_length);
    Statement customer(connection,
                       "SELECT nome, cnpj, cic, endereco_logradouro, endereco_numero, "
                       "endereco_complemento, cidade, cep FROM tabela_cli "
                       "WHERE codigo_cliente = ?");
    customer.BindInteger(1, &customer_key);
    Statement mark(connection,
                   "UPDATE tabela_caderno SET banco = '347', data_atualizado = CURRENT_DATE "
                   "WHERE codigo_duplicata = ?");
    mark.BindText(1, key, &key_length);
    bench::DurableAppend spool;
    for (int i = 2; i < argc; ++i) {
      const std::string_view id = argv[i];
      if (id.size() >= std::size(key)) return 2;
      for (size_t c = 0; c <= id.size(); ++c) key[c] = c < id.size() ? id[c] : 0;
      if (!bill.Run("bill")) {
        status = 1;
        continue;
      }
      customer_key = bill.Integer(0);
      if (!customer.Run("customer")) status = 1;
      spool.Slip();
      mark.Run("mark");
      Check(SQLEndTran(SQL_HANDLE_DBC, connection, SQL_COMMIT), SQL_HANDLE_DBC, connection,
            "SQLEndTran");
    }
  }
  SQLDisconnect(connection);
  SQLFreeHandle(SQL_HANDLE_DBC, connection);
  SQLFreeHandle(SQL_HANDLE_ENV, environment);
  return status;
}
