// UserInterface on Windows' console: message boxes become text on standard
// error, laid out as on Linux (a line with the program's title, the text,
// an empty line); a console window gets it as UTF-16, so that accents show
// whatever its code page, a file or pipe as UTF-8. There is no window to
// show.
#pragma once

#include "platform/user_interface.h"

namespace banslip {

class ConsoleBoxInterface : public UserInterface {
 public:
  void Run(const std::function<void()>& activation) override { activation(); }
  void ShowError(const std::string& text) override;
  void ProcessPendingEvents() override {}
};

// The box's text as the console shows it: the title line, `text` with
// "\r\n" as line breaks and every other control character as a space, and
// the empty line that closes it.
std::string ConsoleBoxText(const std::string& text);

}  // namespace banslip
