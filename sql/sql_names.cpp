/*
 * Builds quoted identifiers for SQL text and resolves field names to positions, telling an
 * ambiguous name from an absent one in the failure.
 */
#include "sql/sql_names.h"

#include <optional>

#include "values/failure.h"
#include "values/text.h"

namespace banslip {

std::string QuoteSqlName(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    // The name a"b comes out as "a""b".
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

size_t FieldPosition(const std::vector<std::string_view>& fields, std::string_view name,
                     std::string_view table) {
  if (const std::optional<size_t> found = PickIgnoringCase(fields, name)) return *found;
  const std::string field(name);
  const std::string table_name(table);
  // No field was picked, so one that still matches here means the spelling is ambiguous: with
  // fields Valor and VALOR, valor gets this message.
  for (std::string_view candidate : fields) {
    if (!SameIgnoringCase(candidate, name)) continue;
    throw Failure{err::kNoSuchField,
                  "Item não encontrado nesta coleção: a tabela '" + table_name +
                      "' tem mais de um campo chamado '" + field +
                      "', escrito com letras maiúsculas e minúsculas diferentes."};
  }
  throw Failure{err::kNoSuchField, "Item não encontrado nesta coleção: o campo '" + field +
                                       "' não existe na tabela '" + table_name + "'."};
}

}  // namespace banslip
