// UserInterface in plain Win32: the small window "Imprimindo bloquetos
// bancários ..." (a popup with a thin border, out of the task bar, centred on
// the screen) while the job runs, and MessageBoxW error boxes with the stop
// icon and the program's title.
//
// All calls must come from the thread that made the object.
#pragma once

#include <memory>

#include "platform/user_interface.h"

namespace banslip {

class Win32UserInterface : public UserInterface {
 public:
  // The window, not yet shown; nullptr when Windows would not make it (no
  // desktop for this process).
  static std::unique_ptr<Win32UserInterface> TryOpen();
  ~Win32UserInterface() override;
  Win32UserInterface(const Win32UserInterface&) = delete;
  Win32UserInterface& operator=(const Win32UserInterface&) = delete;

  // Shows and paints the window, runs `activation`, hides the window (also
  // when `activation` throws; the exception passes through).
  void Run(const std::function<void()>& activation) override;

  // A modal box owned by the window while it shows; "\r\n" breaks lines.
  void ShowError(const std::string& text) override;

  // Handles the window's pending messages (a repaint) and returns.
  void ProcessPendingEvents() override;

 private:
  explicit Win32UserInterface(void* window) : window_(window) {}
  void* window_;  // HWND
  bool shown_ = false;
};

}  // namespace banslip
