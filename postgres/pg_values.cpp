/*
 * Maps catalog types to value kinds, and moves values between the server's text and the job's
 * types in both directions. KindOfType picks the kind, SelectItem shapes the column's text in the
 * query, and ReadValue parses that text by kind, so the kind and the select item must come from
 * the same type OID. ParamText goes the other way, from a job value to parameter text. The
 * functions share no state, and a text that cannot be converted ends in a thrown Failure.
 */
#include "postgres/pg_values.h"

#include <charconv>

#include "values/engine_text.h"
#include "values/failure.h"

namespace banslip::pg {
namespace {

// Type OIDs of the catalog (pg_type.dat); they never change.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701,
              kMoney = 790, kBpchar = 1042, kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184,
              kNumeric = 1700;

[[noreturn]] void NotDate(const std::string& text, const std::string& field,
                          const std::string& table) {
  throw Failure{err::kTypeMismatch, "Tipos incompatíveis: o campo '" + field + "' da tabela '" +
                                        table + "' não contém uma data válida ('" + text + "')."};
}

[[noreturn]] void OutOfRange(const std::string& field, const std::string& table) {
  throw Failure{err::kOverflow, "Estouro: o valor do campo '" + field + "' da tabela '" + table +
                                    "' não cabe nos valores do programa."};
}

}  // namespace

// Expects a domain's base type: a domain's own OID matches no case and would be read as text.
ValueKind KindOfType(Oid type) {
  switch (type) {
    case kInt2:
    case kInt4:
    case kInt8:
      return ValueKind::kWhole;
    case kFloat4:
    case kFloat8:
      return ValueKind::kFraction;
    case kNumeric:
      return ValueKind::kDecimal;
    case kMoney:
      return ValueKind::kMoney;
    case kDate:
    case kTimestamp:
    case kTimestampTz:
      return ValueKind::kDate;
    case kBool:
      return ValueKind::kBoolean;
    default:
      return ValueKind::kText;
  }
}

std::string SelectItem(const std::string& quoted_column, Oid type) {
  if (type == kMoney) return quoted_column + "::numeric";
  // The session's zone is the server's (Connection), so that every
  // workstation reads one date for one instant.
  if (type == kTimestampTz) return quoted_column + "::timestamp";
  // A char(n)'s padding is no part of its value: the server's own text of it
  // drops it, as it compares without it.
  if (type == kBpchar) return quoted_column + "::text";
  return quoted_column;
}

Value ReadValue(ValueKind kind, const std::string& text, const std::string& field,
                const std::string& table) {
  switch (kind) {
    case ValueKind::kText:
      return text;
    case ValueKind::kWhole: {
      int64_t whole = 0;
      // from_chars stops at the first character it cannot use, so the end is compared too: "12a"
      // would otherwise read as 12. Empty text also fails here.
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
      if (error != std::errc() || end != text.data() + text.size()) OutOfRange(field, table);
      return whole;
    }
    case ValueKind::kFraction: {
      // from_chars accepts these spellings for a double, so without this test they would pass as
      // values.
      if (text == "NaN" || text == "Infinity" || text == "-Infinity") OutOfRange(field, table);
      double fraction = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fraction);
      if (error != std::errc() || end != text.data() + text.size()) OutOfRange(field, table);
      return fraction;
    }
    case ValueKind::kDecimal:
    case ValueKind::kMoney: {
      // A whole number stays one (a document number kept as numeric reads as
      // its digits); a fraction is an amount.
      if (kind == ValueKind::kDecimal && text.find('.') == std::string::npos) {
        // "12345678901" returns here as a whole number, while "1.50" skips this block. Digits too
        // many for 64 bits are no error yet: they fall through to ParseDecimal, which decides.
        int64_t whole = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
        if (error == std::errc() && end == text.data() + text.size()) return whole;
      }
      const DecimalParse amount = ParseDecimal(text);
      if (amount.status != DecimalParse::kOk) OutOfRange(field, table);
      return amount.value;
    }
    case ValueKind::kDate: {
      const std::optional<Date> date = ParseIsoDate(text);
      if (!date) NotDate(text, field, table);
      return *date;
    }
    case ValueKind::kBoolean:
      // Anything but "t" reads as 0, so the column must arrive as the server's plain boolean text,
      // which SelectItem leaves uncast.
      return int64_t{text == "t" ? -1 : 0};
  }
  return text;
}

std::optional<std::string> ParamText(const Value& value) {
  if (IsNull(value)) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* whole = std::get_if<int64_t>(&value)) return std::to_string(*whole);
  if (const auto* fraction = std::get_if<double>(&value)) {
    char buffer[400];
    // Writes the shortest text that reads back as the same double, far below the buffer's size. No
    // terminating NUL is added, so the string's length comes from result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, *fraction);
    return std::string(buffer, result.ptr);
  }
  if (const auto* money = std::get_if<Moeda>(&value)) return MoedaToDecimalText(*money);
  return DateToIsoText(std::get<Date>(value));
}

}  // namespace banslip::pg
