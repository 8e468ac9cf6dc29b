// UserInterface for a machine with no display: message boxes become text on a
// descriptor (standard error by default) and there is no window to show.
#pragma once

#include <unistd.h>

#include <string>

#include "platform/interruption_watch.h"
#include "platform/user_interface.h"

namespace banslip {

class ConsoleUserInterface : public UserInterface {
 public:
  // Writes to `fd`, which must stay open while this object lives. Once
  // `interruptions` (may be null; it must outlive this object) sees a stop
  // signal, a box that the descriptor does not take within the grace after
  // it (a pipe nobody reads) is dropped: the log keeps the line.
  explicit ConsoleUserInterface(int fd = STDERR_FILENO, InterruptionWatch* interruptions = nullptr)
      : fd_(fd), interruptions_(interruptions) {}

  // Runs `activation` at once; exceptions pass through.
  void Run(const std::function<void()>& activation) override;

  // Writes the box: a line with the program's title, the text ("\r\n" as a
  // line break, every other control character as a space, as the log writes
  // it: nothing in a box can command the terminal) and an empty line that
  // closes it. Returns once it is written, or the descriptor has failed;
  // nobody is asked to confirm.
  void ShowError(const std::string& text) override;

  // Nothing is pending without a window.
  void ProcessPendingEvents() override {}

 private:
  int fd_;
  InterruptionWatch* interruptions_;
};

}  // namespace banslip
