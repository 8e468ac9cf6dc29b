// What the operator sees: the program's one window while the job runs, and
// modal message boxes.
#pragma once

#include <functional>
#include <string>

namespace banslip {

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // Shows the window ("Imprimindo bloquetos bancários ..."), paints it, runs
  // `activation` and returns when it has returned; the window is gone then.
  virtual void Run(const std::function<void()>& activation) = 0;

  // A modal box with the error icon, one OK button and the program's title;
  // returns when the operator has closed it. "\r\n" in `text` is a line break.
  virtual void ShowError(const std::string& text) = 0;

  // Lets the window handle what is pending (a repaint) and returns at once.
  virtual void ProcessPendingEvents() = 0;
};

// The title of every message box.
inline constexpr const char* kProgramTitle = "Imprime Bloqueto";

// A box's text as a console shows it: the title line, `text` with "\r\n" as
// line breaks and every other control character as a space, and the empty
// line that closes it.
std::string ConsoleBoxText(const std::string& text);

}  // namespace banslip
