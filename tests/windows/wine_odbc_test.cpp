// The Windows edition on an Access file, under Wine: the Access drivers
// registered in the prefix's registry, in its 64-bit or its 32-bit view, as
// Office or Windows registers them. No Access driver runs under Wine (its
// odbc32.dll hands the calls to the host's unixODBC), so what is checked is
// what the programs tell from the registry: the driver each edition reaches,
// and the refusal that says what to install, before anything is printed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/banks/golden_bills.h"
#include "tests/reliability/reliability.h"
#include "tests/support/temp_folder.h"
#include "tests/windows/wine_host.h"

namespace banslip {
namespace {

using testing::ProgramRun;
using testing::TempFolder;
using testing::WindowsPath;

constexpr const char* kAce = "Microsoft Access Driver (*.mdb, *.accdb)";
constexpr const char* kJet = "Microsoft Access Driver (*.mdb)";
constexpr const char* kDrivers = "HKLM\\SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers";

class WineOdbcTest : public testing::WineTest {
 protected:
  // Registers `driver` in the registry view of `bits`, or takes it away.
  void Register(const char* driver, int bits, bool installed) {
    const std::string view = bits == 64 ? "/reg:64" : "/reg:32";
    std::vector<std::string> arguments =
        installed ? std::vector<std::string>{"reg", "add", kDrivers, "/v", driver, "/t", "REG_SZ",
                                             "/d", "Installed", "/f", view}
                  : std::vector<std::string>{"reg", "delete", kDrivers, "/v", driver, "/f", view};
    const ProgramRun run = host_->RunProgram("/usr/bin/wine", arguments, {});
    if (installed) {
      ASSERT_EQ(run.exit_status, 0) << run.output;
    }
  }
  void Unregister() {
    for (const char* driver : {kAce, kJet}) {
      for (const int bits : {32, 64}) Register(driver, bits, false);
    }
  }
};

// An Access file whose page names `engine`, among the golden settings.
struct Site {
  explicit Site(const char* engine) {
    std::string page("\x00\x01\x00\x00", 4);
    page += engine;
    page.push_back('\0');
    page.resize(4096, '\0');
    reliability::WriteFile(folder.File("ERP.MDB"), page);
    reliability::WriteFile(folder.File("Cfg.ini"), testing::Ansi(GoldenSettings("Matricial")));
    std::filesystem::create_directories(folder.File("spool/MATRICIAL"));
  }
  std::string Command() const {
    return WindowsPath(folder.File("ERP.MDB")) + ";" + WindowsPath(folder.File("Cfg.ini")) +
           ";B;D;A0001;";
  }
  std::map<std::string, std::string> Environment() const {
    return {{"BANSLIP_SPOOL_DIR", WindowsPath(folder.File("spool"))}};
  }
  TempFolder folder;
};

std::string LineOf(const std::string& output, const std::string& subject) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("  " + subject + ": ") != std::string::npos) return line;
  }
  return "";
}

// The 64-bit programs reach the 64-bit view's drivers only; Windows' own Jet
// driver, 32-bit, is said to serve the 32-bit edition.
TEST_F(WineOdbcTest, EachEditionReachesTheDriversOfItsOwnView) {
  const struct {
    const char* name;
    const char* engine;
    std::vector<std::pair<const char*, int>> registered;
    std::vector<std::pair<std::string, std::string>> lines;  // subject, part of its line
  } cases[] = {
      {"Windows' own Jet driver only",
       "Standard Jet DB",
       {{kJet, 32}},
       {{"Drivers ODBC", std::string("para os de 32 bits: '") + kJet + "'"},
        {"Base de dados", "de 32 bits dos programas o usa"},
        {"Base de dados", "Microsoft Access Database Engine de 64 bits"}}},
      {"a 32-bit Office's engine, an ACE file",
       "Standard ACE DB",
       {{kJet, 32}, {kAce, 32}},
       {{"Base de dados", std::string("O driver '") + kAce + "' est"}}},
      {"the 64-bit engine",
       "Standard ACE DB",
       {{kAce, 64}},
       {{"Drivers ODBC", std::string("seria aberto com '") + kAce + "'"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Unregister();
    for (const auto& [driver, bits] : c.registered) Register(driver, bits, true);
    Site site(c.engine);
    const ProgramRun check = host_->Run("banslip_check", {site.Command()}, site.Environment());
    EXPECT_EQ(check.exit_status, 1) << check.output;
    for (const auto& [subject, says] : c.lines) {
      EXPECT_NE(LineOf(check.output, subject).find(says), std::string::npos)
          << subject << ": " << says << "\n" << check.output;
    }
  }
  Unregister();
}

// A job on an Access file no driver of the 64-bit edition opens stops before
// anything prints, with what to install.
TEST_F(WineOdbcTest, AJobWithoutTheDriverStopsBeforeAnythingPrints) {
  Unregister();
  Register(kJet, 32, true);
  Site site("Standard Jet DB");
  const ProgramRun run = host_->Run("banslip347", {site.Command()}, site.Environment());
  Unregister();
  EXPECT_EQ(run.exit_status, 1) << run.output;
  EXPECT_NE(run.output.find("Ocorreu o erro 48 - "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("de 32 bits dos programas o usa"), std::string::npos)
      << run.output;
  EXPECT_TRUE(reliability::Entries(site.folder.File("spool/MATRICIAL")).empty());
}

}  // namespace
}  // namespace banslip
