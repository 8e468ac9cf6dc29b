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

// A host database reached through an ODBC driver (an Access file, a File
// DSN), made by the module banslip-odbc.so (banslip-odbc.dll), which links
// the driver manager (unixODBC's libodbc.so.2, Windows' odbc32.dll). Plain
// C data, as it crosses the module's boundary; the module copies what it
// keeps.
struct OdbcOpening {
  const char* shown;  // the database as the command line named it, for descriptions
  // The connection string's keys, never shown or logged: with DRIVER= when
  // `drivers` is null; without it when the module is to choose one.
  const char* connection_string;
  // Null, or the drivers to choose from, the first installed winning, ended
  // by a null; when none is installed the module refuses with what to
  // install (`needed` says what the database is, as the message names it).
  const char* const* drivers;
  const char* needed;
  // Given as PWD when the connection string has none; empty for none.
  const char* password;
  int64_t lock_wait_milliseconds;
  InterruptionWatch* interruptions;  // may be null; must outlive the database
};
inline constexpr const char* kOdbcModule = BANSLIP_MODULE_FILE("banslip-odbc");
inline constexpr const char* kOpenOdbcEntry = "banslip_open_odbc";
// Throws Failure as the backend does.
using OpenOdbcEntry = Database* (*)(const OdbcOpening*);

// The drivers the driver manager lists, by name as a connection string's
// DRIVER= takes them, in UTF-8, each ended by a newline, written into
// `buffer` (of `capacity` bytes) and ended by a NUL when they fit. Returns
// the length of the whole list without its NUL (a larger buffer is asked
// for when it is not below `capacity`), or -1 when the driver manager gives
// no list. Never throws.
inline constexpr const char* kListOdbcDriversEntry = "banslip_list_odbc_drivers";
using ListOdbcDriversEntry = int64_t (*)(char*, int64_t);

}  // namespace banslip
