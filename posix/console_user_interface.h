// UserInterface for a machine with no display: message boxes become text on a
// stream (standard error by default) and there is no window to show.
#pragma once

#include <iostream>
#include <ostream>
#include <string>

#include "platform/user_interface.h"

namespace banslip {

class ConsoleUserInterface : public UserInterface {
 public:
  // Writes to `err`, which must outlive this object.
  explicit ConsoleUserInterface(std::ostream& err = std::cerr) : err_(err) {}

  // Runs `activation` at once; exceptions pass through.
  void Run(const std::function<void()>& activation) override;

  // Writes the box: a line with the program's title, the text ("\r\n" as a
  // line break) and an empty line that closes it. Returns at once; nobody is
  // asked to confirm.
  void ShowError(const std::string& text) override;

  // Nothing is pending without a window.
  void ProcessPendingEvents() override {}

 private:
  std::ostream& err_;
};

}  // namespace banslip
