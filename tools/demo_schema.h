// The host's three tables as the program sees them, with their indexes, on
// SQLite: used by the demo database tool and by the tests that build host
// databases. Fields the program does not use are left out.
//
// Dates are DATE columns holding ISO text ('2004-05-10'); amounts are CURRENCY
// columns. `ID_DUPLIC` is keyed on the bill's identifier (text) and is not
// unique; `ID_CLI` is keyed on the customer code (a whole number).
#pragma once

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
