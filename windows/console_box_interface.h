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

}  // namespace banslip
