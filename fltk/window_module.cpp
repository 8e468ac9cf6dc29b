// The module banslip-window.so: the FLTK window, with FLTK and X11 behind it.
#include <type_traits>

#include "fltk/fltk_user_interface.h"
#include "platform/module_entries.h"

extern "C" __attribute__((visibility("default"))) banslip::UserInterface* banslip_open_window(
    banslip::InterruptionWatch* interruptions) {
  return banslip::FltkUserInterface::TryOpen(interruptions).release();
}

static_assert(std::is_same_v<decltype(&banslip_open_window), banslip::OpenWindowEntry>);
