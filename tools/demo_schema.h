// The host's three tables as the program sees them, with their indexes, on
// SQLite: used by the demo database tool and by the tests that build host
// databases. Fields the program does not use are left out.
//
// Dates are DATE columns holding ISO text ('2004-05-10'); amounts are CURRENCY
// columns. `ID_DUPLIC` is keyed on the bill's identifier (text) and is not
// unique; `ID_CLI` is keyed on the customer code (a whole number).
#pragma once

#include <string>
#include <vector>

namespace banslip::demo {

inline constexpr const char* kHostSchemaSql = R"sql(
CREATE TABLE TABELA_CADERNO (
  Codigo_Duplicata TEXT NOT NULL,
  Cliente INTEGER,
  Vencimento DATE,
  Dia DATE,
  Duplicata TEXT,
  valor_total CURRENCY,
  Banco TEXT,
  DATA_ATUALIZADO DATE
);
CREATE INDEX ID_DUPLIC ON TABELA_CADERNO (Codigo_Duplicata);

CREATE TABLE TABELA_CLI (
  Codigo_Cliente INTEGER NOT NULL,
  Nome TEXT,
  CNPJ TEXT,
  CIC TEXT,
  Endereco_Logradouro TEXT,
  Endereco_Numero TEXT,
  Endereco_Complemento TEXT,
  Cidade TEXT,
  CEP TEXT
);
CREATE UNIQUE INDEX ID_CLI ON TABELA_CLI (Codigo_Cliente);

CREATE TABLE Tabela_config (
  TAXAJUROS CURRENCY
);
)sql";

// How a host declares the key column of a table and the index on it. Hosts
// differ: a case-insensitive index is often declared with COLLATE NOCASE, on
// the index or on the column.
struct KeyDeclaration {
  std::string column_type;  // the key column's declared type and constraints
  std::string index_key;    // the index's key: the column, maybe COLLATE and DESC
  bool unique = false;
};

// The keys of TABELA_CADERNO (ID_DUPLIC) and TABELA_CLI (ID_CLI); the
// defaults are those of kHostSchemaSql.
struct HostKeys {
  KeyDeclaration bill{"TEXT NOT NULL", "Codigo_Duplicata", false};
  KeyDeclaration customer{"INTEGER NOT NULL", "Codigo_Cliente", true};
};

// kHostSchemaSql with the keys declared as `keys` says.
inline std::string HostSchemaSql(const HostKeys& keys) {
  std::string sql = kHostSchemaSql;
  const auto replace = [&sql](const std::string& from, const std::string& to) {
    sql.replace(sql.find(from), from.size(), to);
  };
  replace("Codigo_Duplicata TEXT NOT NULL,", "Codigo_Duplicata " + keys.bill.column_type + ",");
  replace("CREATE INDEX ID_DUPLIC ON TABELA_CADERNO (Codigo_Duplicata);",
          std::string("CREATE ") + (keys.bill.unique ? "UNIQUE " : "") +
              "INDEX ID_DUPLIC ON TABELA_CADERNO (" + keys.bill.index_key + ");");
  replace("Codigo_Cliente INTEGER NOT NULL,", "Codigo_Cliente " + keys.customer.column_type + ",");
  replace("CREATE UNIQUE INDEX ID_CLI ON TABELA_CLI (Codigo_Cliente);",
          std::string("CREATE ") + (keys.customer.unique ? "UNIQUE " : "") +
              "INDEX ID_CLI ON TABELA_CLI (" + keys.customer.index_key + ");");
  return sql;
}

// Key declarations met at host sites, by name: the tests and the benchmark
// run over each.
struct NamedHostKeys {
  const char* name;
  HostKeys keys;
};

inline const std::vector<NamedHostKeys>& KeyDeclarations() {
  static const std::vector<NamedHostKeys> declarations = {
      {"binary", {}},
      {"nocase-index",
       {.bill = {"TEXT NOT NULL", "Codigo_Duplicata COLLATE NOCASE", false},
        .customer = {"INTEGER NOT NULL", "Codigo_Cliente COLLATE NOCASE", true}}},
      {"nocase-column",
       {.bill = {"TEXT NOT NULL COLLATE NOCASE", "Codigo_Duplicata", false},
        .customer = {"INTEGER COLLATE NOCASE", "Codigo_Cliente", false}}},
      {"nocase-column-binary-index",
       {.bill = {"TEXT COLLATE NOCASE", "Codigo_Duplicata COLLATE BINARY", false}}},
      {"rtrim-index",
       {.bill = {"TEXT NOT NULL", "Codigo_Duplicata COLLATE RTRIM", false},
        .customer = {"INTEGER", "Codigo_Cliente COLLATE RTRIM DESC", false}}},
      {"descending",
       {.bill = {"TEXT NOT NULL", "Codigo_Duplicata DESC", false},
        .customer = {"INTEGER NOT NULL", "Codigo_Cliente DESC", true}}},
      {"nocase-descending-unique",
       {.bill = {"TEXT NOT NULL", "Codigo_Duplicata COLLATE NOCASE DESC", true}}},
      {"rtrim-column-descending-unique",
       {.bill = {"TEXT COLLATE RTRIM", "Codigo_Duplicata DESC", true}}},
  };
  return declarations;
}

// Parameters ?1..?8 in the order of the columns above.
inline constexpr const char* kInsertBillSql =
    "INSERT INTO TABELA_CADERNO (Codigo_Duplicata, Cliente, Vencimento, Dia, Duplicata, "
    "valor_total, Banco, DATA_ATUALIZADO) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// Parameters ?1..?9 in the order of the columns above.
inline constexpr const char* kInsertCustomerSql =
    "INSERT INTO TABELA_CLI (Codigo_Cliente, Nome, CNPJ, CIC, Endereco_Logradouro, "
    "Endereco_Numero, Endereco_Complemento, Cidade, CEP) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
    "?9)";

inline constexpr const char* kInsertRateSql = "INSERT INTO Tabela_config (TAXAJUROS) VALUES (?1)";

}  // namespace banslip::demo
