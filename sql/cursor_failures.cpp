/*
 * Builds the failures that operations on a table's records end in, pairing an error number with a
 * Portuguese text that names the table, field or file where there is one. The functions only build
 * the value; returning or reporting it is up to the caller. Some numbers serve more than one case,
 * so the text carries the difference.
 */
#include "sql/cursor_failures.h"

namespace banslip {

// `what` opens a sentence and is followed by a singular verb, so it must be a capitalized singular
// phrase.
Failure ReadOnlyFailure(const std::string& what) {
  return Failure{err::kReadOnly, "Não é possível atualizar. " + what + " é somente leitura."};
}

// One number covers both a changed and a deleted record.
Failure RecordChangedFailure(const std::string& table) {
  return Failure{err::kRecordDeleted,
                 "O registro da tabela '" + table +
                     "' foi alterado ou excluído por outro usuário depois de lido; nada foi "
                     "gravado nele. Confira o registro e repita a operação."};
}

Failure NoCurrentRecordFailure() {
  return Failure{err::kNoCurrentRecord, "Nenhum registro atual."};
}

Failure NoCurrentIndexFailure(const std::string& table) {
  return Failure{err::kNoCurrentIndex,
                 "Operação inválida sem um índice atual na tabela '" + table + "'."};
}

Failure UpdateWithoutEditFailure() {
  return Failure{err::kUpdateWithoutEdit, "Update ou CancelUpdate sem AddNew ou Edit."};
}

// The views are copied into strings because `+` does not join a std::string with a string_view.
Failure FieldNotOpenedFailure(std::string_view field, std::string_view table) {
  return Failure{err::kNoSuchField, "Item não encontrado nesta coleção: o campo '" +
                                        std::string(field) + "' da tabela '" + std::string(table) +
                                        "' não foi pedido na abertura da tabela."};
}

Failure InvalidDateFailure(std::string_view field) {
  return Failure{err::kTypeMismatch,
                 "Tipos incompatíveis: data inválida para o campo '" + std::string(field) + "'."};
}

// Shares its number with TableClosedFailure, so code that tests the number alone cannot tell the
// two apart.
Failure OtherEditOpenFailure(const std::string& file) {
  return Failure{err::kDatabaseError,
                 "Outra tabela do banco de dados '" + file + "' já está em edição."};
}

Failure TableClosedFailure(const std::string& table) {
  return Failure{err::kDatabaseError, "A tabela '" + table + "' já foi fechada."};
}

}  // namespace banslip
