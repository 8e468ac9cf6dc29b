// The installer's choice of edition under Wine (BANSLIP_WINDOWS_SETUP, both
// editions in one file): the Access drivers a machine has are stand-in names
// registered in the prefix's 64- and 32-bit registry views, as Office and
// Windows register theirs, and the edition installed is the one the
// installed banslip_check.exe says it is. Each case installs over the one
// before, so the editions also replace each other in place, as a site that
// changes Office installs again. Then what it makes besides the programs:
// its Start-menu shortcuts and its entry in the list of programs, and the
// uninstaller's removing them; and the installer's own version and icon.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"
#include "tests/windows/wine_host.h"
#include "values/text.h"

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

  // The data of the uninstall entry's value `name`, as reg.exe shows it
  // (REG_DWORD as 0x...); empty when there is no such value.
  std::string UninstallValue(const std::string& name) {
    const ProgramRun run = Reg({"query", kUninstallKey, "/v", name}, "64");
    if (run.exit_status != 0) return "";
    for (const char* type : {"REG_SZ", "REG_DWORD"}) {
      const size_t at = run.output.find(type);
      if (at == std::string::npos) continue;
      size_t from = run.output.find_first_not_of(' ', at + std::string(type).size());
      size_t to = run.output.find_first_of("\r\n", from);
      return run.output.substr(from, to - from);
    }
    return "";
  }
};

// The shortcuts' accented names reach the disk in the desktop's UTF-8, as
// Windows keeps them whatever its language.
const std::map<std::string, std::string> kUtf8{{"LC_ALL", "C.UTF-8"}};

// The shortcuts the installer puts in the common Programs menu, in the
// prefix (C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Banslip).
constexpr const char* kMenu =
    "prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Banslip";
struct Shortcut {
  const char* name;
  const char* points_at;  // a part of its target or arguments
};
constexpr Shortcut kShortcuts[] = {
    {"Verificar a instalação.lnk", "banslip_check.exe"},
    {"Bloqueto de alinhamento.lnk", "banslip_align.exe"},
    {"Pasta dos logs.lnk", "LOGs"},
    {"Guia de instalação.lnk", "guia-de-instalacao.md"},
};

// The bytes of `text` (ASCII) as a .lnk file keeps its Unicode strings.
std::string Utf16(const std::string& text) {
  std::string bytes;
  for (const char c : text) bytes += std::string{c, '\0'};
  return bytes;
}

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
    const ProgramRun installed = host_->RunProgram("/usr/bin/wine", command, kUtf8);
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

  // What the last installation made besides the programs.
  const std::string menu = host_->folder().File(kMenu);
  for (const Shortcut& shortcut : kShortcuts) {
    SCOPED_TRACE(shortcut.name);
    const std::string link = testing::ReadFile(menu + "/" + shortcut.name);
    ASSERT_FALSE(link.empty());
    EXPECT_TRUE(link.find(shortcut.points_at) != std::string::npos ||
                link.find(Utf16(shortcut.points_at)) != std::string::npos);
  }
  EXPECT_TRUE(std::filesystem::exists(on_disk + "/guia-de-instalacao.md"));
  const std::string guide = "file:///" + installation + "guia-de-instalacao.md";
  struct Value {
    const char* name;
    std::string data;
  };
  const Value values[] = {
      {"DisplayVersion", BANSLIP_PROJECT_VERSION},
      {"DisplayIcon", installation + "banslip_check.exe,0"},
      {"Publisher", "Banslip"},
      {"HelpLink", guide},
      {"URLInfoAbout", guide},
      {"NoModify", "0x1"},
      {"NoRepair", "0x1"},
  };
  for (const Value& value : values) {
    EXPECT_EQ(UninstallValue(value.name), value.data) << value.name;
  }
  // In KiB, the folder as installed: the list of programs shows it.
  std::uintmax_t bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(on_disk)) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  const std::string estimated = UninstallValue("EstimatedSize");
  ASSERT_FALSE(estimated.empty());
  const double kib = static_cast<double>(std::stoul(estimated, nullptr, 16));
  EXPECT_NEAR(kib, static_cast<double>(bytes) / 1024, static_cast<double>(bytes) / 1024 / 20)
      << estimated;

  const ProgramRun removed = host_->RunProgram(
      "/usr/bin/wine", {installation + "uninstall.exe", "/S", "_?=C:\\Program Files\\Banslip"},
      kUtf8);
  EXPECT_EQ(removed.exit_status, 0) << removed.output;
  for (const char* file : {"banslip347.exe", "banslip-postgres.dll", "libpq.dll",
                           "libssl-3-x64.dll", "libcrypto-3-x64.dll"}) {
    EXPECT_TRUE(testing::GoneSoon(on_disk + "/" + file)) << file;
  }
  for (const Shortcut& shortcut : kShortcuts) {
    EXPECT_TRUE(testing::GoneSoon(menu + "/" + shortcut.name)) << shortcut.name;
  }
  EXPECT_TRUE(testing::GoneSoon(menu));
  EXPECT_NE(Reg({"query", kUninstallKey}, "64").exit_status, 0);
}

// The installer's own Properties (version, in Portuguese) and icon, read
// with icoutils' wrestool.
TEST_F(WineInstallerTest, CarriesTheProgramsVersionAndIcon) {
  const char* setup = std::getenv("BANSLIP_WINDOWS_SETUP");
  if (setup == nullptr || *setup == '\0') GTEST_SKIP() << "BANSLIP_WINDOWS_SETUP is not set";
  if (!std::filesystem::exists("/usr/bin/wrestool")) {
    // scripts/install-dependencies.sh installs it, as CI does.
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") FAIL() << "icoutils is not installed";
    GTEST_SKIP() << "icoutils is not installed";
  }
  const testing::TempFolder folder;
  const std::string version = folder.File("version"), icon = folder.File("icon.ico");
  ASSERT_EQ(testing::RunProgram("/usr/bin/wrestool",
                                {"-x", "--raw", "--type=16", "-o", version, setup}, {})
                .exit_status,
            0);
  const std::string text = Utf16ToUtf8(testing::ReadFile(version), false);
  for (const std::string entry : {"ProductName", "Imprime Bloqueto", "CompanyName", "Banslip",
                                  "FileDescription", "Instalação do Imprime Bloqueto",
                                  "ProductVersion", BANSLIP_PROJECT_VERSION}) {
    EXPECT_NE(text.find(entry + '\0'), std::string::npos) << entry;
  }
  ASSERT_EQ(
      testing::RunProgram("/usr/bin/wrestool", {"-x", "--type=14", "-o", icon, setup}, {})
          .exit_status,
      0);
  const ProgramRun sizes = testing::RunProgram("/usr/bin/icotool", {"-l", icon}, {});
  for (const char* size : {"--width=16 ", "--width=32 ", "--width=48 ", "--width=256 "}) {
    EXPECT_NE(sizes.output.find(size), std::string::npos) << size << "\n" << sizes.output;
  }
}

}  // namespace
}  // namespace banslip
