/*
 * Converts values between the program's types and what SQLite stores, since SQLite has no date or
 * money type. KindOfDeclaredType sorts a column by its declared type, and ReadAs uses that kind to
 * turn a stored value into a Date or Moeda, throwing a Failure that names field and table when it
 * cannot. StoredForm goes the other way, needing no kind because the value's own type decides.
 */
#include "sqlite/sqlite_values.h"

#include <charconv>
#include <cstdio>
#include <limits>

#include "values/failure.h"

namespace banslip::sqlite {
namespace {

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A double's shortest decimal text that reads back as the same double: what the
// writer of the value meant (0.33, not 0.33000000000000001554).
std::string ShortestDecimal(double value) {
  // In fixed notation the longest finite doubles, those near the smallest magnitudes, take under
  // 330 characters, so 400 hold them.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) return "";
  return std::string(buffer, result.ptr);
}

[[noreturn]] void ThrowNotDate(const Value& stored, const std::string& field,
                               const std::string& table) {
  std::string shown;
  // Only text is quoted in the message; a number found in a date column is refused without being
  // shown.
  if (const auto* text = std::get_if<std::string>(&stored)) shown = " ('" + *text + "')";
  throw Failure{err::kTypeMismatch, "Tipos incompatíveis: o campo '" + field + "' da tabela '" +
                                        table + "' não contém uma data válida" + shown + "."};
}

}  // namespace

ColumnKind KindOfDeclaredType(std::string_view declared_type) {
  std::string word;
  for (char c : declared_type) {
    if (c == ' ' || c == '(' || c == '\t') {
      // Separators before the first word are skipped; the first one after it ends the word, so
      // "currency(19,4)" gives CURRENCY.
      if (word.empty()) continue;
      break;
    }
    word.push_back(AsciiUpper(c));
  }
  if (word == "DATE" || word == "DATETIME" || word == "TIMESTAMP") return ColumnKind::kDate;
  if (word == "CURRENCY" || word == "MONEY") return ColumnKind::kMoney;
  return ColumnKind::kPlain;
}

Value StoredForm(const Value& value) {
  if (const auto* money = std::get_if<Moeda>(&value)) return MoedaToDecimalText(*money);
  if (const auto* date = std::get_if<Date>(&value)) return DateToIsoText(*date);
  return value;
}

Value ReadAs(ColumnKind kind, const Value& stored, const std::string& field,
             const std::string& table) {
  // Null passes through before any conversion, so an empty date or money field is no error.
  if (IsNull(stored) || kind == ColumnKind::kPlain) return stored;
  if (kind == ColumnKind::kDate) {
    const auto* text = std::get_if<std::string>(&stored);
    if (text == nullptr) ThrowNotDate(stored, field, table);
    std::optional<Date> date = ParseIsoDate(*text);
    if (!date) ThrowNotDate(stored, field, table);
    return *date;
  }
  // Money may come back in any of three storage classes: under NUMERIC affinity SQLite turns the
  // text "12.50" into the real 12.5 and "12.00" into the integer 12.
  std::string decimal;
  if (const auto* whole = std::get_if<int64_t>(&stored)) {
    decimal = std::to_string(*whole);
  } else if (const auto* real = std::get_if<double>(&stored)) {
    decimal = ShortestDecimal(*real);
  } else {
    decimal = std::get<std::string>(stored);
  }
  const DecimalParse parsed = ParseDecimal(decimal);
  if (parsed.status == DecimalParse::kOverflow) {
    throw Failure{err::kOverflow, "Estouro: o valor do campo '" + field + "' da tabela '" + table +
                                      "' não cabe em um valor monetário."};
  }
  if (parsed.status != DecimalParse::kOk) {
    throw Failure{err::kTypeMismatch, "Tipos incompatíveis: o campo '" + field + "' da tabela '" +
                                          table + "' não contém um valor monetário ('" + decimal +
                                          "')."};
  }
  return parsed.value;
}

}  // namespace banslip::sqlite
