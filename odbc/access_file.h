// Access files: told by their first bytes, whatever their name, and opened
// through Microsoft's Access ODBC driver.
//
// Every Access file starts with a page whose bytes 4 on name its engine:
// "Standard Jet DB" (Access 97 to 2003, .mdb) or "Standard ACE DB" (Access
// 2007 and later, .accdb, and the .mdb files those save). Windows' own
// "Microsoft Access Driver (*.mdb)" (Jet 4.0, 32-bit only) opens the Jet
// files; the Access Database Engine's "Microsoft Access Driver (*.mdb,
// *.accdb)", in the bitness of the Office installed, opens both.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace banslip {

enum class AccessEngine { kJet, kAce };

// The engine `head` (a file's first bytes) names; nothing for any other file.
std::optional<AccessEngine> AccessEngineOf(std::string_view head);

// The drivers that open a file of `engine`, the preferred first, ended by a
// null (OdbcOpening's `drivers`).
const char* const* AccessDrivers(AccessEngine engine);

// What a file of `engine` is, as the refusal to open it without a driver
// says: "um arquivo do Access ...".
const char* AccessFileNeeds(AccessEngine engine);

// The connection string of the Access file at `path` (its full path), without
// DRIVER= (the module chooses among AccessDrivers) and without the password
// (PWD, added by the module). It opens the file shared with the host's own
// programs, never exclusive and never read-only, and has the driver wait for
// each implicit commit to complete (ImplicitCommitSync). The Access driver
// documents a delay of its own between a transaction's commit and the
// writing to the disk that no key shortens (its page timeout cannot be set
// below it). DBQ names an existing file: the driver creates a file only when
// asked by SQLConfigDataSource (CREATE_DB), which the programs never call.
std::string AccessConnectionString(const std::string& path);

}  // namespace banslip
