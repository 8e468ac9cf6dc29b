/*
 * Opens the host's bill, customer and settings tables, turns their fields into the values a slip
 * needs, and writes the mark of a printed bill back. The enumerators are positions in the field
 * lists, so an enum and its list must change together. Apart from the settings read, the functions
 * work on the cursor's current record, which the caller must have placed first. Nothing is caught
 * here: a failed read or conversion goes straight to the caller.
 */
#include "job/host_records.h"

#include "values/failure.h"
#include "values/regional.h"
#include "values/text.h"

namespace banslip {
namespace {

// Each table's fields, and the places the reads below name them by.
enum CampoDuplicata : size_t { kCliente, kVencimento, kDia, kDuplicata, kValorTotal };
// Positions in CamposDaMarca, a list apart from the bill's read fields: 0 is "Banco" here but
// "Cliente" in CampoDuplicata.
enum CampoMarca : size_t { kBanco, kDataAtualizado };
// Positions in CamposDoCliente: kCep is 4, and "CEP" is the fifth name there. A name added to only
// one of the two would shift every later read to the wrong field.
enum CampoCliente : size_t {
  kNome,
  kCnpj,
  kCic,
  kCidade,
  kCep,
  kLogradouro,
  kNumero,
  kComplemento
};

// Blanks count as content, and a value that is not text, such as a number, is never empty, not
// even when it is zero.
bool NullOrEmpty(const Value& valor) {
  if (IsNull(valor)) return true;
  const std::string* texto = std::get_if<std::string>(&valor);
  return texto != nullptr && texto->empty();
}

std::string WithoutTrailingBlanks(const Value& valor) {
  return std::string(TrimTrailingBlanks(ValueToText(valor)));
}

// The enum's type selects the overload and with it the field list, so a customer position cannot
// be used on the bill's list by mistake.
Value Field(TableCursor& duplicatas, CampoDuplicata campo) {
  return duplicatas.Field(CamposDaDuplicata()[campo]);
}

Value Field(TableCursor& clientes, CampoCliente campo) {
  return clientes.Field(CamposDoCliente()[campo]);
}

// A date the slip cannot go without: an empty one (Null) names the bill and
// the field, so that the host's record can be found and filled in.
Date RequiredDate(TableCursor& duplicatas, CampoDuplicata campo, const std::string& identificador) {
  // Null is tested before the conversion, so that the failure can name the bill and the field. A
  // value that is present but does not convert fails in ValueToDate instead, without those names.
  const Value valor = Field(duplicatas, campo);
  if (IsNull(valor)) {
    throw Failure{err::kInvalidUseOfNull, "Uso inválido de Null: o campo '" +
                                              CamposDaDuplicata()[campo] + "' da duplicata " +
                                              identificador + " está vazio"};
  }
  return ValueToDate(valor);
}

// A text field that may be missing from the record: null or empty is none.
std::optional<std::string> OptionalText(TableCursor& clientes, CampoCliente campo) {
  const Value valor = Field(clientes, campo);
  if (NullOrEmpty(valor)) return std::nullopt;
  // The emptiness test comes before the trimming, so a text of blanks alone comes back as an empty
  // text, not as nothing.
  return WithoutTrailingBlanks(valor);
}

// An address piece: null is the empty text.
std::string AddressPiece(TableCursor& clientes, CampoCliente campo) {
  const Value valor = Field(clientes, campo);
  return IsNull(valor) ? std::string() : ValueToText(valor);
}

}  // namespace

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. Its order must be that of CampoDuplicata.
const std::vector<std::string>& CamposDaDuplicata() {
  // Only these are read of each record, whatever else the host keeps in it.
  static const std::vector<std::string> campos = {"Cliente", "Vencimento", "Dia", "Duplicata",
                                                  "valor_total"};
  return campos;
}

const std::vector<std::string>& CamposDaMarca() {
  static const std::vector<std::string> campos = {"Banco", "DATA_ATUALIZADO"};
  return campos;
}

std::unique_ptr<TableCursor> OpenDuplicatas(Database& base_dados) {
  // Opened writable because SendMarca edits the bill through the same cursor that reads it.
  std::unique_ptr<TableCursor> duplicatas =
      base_dados.OpenTable(kTabelaDuplicatas, /*read_only=*/false, CamposDaDuplicata());
  duplicatas->SetIndex(kIndiceDuplicatas);
  return duplicatas;
}

// The value is handed over unconverted, null included; the caller has to deal with that before
// seeking.
Value ClienteDaDuplicata(TableCursor& duplicatas) {
  return Field(duplicatas, kCliente);
}

// With both dates null, for example, the failure names "Vencimento", since it is read first.
// `bancario` keeps its default of true and `local_pagamento` stays empty until the caller fills
// them.
DuplicataValues ReadDuplicata(TableCursor& duplicatas, const std::string& identificador) {
  // Each read in its own statement: the order decides which failure a bad
  // record reports.
  DuplicataValues lida;
  lida.vencimento = RequiredDate(duplicatas, kVencimento, identificador);
  lida.dia = RequiredDate(duplicatas, kDia, identificador);
  lida.duplicata = ValueToText(Field(duplicatas, kDuplicata));
  lida.valor = ValueToMoeda(Field(duplicatas, kValorTotal));
  return lida;
}

// The order matters: Edit opens the current record for change, the two fields are set, and
// UpdateLater sends them. A failure on the way leaves the remaining calls unmade.
void SendMarca(TableCursor& duplicatas, const std::string& banco, Date dia) {
  duplicatas.Edit();
  duplicatas.SetField(CamposDaMarca()[kBanco], Value{banco});
  duplicatas.SetField(CamposDaMarca()[kDataAtualizado], Value{dia});
  duplicatas.UpdateLater();
}

const std::vector<std::string>& CamposDoCliente() {
  // In the order of CampoCliente.
  static const std::vector<std::string> campos = {"Nome",
                                                  "CNPJ",
                                                  "CIC",
                                                  "Cidade",
                                                  "CEP",
                                                  "Endereco_Logradouro",
                                                  "Endereco_Numero",
                                                  "Endereco_Complemento"};
  return campos;
}

std::unique_ptr<TableCursor> OpenClientes(Database& base_dados) {
  std::unique_ptr<TableCursor> clientes =
      base_dados.OpenTable("TABELA_CLI", /*read_only=*/true, CamposDoCliente());
  clientes->SetIndex("ID_CLI");
  return clientes;
}

std::string ClienteRecord::Nome() {
  return WithoutTrailingBlanks(Field(clientes_, kNome));
}

// CNPJ wins whenever it holds something, and CIC is then not read at all. Only CNPJ is trimmed:
// "123 " comes back as "123" from CNPJ, but as "123 " from CIC.
std::optional<Value> ClienteRecord::Documento() {
  const Value cnpj = Field(clientes_, kCnpj);
  if (!NullOrEmpty(cnpj)) return Value{WithoutTrailingBlanks(cnpj)};
  Value cic = Field(clientes_, kCic);
  if (NullOrEmpty(cic)) return std::nullopt;
  return cic;
}

bool ClienteRecord::HasLogradouro() {
  return !NullOrEmpty(Field(clientes_, kLogradouro));
}

// A null number or complement becomes an empty text, so a customer without them still gets an
// address. The pieces are not trimmed here; GatherBloqueto trims the joined line.
EnderecoParts ClienteRecord::Endereco() {
  EnderecoParts lido;
  lido.logradouro = AddressPiece(clientes_, kLogradouro);
  lido.numero = AddressPiece(clientes_, kNumero);
  lido.complemento = AddressPiece(clientes_, kComplemento);
  return lido;
}

std::optional<std::string> ClienteRecord::Cidade() {
  return OptionalText(clientes_, kCidade);
}

std::optional<std::string> ClienteRecord::Cep() {
  return OptionalText(clientes_, kCep);
}

Moeda ReadTaxaJuros(Database& base_dados) {
  static const std::vector<std::string> campos = {"TAXAJUROS"};
  std::unique_ptr<TableCursor> tabela =
      base_dados.OpenTable("Tabela_config", /*read_only=*/true, campos);
  Moeda taxa;
  // An empty table has no current record to read, so the field is left alone and the rate stays
  // zero. GatherBloqueto adds the interest note only for a rate above zero.
  if (!tabela->Eof()) {
    const Value valor = tabela->Field(campos[0]);
    if (!IsNull(valor)) taxa = ValueToMoeda(valor);
  }
  // Reached only when the reads succeed; if one throws, the unique_ptr destroys the cursor
  // instead.
  tabela->Close();
  return taxa;
}

}  // namespace banslip
