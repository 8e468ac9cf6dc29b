/*
 * Words one line about the installed ODBC drivers and, when the database field names an Access
 * file, says which driver would open it. Drivers are first sorted by the program width that
 * reaches them; then the field's file is read to learn its engine, and that engine's drivers are
 * matched against the installed ones. Only an Access file without a usable driver marks the
 * finding as failed.
 */
#include "banks/odbc_drivers_check.h"

#include <optional>

#include "banks/host_backends.h"
#include "odbc/access_file.h"
#include "odbc/driver_reach.h"
#include "values/failure.h"

namespace banslip {
namespace {

std::string Quoted(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "'" : ", '") + name + "'";
  return text;
}

// The engine of the Access file the field names, if it names one.
std::optional<AccessEngine> AccessFileNamed(const std::string& database_field) {
  try {
    const NamedDatabase named = NameHostDatabase(database_field);
    if (named.head) return AccessEngineOf(named.head->bytes);
  } catch (const Failure&) {
    // A file that cannot be read is the database line's to report.
  }
  // Reached only after a read failure or when the field names no regular file; the caller treats
  // both like a file that is not Access.
  return std::nullopt;
}

}  // namespace

OdbcDriversFinding CheckOdbcDrivers(const std::string& database_field,
                                    const std::vector<InstalledOdbcDriver>& installed,
                                    int program_bits) {
  const std::string bits = std::to_string(program_bits);
  // Any width but 32 is handled as 64, here and in the loop below.
  const std::string other = std::to_string(program_bits == 32 ? 64 : 32);
  std::vector<std::string> here, there, no_file;
  for (const InstalledOdbcDriver& driver : installed) {
    // Each driver lands in exactly one list, this width winning. For a 64-bit program, a driver
    // with both widths goes to `here`, one with only `bits32` to `there`, and one with neither to
    // `no_file`.
    const bool reaches_here = program_bits == 32 ? driver.bits32 : driver.bits64;
    const bool reaches_there = program_bits == 32 ? driver.bits64 : driver.bits32;
    (reaches_here ? here : reaches_there ? there : no_file).push_back(driver.name);
  }
  OdbcDriversFinding result;
  std::string& finding = result.finding;
  if (installed.empty()) {
    finding = "nenhum registrado neste computador";
  } else {
    finding = "para programas de " + bits + " bits, como estes: " +
              (here.empty() ? std::string("nenhum") : Quoted(here));
    if (!there.empty()) finding += "; só para os de " + other + " bits: " + Quoted(there);
    if (!no_file.empty()) finding += "; registrados, sem o arquivo do driver: " + Quoted(no_file);
  }
  const std::optional<AccessEngine> engine = AccessFileNamed(database_field);
  // Without an Access file the finding stands as it is, not failed, even when no driver is
  // installed.
  if (!engine) return result;
  const DriverReach reach = ReachOdbcDriver(AccessDrivers(*engine), installed, program_bits);
  if (reach.chosen) {
    finding += "; o arquivo do Access '" + database_field + "' seria aberto com '" +
               *reach.chosen + "'";
  } else {
    result.failed = true;
    finding += "; nenhum abre o arquivo do Access '" + database_field + "', " +
               AccessFileNeeds(*engine) + ": a linha da base de dados diz o que instalar";
  }
  return result;
}

}  // namespace banslip
