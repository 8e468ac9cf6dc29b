// Which Access driver this edition reaches, and what the refusal says when
// none: the driver needed, the edition that reaches one installed, what to
// install.
#include "odbc/driver_reach.h"

#include <gtest/gtest.h>

#include "odbc/access_file.h"

namespace banslip {
namespace {

// Runs the choice of an Access driver, and the refusal when there is none, on lists of installed
// drivers written out here, so the machine's own drivers and bitness do not matter. The first test
// gives ReachOdbcDriver the engine's wanted names, an installed list and the program's bitness,
// and checks the chosen name and the names only the other bitness reaches. The second passes such
// a DriverReach to NoOdbcDriver and checks the Failure it builds.
constexpr const char* kAce = "Microsoft Access Driver (*.mdb, *.accdb)";
constexpr const char* kJet = "Microsoft Access Driver (*.mdb)";

// An installed entry is a name and two flags: reached by 32-bit programs, then by 64-bit ones. For
// a 64-bit program {kJet, true, false} is not chosen but goes into other_edition; with both flags
// false the driver appears in neither.
TEST(DriverReachTest, ChoosesTheFirstDriverOfTheProgramsBitness) {
  const struct {
    const char* name;
    AccessEngine engine;
    std::vector<InstalledOdbcDriver> installed;
    int program_bits;
    std::optional<std::string> chosen;
    std::vector<std::string> other_edition;
  } cases[] = {
      {"the engine's driver first", AccessEngine::kJet,
       {{kJet, true, false}, {kAce, true, false}}, 32, kAce, {}},
      {"Windows' own Jet driver for a Jet file", AccessEngine::kJet, {{kJet, true, false}}, 32,
       kJet, {}},
      {"names compared without regard to case", AccessEngine::kAce,
       {{"microsoft access driver (*.MDB, *.ACCDB)", false, true}}, 64,
       "microsoft access driver (*.MDB, *.ACCDB)", {}},
      {"an ACE file needs the Access Database Engine", AccessEngine::kAce, {{kJet, true, false}},
       32, std::nullopt, {}},
      {"64-bit programs, Windows' 32-bit Jet driver", AccessEngine::kJet, {{kJet, true, false}},
       64, std::nullopt, {kJet}},
      {"32-bit programs, a 64-bit Office's engine", AccessEngine::kAce, {{kAce, false, true}}, 32,
       std::nullopt, {kAce}},
      {"registered, its file missing", AccessEngine::kAce, {{kAce, false, false}}, 64,
       std::nullopt, {}},
      {"other drivers only", AccessEngine::kJet, {{"SQLite3", true, true}, {"MDBTools", false, true}},
       64, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The order of the wanted names decides, not that of the installed list: in the first case
    // kJet is installed first, yet kAce is chosen.
    const DriverReach reach = ReachOdbcDriver(AccessDrivers(c.engine), c.installed, c.program_bits);
    // The name comes back in the installed spelling, even where its case differs from the wanted
    // one.
    EXPECT_EQ(reach.chosen, c.chosen);
    EXPECT_EQ(reach.other_edition, c.other_edition);
  }
}

// The engine to install is named with the program's own bitness; a name in other_edition adds the
// other edition of the programs as a second way out.
TEST(DriverReachTest, TheRefusalSaysWhatToInstallAndWhichEdition) {
  const struct {
    const char* name;
    DriverReach reach;
    int program_bits;
    std::vector<std::string> says;
  } cases[] = {
      {"nothing installed, 64-bit programs",
       {},
       64,
       {"'ERP.MDB'", "um arquivo do Access 2007 ou posterior (ACE)", kAce,
        "programas de 64 bits, como estes", "Microsoft Access Database Engine de 64 bits",
        "Office instalado é de 32 bits", "no Linux"}},
      {"the driver installed for the other edition",
       {std::nullopt, {kAce}},
       32,
       {"está instalado só para programas de 64 bits", "a edição de 64 bits dos programas o usa",
        "Microsoft Access Database Engine de 32 bits", "ou use a edição de 64 bits"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Failure refusal = NoOdbcDriver("ERP.MDB", AccessFileNeeds(AccessEngine::kAce),
                                         AccessDrivers(AccessEngine::kAce), c.reach,
                                         c.program_bits);
    EXPECT_EQ(refusal.number, err::kModuleNotLoaded);
    // The parts are sought one by one, so the wording between them is free to change.
    for (const std::string& part : c.says) {
      EXPECT_NE(refusal.description.find(part), std::string::npos)
          << part << "\n" << refusal.description;
    }
  }
}

}  // namespace
}  // namespace banslip
