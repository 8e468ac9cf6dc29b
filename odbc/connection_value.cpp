/*
 * Wraps values so that a connection string carries them intact: Braced does so unconditionally,
 * BracedWhereNeeded only when plain text would be split or lose its outer blanks.
 */
#include "odbc/connection_value.h"

namespace banslip {

std::string Braced(std::string_view value) {
  std::string braced = "{";
  for (const char c : value) {
    braced += c;
    // "a}b" becomes "{a}}b}".
    if (c == '}') braced += '}';
  }
  return braced + "}";
}

std::string BracedWhereNeeded(std::string_view value) {
  const bool cut = value.find_first_of(";{}") != std::string_view::npos ||
                   (!value.empty() && (value.front() == ' ' || value.back() == ' ' ||
                                       value.front() == '\t' || value.back() == '\t'));
  return cut ? Braced(value) : std::string(value);
}

}  // namespace banslip
