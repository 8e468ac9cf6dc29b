// A value as an ODBC connection string carries it. The driver manager and
// the drivers split the string at ";" and "=", and read a value between
// braces whole, a "}" in it doubled; anything else of a value is read as it
// is written.
#pragma once

#include <string>
#include <string_view>

#include "values/text.h"

namespace banslip {

// `value` between braces, every "}" in it doubled: read whole by every
// driver, whatever it holds (a path with blanks, ";" or braces).
std::string Braced(std::string_view value);

// `value` as it is when a driver reads it so (no ";", braces, or blanks at
// either end), else Braced: a File DSN's keys reach the driver as they were
// saved, and only the values that would be cut are wrapped.
std::string BracedWhereNeeded(std::string_view value);

// The keys a driver takes a password by: PWD, the standard's, and
// PASSWORD, MariaDB's own (which it takes as well).
inline constexpr std::string_view kPasswordKeys[] = {"PWD", "PASSWORD"};

// Whether `name` is one of kPasswordKeys, letter case ignored.
inline bool IsPasswordKey(std::string_view name) {
  for (const std::string_view key : kPasswordKeys) {
    if (SameIgnoringCase(name, key)) return true;
  }
  return false;
}

}  // namespace banslip
