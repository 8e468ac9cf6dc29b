/*
 * Reads and extends ODBC connection strings purely as text; no driver is called. KeyValue is the
 * scanner the rest leans on: WithPassword and ForDriver ask it whether a key is already set before
 * they append one, and WithDriver instead puts its pair in front. ForDriver picks its additions by
 * the name under DRIVER, so it needs a string that already carries one, such as WithDriver's
 * result; a string with only DSN= comes back unchanged. Nothing is kept between calls.
 */
#include "odbc/connection_keys.h"

#include <cstdlib>

#include "odbc/connection_value.h"
#include "values/text.h"

namespace banslip::odbc {

std::optional<std::string> KeyValue(std::string_view connection_string, std::string_view key) {
  std::optional<std::string> found;
  size_t at = 0;
  while (at < connection_string.size()) {
    const size_t equals = connection_string.find('=', at);
    if (equals == std::string_view::npos) break;
    const std::string_view name = TrimBlanks(connection_string.substr(at, equals - at));
    size_t value_at = equals + 1;
    while (value_at < connection_string.size() && connection_string[value_at] == ' ') ++value_at;
    std::string value;
    // A braced value is copied up to its single closing brace, with "}}" taken as one "}":
    // "{a}}b;c}" gives "a}b;c". The ";" inside is part of the value.
    if (value_at < connection_string.size() && connection_string[value_at] == '{') {
      size_t i = value_at + 1;
      for (; i < connection_string.size(); ++i) {
        if (connection_string[i] == '}') {
          if (i + 1 < connection_string.size() && connection_string[i + 1] == '}') {
            value += '}';
            ++i;
            continue;
          }
          break;
        }
        value += connection_string[i];
      }
      // The search starts at the closing brace, so text between it and the next ";" is skipped. If
      // the brace is never closed, `i` is at the end, nothing is found and the scan stops there.
      const size_t end = connection_string.find(';', i);
      at = end == std::string_view::npos ? connection_string.size() : end + 1;
    } else {
      const size_t end = connection_string.find(';', value_at);
      const size_t stop = end == std::string_view::npos ? connection_string.size() : end;
      value = std::string(TrimTrailingBlanks(connection_string.substr(value_at, stop - value_at)));
      at = stop + 1;
    }
    if (SameIgnoringCase(name, key)) found = value;
  }
  return found;
}

std::string WithPassword(std::string connection_string, const std::string& password) {
  if (password.empty()) return connection_string;
  // A second password key after the string's own would be the one the
  // driver takes.
  for (const std::string_view key : kPasswordKeys) {
    // A key that is present but empty counts as set: "PWD=" gives an empty value, not nullopt, and
    // `password` is then left out.
    if (KeyValue(connection_string, key)) return connection_string;
  }
  if (!connection_string.empty() && connection_string.back() != ';') connection_string += ';';
  return connection_string + "PWD=" + Braced(password) + ";";
}

std::string ForDriver(std::string connection_string, int answer_wait_s, int login_timeout_s) {
  const std::optional<std::string> driver = KeyValue(connection_string, "DRIVER");
  if (!driver) return connection_string;
  // Checks the string as it stands now, earlier additions included, and writes the value without
  // braces, so callers may pass only plain values such as numbers and words.
  const auto add = [&](const char* key, const std::string& value) {
    if (KeyValue(connection_string, key)) return;
    if (!connection_string.empty() && connection_string.back() != ';') connection_string += ';';
    connection_string += std::string(key) + "=" + value + ";";
  };
  const std::string name = ToUpper(*driver);
  if (name.find("SQLITE") != std::string::npos) {
    add("NoCreat", "1");
    add("SyncPragma", "FULL");
    add("Timeout", "50");
  } else if (name.find("POSTGRESQL") != std::string::npos) {
    // Debian registers the driver with its communication log on: a file per
    // process in the temporary folder, readable by everyone.
    add("CommLog", "0");
    add("Debug", "0");
  } else if (name.find("MARIADB") != std::string::npos || name.find("MYSQL") != std::string::npos) {
    // The count of rows an UPDATE found, not of those it changed: a bill
    // marked again with the same values is still the one row the mark
    // reached. Option's flag 2, kept with the string's own flags.
    std::optional<std::string> option = KeyValue(connection_string, "OPTION");
    // OPTIONS is consulted only when OPTION is absent; whichever is found, the pair written below
    // is named OPTION.
    if (!option) option = KeyValue(connection_string, "OPTIONS");
    if (option) {
      // Text that is no number reads as 0. "3" already has the flag and the string stays as it is;
      // "1" appends "OPTION=3", which stands after the string's own pair because the last one
      // wins.
      const unsigned long flags = std::strtoul(option->c_str(), nullptr, 10);
      if ((flags & 2) == 0) {
        if (connection_string.back() != ';') connection_string += ';';
        connection_string += "OPTION=" + std::to_string(flags | 2) + ";";
      }
    } else {
      add("OPTION", "2");
    }
    add("CONN_TIMEOUT", std::to_string(login_timeout_s));
    add("READ_TIMEOUT", std::to_string(answer_wait_s));
    add("WRITE_TIMEOUT", std::to_string(answer_wait_s));
  }
  return connection_string;
}

std::string WithDriver(const std::string& driver, const std::string& connection_string) {
  return "DRIVER=" + Braced(driver) + ";" + connection_string;
}

}  // namespace banslip::odbc
