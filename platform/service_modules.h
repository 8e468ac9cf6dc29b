// The print-server spooler and the window live in modules of their own, files
// beside the program, and are loaded only when a run chooses them: their
// libraries (CUPS, FLTK and X11, with all they pull in) would otherwise be
// mapped and relocated by every run, also by those that print into a spool
// folder with the console.
//
// A module is looked for only in the folder given (the program's own), never
// on a search path, so that no setting of the environment can choose the code
// that runs. Once loaded it stays loaded until the process ends; the objects
// it makes belong to the caller.
#pragma once

#include <memory>
#include <string>

#include "platform/spooler.h"
#include "platform/user_interface.h"

namespace banslip {

inline constexpr const char* kCupsModule = "banslip-cups.so";
inline constexpr const char* kWindowModule = "banslip-window.so";

// A CUPS spooler, made by `folder`/banslip-cups.so. Throws Failure
// (err::kModuleNotLoaded, naming the file) when the module cannot be loaded.
std::unique_ptr<Spooler> LoadCupsSpooler(const std::string& folder);

// The window on the display $DISPLAY names, made by `folder`/banslip-window.so;
// nullptr, having shown nothing, when no display can be opened. Throws
// Failure (err::kModuleNotLoaded, naming the file) when the module cannot be
// loaded.
std::unique_ptr<UserInterface> LoadWindow(const std::string& folder);

// What each module exports: one C function of this name and type that makes
// its service, the caller owning the result.
inline constexpr const char* kMakeSpoolerEntry = "banslip_make_spooler";
using MakeSpoolerEntry = Spooler* (*)();
inline constexpr const char* kOpenWindowEntry = "banslip_open_window";
using OpenWindowEntry = UserInterface* (*)();  // nullptr: no display

}  // namespace banslip
