// The installer's choice of edition under Wine (BANSLIP_WINDOWS_SETUP, both
// editions in one file): the Access drivers a machine has are stand-in names
// registered in the prefix's 64- and 32-bit registry views, as Office and
// Windows register theirs, and the edition installed is the one the
// installed banslip_check.exe says it is. Each case installs over the one
// before, so the editions also replace each other in place, as a site that
// changes Office installs again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/windows/wine_host.h"

namespace banslip {
namespace {

using testing::Bits;
using testing::Edition;
using testing::ProgramRun;

constexpr const char* kDrivers = "HKLM\\SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers";
constexpr const char* kEngine = "Microsoft Access Driver (*.mdb, *.accdb)";
constexpr const char* kWindowsOwn = "Microsoft Access Driver (*.mdb)";
constexpr const char* kUninstallKey =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Banslip";

class WineInstallerTest : public testing::WineTest {
 protected:
  // `command` run by Wine's reg.exe in the registry view `view` ("64", "32").
  ProgramRun Reg(std::vector<std::string> command, const char* view) {
    command.insert(command.begin(), "reg");
    command.push_back(std::string("/reg:") + view);
    return host_->RunProgram("/usr/bin/wine", command, {});
  }
};

TEST_F(WineInstallerTest, InstallsTheEditionThatReachesTheMachinesAccessDriver) {
  const char* setup = std::getenv("BANSLIP_WINDOWS_SETUP");
  if (setup == nullptr || *setup == '\0') GTEST_SKIP() << "BANSLIP_WINDOWS_SETUP is not set";
  struct Case {
    const char* what;
    std::vector<const char*> drivers64, drivers32;  // registered in each view
    const char* option;                            // on the installer's command line, or ""
    Edition installed;
  };
  const Case cases[] = {
      {"no Access driver", {}, {}, "", Edition::k32},
      {"a 64-bit Office's engine beside Windows' own", {kEngine}, {kWindowsOwn}, "", Edition::k64},
      {"a 32-bit Office's engine", {}, {kEngine}, "", Edition::k32},
      {"only a 64-bit engine", {kEngine}, {}, "", Edition::k64},
      {"engines of both widths", {kEngine}, {kEngine}, "", Edition::k32},
      {"the 32-bit edition asked for", {kEngine}, {}, "/EDICAO=32", Edition::k32},
      {"the 64-bit edition asked for", {}, {kWindowsOwn}, "/EDICAO=64", Edition::k64},
  };
  const std::string on_disk = host_->folder().File("prefix/drive_c/Program Files/Banslip");
  const std::string installation = "C:\\Program Files\\Banslip\\";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* view : {"64", "32"}) Reg({"delete", kDrivers, "/f"}, view);
    for (const char* name : c.drivers64) {
      ASSERT_EQ(Reg({"add", kDrivers, "/v", name, "/d", "Installed", "/f"}, "64").exit_status, 0);
    }
    for (const char* name : c.drivers32) {
      ASSERT_EQ(Reg({"add", kDrivers, "/v", name, "/d", "Installed", "/f"}, "32").exit_status, 0);
    }
    std::vector<std::string> command{setup, "/S"};
    if (*c.option != '\0') command.push_back(c.option);
    const ProgramRun installed = host_->RunProgram("/usr/bin/wine", command, {});
    ASSERT_EQ(installed.exit_status, 0) << installed.output;

    const ProgramRun checked = host_->RunProgram(
        "/usr/bin/wine", {installation + "banslip_check.exe", "Base.db;Cfg.ini;"}, {});
    EXPECT_NE(checked.output.find("ok     Edição: Windows, " + Bits(c.installed)),
              std::string::npos)
        << checked.output;
    // OpenSSL's libraries of that width beside libpq, and none of the other's.
    const bool wide = c.installed == Edition::k64;
    EXPECT_TRUE(std::filesystem::exists(on_disk + (wide ? "/libssl-3-x64.dll" : "/libssl-3.dll")));
    EXPECT_FALSE(std::filesystem::exists(on_disk + (wide ? "/libssl-3.dll" : "/libssl-3-x64.dll")));
    const ProgramRun name = Reg({"query", kUninstallKey, "/v", "DisplayName"}, "64");
    EXPECT_NE(name.output.find("Imprime Bloqueto (" + Bits(c.installed) + ")"), std::string::npos)
        << name.output;
  }

  // A width it does not have is refused, and what is installed stays.
  const ProgramRun refused = host_->RunProgram("/usr/bin/wine", {setup, "/S", "/EDICAO=16"}, {});
  EXPECT_NE(refused.exit_status, 0) << refused.output;
  EXPECT_TRUE(std::filesystem::exists(on_disk + "/libssl-3-x64.dll"));

  const ProgramRun removed = host_->RunProgram(
      "/usr/bin/wine", {installation + "uninstall.exe", "/S", "_?=C:\\Program Files\\Banslip"}, {});
  EXPECT_EQ(removed.exit_status, 0) << removed.output;
  for (const char* file : {"banslip347.exe", "banslip-postgres.dll", "libpq.dll",
                           "libssl-3-x64.dll", "libcrypto-3-x64.dll"}) {
    EXPECT_TRUE(testing::GoneSoon(on_disk + "/" + file)) << file;
  }
}

}  // namespace
}  // namespace banslip
