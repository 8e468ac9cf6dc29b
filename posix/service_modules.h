// The print-server spooler and the window live in modules of their own, files
// beside the program, and are loaded only when a run chooses them: their
// libraries (CUPS, FLTK and X11, with all they pull in) would otherwise be
// mapped and relocated by every run, also by those that print into a spool
// folder with the console.
//
// Both are loaded by LoadModuleEntry (platform/module_loader.h): from the
// folder given alone, and kept loaded until the process ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/database.h"
#include "platform/installation.h"
#include "platform/module_entries.h"
#include "platform/interruption_watch.h"
#include "platform/spooler.h"
#include "platform/system_services.h"
#include "platform/user_interface.h"

namespace banslip {

inline constexpr const char* kCupsModule = "banslip-cups.so";
inline constexpr const char* kWindowModule = "banslip-window.so";

// A CUPS spooler, made by `folder`/banslip-cups.so, that waits on the print
// server at most `wait_limit` at a time, and no longer than the grace after a
// stop signal `interruptions` sees (may be null; it must outlive the
// spooler's jobs): see CupsSpooler. Throws Failure (err::kModuleNotLoaded,
// naming the file) when the module cannot be loaded.
std::unique_ptr<Spooler> LoadCupsSpooler(const std::string& folder,
                                         std::chrono::milliseconds wait_limit,
                                         InterruptionWatch* interruptions = nullptr);

// A CUPS spooler that loads `folder`/banslip-cups.so only when a printer is
// first opened: a run that never opens one (a blank command line, a header
// or a database that fails first) needs no module, and its own failure is
// the one reported. When the module cannot be loaded, every Open answers no
// job, with the module's failure (err::kModuleNotLoaded) naming the file and
// the printer.
std::unique_ptr<Spooler> CupsSpoolerWhenNeeded(const std::string& folder,
                                               std::chrono::milliseconds wait_limit,
                                               InterruptionWatch* interruptions = nullptr);

// The window on the display $DISPLAY names, made by `folder`/banslip-window.so;
// nullptr, having shown nothing, when no display can be opened. Throws
// Failure (err::kModuleNotLoaded, naming the file) when the module cannot be
// loaded. Its error boxes give way to the signals `interruptions` watches,
// when given (it must outlive the window).
std::unique_ptr<UserInterface> LoadWindow(const std::string& folder,
                                          InterruptionWatch* interruptions = nullptr);

}  // namespace banslip
