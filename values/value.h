// A field value as the host database hands it over.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "values/date.h"
#include "values/moeda.h"

namespace banslip {

struct Null {
  friend constexpr bool operator==(Null, Null) { return true; }
};

// Null, text (UTF-8), whole number, fractional number, currency amount, date.
using Value = std::variant<Null, std::string, int64_t, double, Moeda, Date>;

inline bool IsNull(const Value& v) {
  return std::holds_alternative<Null>(v);
}

}  // namespace banslip
