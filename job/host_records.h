// The host's records as the job reads and writes them: each table with its
// index and the fields its cursor is opened with, beside the reads of those
// fields. A field is read here by its place in its table's list, so a field
// read is a field the cursor was opened with.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "job/gather_bloqueto.h"
#include "platform/database.h"
#include "values/date.h"
#include "values/moeda.h"
#include "values/value.h"

namespace banslip {

// ---- TABELA_CADERNO, the bills ----

// The table's name, as checks and reports show it.
inline constexpr const char* kTabelaDuplicatas = "TABELA_CADERNO";
inline constexpr const char* kIndiceDuplicatas = "ID_DUPLIC";

// The fields of a bill that list mode reads, in the order they are opened.
const std::vector<std::string>& CamposDaDuplicata();
// The fields a printed bill's marks go into: the bank's code, the day.
const std::vector<std::string>& CamposDaMarca();

// TABELA_CADERNO with CamposDaDuplicata, writable (for the marks), on the
// index ID_DUPLIC. Throws the database's Failure.
std::unique_ptr<TableCursor> OpenDuplicatas(Database& base_dados);

// The customer code of the bill at the current record: the key TABELA_CLI is
// sought by. Throws the cursor's Failure.
Value ClienteDaDuplicata(TableCursor& duplicatas);

// Reads "Vencimento", "Dia", "Duplicata" and "valor_total", in that order, of
// the current record of `duplicatas`, the bill `identificador`, into the
// slip's values (the collection and the place of payment left to the
// caller). An empty (Null) date the slip cannot go without is failure 94
// naming the bill and the field; any other failure is the cursor's or the
// conversion's.
DuplicataValues ReadDuplicata(TableCursor& duplicatas, const std::string& identificador);

// Sends the mark of the bill at the current record of `duplicatas`: the
// bank's code `banco` and the day `dia`, through Edit and UpdateLater (the
// caller confirms it with FinishUpdate). Throws the cursor's Failure.
void SendMarca(TableCursor& duplicatas, const std::string& banco, Date dia);

// ---- TABELA_CLI, the customers ----

// Every customer field the slip reads, in the order they are opened.
const std::vector<std::string>& CamposDoCliente();

// TABELA_CLI with CamposDoCliente, read only, on the index ID_CLI. Throws
// the database's Failure.
std::unique_ptr<TableCursor> OpenClientes(Database& base_dados);

// The street, number and complement of a customer, null read as "".
struct EnderecoParts {
  std::string logradouro;
  std::string numero;
  std::string complemento;
};

// The customer at the current record of a cursor opened with
// CamposDoCliente, read one field at a time, when the slip's box that needs
// it is filled: a box that fails first leaves the later fields unread. Each
// read throws the cursor's Failure (no current record, say).
class ClienteRecord {
 public:
  // `clientes` must outlive the object.
  explicit ClienteRecord(TableCursor& clientes) : clientes_(clientes) {}

  // "Nome", trailing blanks removed.
  std::string Nome();
  // "CNPJ", trailing blanks removed; when it is null or empty, "CIC" as
  // stored; nothing when that is null or empty too.
  std::optional<Value> Documento();
  // Whether "Endereco_Logradouro" holds anything (neither null nor empty).
  bool HasLogradouro();
  // "Endereco_Logradouro", "Endereco_Numero", "Endereco_Complemento", in
  // that order.
  EnderecoParts Endereco();
  // "Cidade" and "CEP", trailing blanks removed; nothing when null or empty.
  std::optional<std::string> Cidade();
  std::optional<std::string> Cep();

 private:
  TableCursor& clientes_;
};

// ---- Tabela_config, the host's settings ----

// `TAXAJUROS` of the first record of `Tabela_config`: 0 when the table is
// empty or the field null. Throws Failure when the table or field is missing
// or the value does not convert.
Moeda ReadTaxaJuros(Database& base_dados);

}  // namespace banslip
