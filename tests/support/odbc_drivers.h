// ODBC drivers registered as a test chooses: an odbcinst.ini of its own in a
// folder that ODBCSYSINI names, each driver's file an ELF header of the
// bitness given (or the real driver file), for this test process and for the
// programs it starts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace banslip::testing {

struct RegisteredDriver {
  std::string name;
  // 32 or 64: a file of that ELF class is made for it; 0: its file is missing.
  int bits = 64;
  std::string file = {};  // a real driver file instead (bits then unused)
};

class RegisteredOdbcDrivers {
 public:
  // Registers `drivers`, and, with `system_drivers`, those of
  // /etc/odbcinst.ini after them (so that the real drivers still load).
  // Sets ODBCSYSINI and HOME (to a folder without ~/.odbcinst.ini) in this
  // process until the object goes.
  explicit RegisteredOdbcDrivers(const std::vector<RegisteredDriver>& drivers,
                                 bool system_drivers = false);
  ~RegisteredOdbcDrivers();
  RegisteredOdbcDrivers(const RegisteredOdbcDrivers&) = delete;
  RegisteredOdbcDrivers& operator=(const RegisteredOdbcDrivers&) = delete;

  // The variables a program started by the test needs to see the same.
  std::map<std::string, std::string> Environment() const;

 private:
  TempFolder folder_;
  std::optional<std::string> sysini_, home_;
};

}  // namespace banslip::testing
