#include "posix/console_user_interface.h"

namespace banslip {

void ConsoleUserInterface::Run(const std::function<void()>& activation) {
  activation();
}

void ConsoleUserInterface::ShowError(const std::string& text) {
  std::string body;
  body.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    body += text[i];
  }
  if (body.empty() || body.back() != '\n') body += '\n';
  // One write per box, flushed, so boxes of several programs sharing a
  // terminal do not interleave line by line.
  err_ << "[" << kProgramTitle << "]\n" << body << '\n' << std::flush;
}

}  // namespace banslip
