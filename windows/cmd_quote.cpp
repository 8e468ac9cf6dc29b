#include "windows/cmd_quote.h"

namespace banslip {

std::string QuotedForCmd(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (c == '"' || b < 0x20 || b == 0x7F) continue;
    if (c == '%') {
      // Outside the quotes the caret makes the % plain, and the name cmd
      // would look up between two of them holds a quote: no variable has it.
      quoted += "\"^%\"";
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace banslip
