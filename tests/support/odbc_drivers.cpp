/*
 * Writes an odbcinst.ini in a folder of its own and points this process's ODBCSYSINI and HOME at
 * that folder while the object lives. The old values are saved before they are replaced and put
 * back at the end, so objects that overlap must go in the reverse order of their making.
 */
#include "tests/support/odbc_drivers.h"

#include <cstdlib>
#include <filesystem>

#include "tests/support/files.h"

namespace banslip::testing {
namespace {

std::optional<std::string> Get(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// A variable that was not set is removed again, not left empty.
void Restore(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace

RegisteredOdbcDrivers::RegisteredOdbcDrivers(const std::vector<RegisteredDriver>& drivers,
                                             bool system_drivers)
    : sysini_(Get("ODBCSYSINI")), home_(Get("HOME")) {
  std::string ini;
  for (const RegisteredDriver& driver : drivers) {
    std::string file = driver.file;
    if (file.empty()) {
      // Named by the driver's place in the list, driver0.so first. With bits 0 the path is still
      // registered, but no file is written.
      file = folder_.File("driver" + std::to_string(&driver - drivers.data()) + ".so");
      // The literal is split because E is a hex digit and would be read as part of the escape.
      if (driver.bits != 0) {
        // Only the header is read: its class is the bitness.
        std::string header("\x7F" "ELF", 4);
        header += driver.bits == 32 ? '\x01' : '\x02';
        header.resize(64, '\0');
        WriteFile(file, header);
      }
    }
    ini += "[" + driver.name + "]\nDescription=registered by the test\nDriver=" + file + "\n\n";
  }
  if (system_drivers) ini += ReadFile("/etc/odbcinst.ini");
  WriteFile(folder_.File("odbcinst.ini"), ini);
  std::filesystem::create_directory(folder_.File("home"));
  ::setenv("ODBCSYSINI", folder_.path().c_str(), 1);
  ::setenv("HOME", folder_.File("home").c_str(), 1);
}

RegisteredOdbcDrivers::~RegisteredOdbcDrivers() {
  Restore("ODBCSYSINI", sysini_);
  Restore("HOME", home_);
}

std::map<std::string, std::string> RegisteredOdbcDrivers::Environment() const {
  return {{"ODBCSYSINI", folder_.path()}, {"HOME", folder_.File("home")}};
}

}  // namespace banslip::testing
