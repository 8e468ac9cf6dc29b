// The drivers unixODBC would list, and the bitness each driver file has.
#include "platform/odbc_drivers.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/files.h"
#include "tests/support/odbc_drivers.h"
#include "tests/support/temp_folder.h"

namespace banslip {
namespace {

std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

TEST(OdbcDriversTest, ListsEachDriverWithTheBitnessOfItsFile) {
  // Each architecture's package puts its file in its own folder.
  const bool sqlite64 = testing::Exists("/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so");
  const bool sqlite32 = testing::Exists("/usr/lib/i386-linux-gnu/odbc/libsqlite3odbc.so");
  testing::RegisteredOdbcDrivers registered({
      {"Sessenta e quatro", 64},
      {"Trinta e dois", 32},
      {"Sem arquivo", 0},
      // Named without a folder, as Debian's packages register theirs.
      {"SQLite3 pelo nome", 0, "libsqlite3odbc.so"},
  });
  // The [ODBC] section is the driver manager's own; the user's list adds
  // a driver, and the system's wins for a name in both.
  testing::WriteFile(registered.Environment()["ODBCSYSINI"] + "/odbcinst.ini",
                     testing::ReadFile(registered.Environment()["ODBCSYSINI"] + "/odbcinst.ini") +
                         "[ODBC]\nTrace=No\n");
  testing::WriteFile(registered.Environment()["HOME"] + "/.odbcinst.ini",
                     "[Do usuário]\nDriver=/nada.so\n[Trinta e dois]\nDriver=/bin/true\n");

  const std::vector<InstalledOdbcDriver> drivers = InstalledOdbcDrivers(Environment);
  const struct {
    const char* name;
    bool bits32, bits64;
  } expected[] = {
      {"Sessenta e quatro", false, true}, {"Trinta e dois", true, false},
      {"Sem arquivo", false, false},      {"SQLite3 pelo nome", sqlite32, sqlite64},
      {"Do usuário", false, false},
  };
  ASSERT_EQ(drivers.size(), std::size(expected));
  for (size_t i = 0; i < drivers.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(drivers[i].name, expected[i].name);
    EXPECT_EQ(drivers[i].bits32, expected[i].bits32);
    EXPECT_EQ(drivers[i].bits64, expected[i].bits64);
  }
}

TEST(OdbcDriversTest, NoListIsNoDriver) {
  testing::TempFolder empty;
  testing::RegisteredOdbcDrivers registered({});
  ::setenv("ODBCSYSINI", empty.path().c_str(), 1);
  EXPECT_TRUE(InstalledOdbcDrivers(Environment).empty());
}

}  // namespace
}  // namespace banslip
