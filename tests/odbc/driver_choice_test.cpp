// The module's choice among the drivers the driver manager lists: the
// first wanted one, as the manager spells it, or the refusal that says
// which driver and which Access Database Engine to install.
#include "odbc/driver_choice.h"

#include <gtest/gtest.h>

#include "odbc/access_file.h"
#include "platform/odbc_drivers.h"
#include "values/failure.h"

namespace banslip::odbc {
namespace {

TEST(DriverChoiceTest, TheFirstWantedDriverListedOrWhatToInstall) {
  const struct {
    const char* name;
    AccessEngine engine;
    std::vector<std::string> listed;
    std::string chosen;  // empty: refused
  } cases[] = {
      {"the engine's driver first, spelled as listed", AccessEngine::kJet,
       {"Microsoft Access Driver (*.mdb)", "MICROSOFT ACCESS DRIVER (*.MDB, *.ACCDB)"},
       "MICROSOFT ACCESS DRIVER (*.MDB, *.ACCDB)"},
      {"Windows' own driver for a Jet file", AccessEngine::kJet,
       {"SQL Server", "Microsoft Access Driver (*.mdb)"}, "Microsoft Access Driver (*.mdb)"},
      {"Windows' own driver cannot open an ACE file", AccessEngine::kAce,
       {"Microsoft Access Driver (*.mdb)"}, ""},
      {"no driver at all", AccessEngine::kAce, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      EXPECT_EQ(ChooseOdbcDriver(c.listed, AccessDrivers(c.engine), AccessFileNeeds(c.engine)),
                c.chosen);
    } catch (const Failure& failure) {
      EXPECT_EQ(c.chosen, "") << failure.description;
      EXPECT_EQ(failure.number, err::kModuleNotLoaded);
      for (const std::string& part :
           {std::string(AccessFileNeeds(c.engine)), std::string(*AccessDrivers(c.engine)),
            "Microsoft Access Database Engine de " + std::to_string(kProgramBits) + " bits"}) {
        EXPECT_NE(failure.description.find(part), std::string::npos)
            << part << "\n" << failure.description;
      }
    }
  }
}

}  // namespace
}  // namespace banslip::odbc
