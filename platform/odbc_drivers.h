// The ODBC drivers installed on this machine and which edition of the
// programs reaches each: a driver is loaded only by a program of its own
// bitness, so a 32-bit Access driver serves the 32-bit programs alone.
// posix/ (unixODBC's odbcinst.ini) or windows/ (the registry's two views)
// answers. For banslip_check and the refusal of a database whose driver
// this edition cannot reach.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace banslip {

// The bitness of this edition of the programs.
inline constexpr int kProgramBits = static_cast<int>(sizeof(void*) * 8);

struct InstalledOdbcDriver {
  std::string name;  // as a connection string's DRIVER= names it
  // Which driver managers find it: the 32-bit programs', the 64-bit ones'.
  // Neither: it is registered but its file is not there.
  bool bits32 = false;
  bool bits64 = false;
};

// Looks up an environment variable (nothing when it is not set).
using EnvironmentLookup = std::optional<std::string> (*)(const char* name);

// The drivers registered, in the order the system lists them, each once.
// On Linux those of odbcinst.ini (ODBCSYSINI's folder, else /etc, and the
// user's ~/.odbcinst.ini), each driver file's ELF class telling its bitness;
// on Windows those of HKLM\SOFTWARE\ODBC\ODBCINST.INI\ODBC Drivers in the
// 64-bit and the 32-bit view of the registry. Nothing when none is
// registered or the list cannot be read. Never fails.
std::vector<InstalledOdbcDriver> InstalledOdbcDrivers(EnvironmentLookup environment);

}  // namespace banslip
