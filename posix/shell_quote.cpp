#include "posix/shell_quote.h"

namespace banslip {

std::string QuotedForShell(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Nothing is special between single quotes, not even a backslash: the
      // quote is closed, an escaped quote added, and the quotes opened again.
      quoted += "'\\''";
    } else if (c != '\0') {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

}  // namespace banslip
