// UserInterface on an X display, drawn with FLTK 1.3: the small borderless
// window "Imprimindo bloquetos bancários ..." and modal error boxes.
//
// Window manager hints: the window has no decorations (Motif hints, set by
// FLTK for a borderless window), is kept out of the task bar and pager
// (_NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER, written as a property right
// behind the map request and also asked for with a _NET_WM_STATE client
// message) and is typed _NET_WM_WINDOW_TYPE_UTILITY. It is not override-
// redirect, so a window manager still stacks it and a message box stays
// above it (the box is transient for it). On a plain X server with no window
// manager the hints are inert and the window simply shows where it is put.
//
// All calls must come from the thread that called TryOpen.
#pragma once

#include <memory>

#include "platform/interruption_watch.h"
#include "platform/user_interface.h"

class Fl_Pixmap;
class Fl_RGB_Image;

namespace banslip {

class FltkStatusWindow;

class FltkUserInterface : public UserInterface {
 public:
  // Opens the X display that $DISPLAY names (or takes the one this process
  // already has open) and builds the window, not yet shown. Returns nullptr,
  // having shown and printed nothing, when no display can be opened; the
  // caller can then fall back to ConsoleUserInterface. `interruptions`, when
  // given, must outlive the object: an error box gives way to it (see
  // ShowError).
  static std::unique_ptr<FltkUserInterface> TryOpen(InterruptionWatch* interruptions = nullptr);

  ~FltkUserInterface() override;
  FltkUserInterface(const FltkUserInterface&) = delete;
  FltkUserInterface& operator=(const FltkUserInterface&) = delete;

  // Shows the window centred on the first screen, waits (at most a few
  // seconds) until it is exposed and painted, runs `activation`, then hides
  // the window. The window is hidden also when `activation` throws; the
  // exception passes through. Closing the window or pressing Escape in it
  // does nothing.
  void Run(const std::function<void()>& activation) override;

  // Shows a modal box centred on the screen, titled kProgramTitle, with the
  // stop icon, `text` ("\r\n" as a line break; FLTK's "@" symbols are not
  // interpreted) and one OK button, and returns when the operator presses OK
  // (a click, Enter or Space), Escape or the window manager's close. The
  // window, when shown, keeps repainting meanwhile.
  // A run asked to stop by a signal has nobody left to press OK (a shutdown, a
  // closed session, Ctrl-C): a box that is up when the signal arrives closes
  // by itself, and once one has arrived no box is shown; the text then goes
  // to standard error, as on the console, and the call returns at once.
  void ShowError(const std::string& text) override;

  // Handles the pending events (repaints among them) and returns at once.
  void ProcessPendingEvents() override;

 private:
  explicit FltkUserInterface(InterruptionWatch* interruptions);

  std::unique_ptr<Fl_Pixmap> picture_;
  std::unique_ptr<Fl_RGB_Image> icon_;
  std::unique_ptr<FltkStatusWindow> window_;
  InterruptionWatch* interruptions_;  // may be null
};

}  // namespace banslip
