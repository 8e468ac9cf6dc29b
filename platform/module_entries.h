// The entries of the service modules: the one C function each module exports
// and the program looks up by name once it has loaded the module. A module and
// the program that loads it are built from these declarations alike, so that
// a change of an entry's arguments breaks the build of both, not a run.
//
// Each entry makes its service; the caller owns what it returns.
#pragma once

#include <cstdint>

#include "platform/database.h"
#include "platform/interruption_watch.h"
#include "platform/spooler.h"
#include "platform/user_interface.h"

// Marks the one name a module exports; a module's file name on this system.
#ifdef _WIN32
#define BANSLIP_MODULE_ENTRY __declspec(dllexport)
#define BANSLIP_MODULE_FILE(name) name ".dll"
#else
#define BANSLIP_MODULE_ENTRY __attribute__((visibility("default")))
#define BANSLIP_MODULE_FILE(name) name ".so"
#endif

namespace banslip {

// The print server's spooler. The arguments: the wait limit in milliseconds,
// the stop signals its waits give way to (may be null; it must outlive the
// spooler's jobs).
inline constexpr const char* kMakeSpoolerEntry = "banslip_make_spooler";
using MakeSpoolerEntry = Spooler* (*)(int64_t, InterruptionWatch*);

// The window and its boxes, whose boxes give way to the stop signals given
// (may be null; it must outlive the window). nullptr, having shown nothing,
// when no display can be opened.
inline constexpr const char* kOpenWindowEntry = "banslip_open_window";
using OpenWindowEntry = UserInterface* (*)(InterruptionWatch*);

// A host database on a PostgreSQL server, made by the module
// banslip-postgres.so (banslip-postgres.dll, libpq.dll beside it). The
// arguments: the connection file as the command line named it, its
// connection string, the lock wait in milliseconds, the stop signals its
// waits give way to (may be null; it must outlive the database). Throws
// Failure as the backend does.
inline constexpr const char* kPostgresModule = BANSLIP_MODULE_FILE("banslip-postgres");
inline constexpr const char* kOpenPostgresEntry = "banslip_open_postgres";
using OpenPostgresEntry = Database* (*)(const char*, const char*, int64_t, InterruptionWatch*);

}  // namespace banslip
