#include "platform/user_interface.h"

#include <string_view>

#include "values/text.h"

namespace banslip {

std::string ConsoleBoxText(const std::string& text) {
  std::string box = "[" + std::string(kProgramTitle) + "]\n";
  box.reserve(box.size() + text.size() + 2);
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    box += WithoutControls(std::string_view(text).substr(start, end - start));
    box += '\n';
    start = end + 2;
  }
  // A text that ended its last line gets no empty line of its own.
  if (text.ends_with("\r\n")) box.pop_back();
  box += '\n';
  return box;
}

}  // namespace banslip
