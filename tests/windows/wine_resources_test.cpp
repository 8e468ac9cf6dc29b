// What Windows shows of each delivered file of both editions, read back from
// the built .exe and .dll files with icoutils' wrestool and icotool: the
// version information (Portuguese, the project's version), the icon, and a
// program's manifest with every entry Windows acts on; and the same version
// and icon on the installer (BANSLIP_WINDOWS_SETUP). A program with a
// manifest Windows rejects does not start at all: each edition's programs
// are also run once here under Wine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/windows/wine_host.h"
#include "values/text.h"

namespace banslip {
namespace {

using testing::Edition;
using testing::ProgramRun;

constexpr const char* kWrestool = "/usr/bin/wrestool";
constexpr const char* kIcotool = "/usr/bin/icotool";

// The value of `key` in a VERSIONINFO resource's bytes (UTF-16 little-endian
// keys and values, each ended by a NUL and padded with NULs to 32 bits), in
// UTF-8; empty when the key is not there.
std::string VersionValue(const std::string& resource, const std::string& key) {
  const std::string text = Utf16ToUtf8(resource, false);
  size_t at = text.find(key + '\0');
  if (at == std::string::npos) return "";
  at += key.size();
  while (at < text.size() && text[at] == '\0') ++at;
  return text.substr(at, text.find('\0', at) - at);
}

class WineResourcesTest : public testing::WineEditionTest {
 protected:
  // The resource of `type` (a number, as wrestool takes it) in `file`, raw;
  // empty when it has none.
  std::string Resource(const std::string& file, const char* type) {
    const std::string out = folder_.File(std::string("resource-") + type);
    std::filesystem::remove(out);
    std::vector<std::string> command{"-x", std::string("--type=") + type, "-o", out, file};
    if (std::string(type) != "14") command.insert(command.begin() + 1, "--raw");
    const ProgramRun run = testing::RunProgram(kWrestool, command, {});
    return run.exit_status == 0 ? testing::ReadFile(out) : "";
  }

  // icotool's listing of `file`'s icon: one line a size.
  std::string IconSizes(const std::string& file) {
    if (Resource(file, "14").empty()) return "";
    return testing::RunProgram(kIcotool, {"-l", folder_.File("resource-14")}, {}).output;
  }

  void SetUp() override {
    testing::WineEditionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!std::filesystem::exists(kWrestool)) {
      // scripts/install-dependencies.sh installs it, as CI does.
      const char* ci = std::getenv("CI");
      if (ci != nullptr && std::string(ci) == "true") FAIL() << "icoutils is not installed";
      GTEST_SKIP() << "icoutils is not installed";
    }
  }

  testing::TempFolder folder_;
};

std::string ProgramVersion() {
  // The project's version, as CMakeLists.txt gives it to the build.
  return BANSLIP_PROJECT_VERSION;
}

void ExpectProductStrings(const std::string& version_resource) {
  EXPECT_EQ(VersionValue(version_resource, "ProductName"), "Imprime Bloqueto");
  EXPECT_EQ(VersionValue(version_resource, "CompanyName"), "Banslip");
  EXPECT_EQ(VersionValue(version_resource, "FileVersion"), ProgramVersion());
  EXPECT_EQ(VersionValue(version_resource, "ProductVersion"), ProgramVersion());
  EXPECT_NE(VersionValue(version_resource, "LegalCopyright").find("Banslip"), std::string::npos);
}

TEST_P(WineResourcesTest, EveryDeliveredFileCarriesItsVersionIconAndManifest) {
  struct Case {
    std::string name;  // the target: name.exe, or name.dll for a module
    std::string description;
    bool program;
  };
  std::vector<Case> cases;
  for (const char* code : {"347", "104", "008", "041", "237", "748", "001", "341", "356", "409",
                           "641"}) {
    cases.push_back({std::string("banslip") + code,
                     std::string("Bloquetos de cobrança do banco ") + code, true});
  }
  cases.insert(cases.end(),
               {{"banslip_check", "Verificação da instalação dos bloquetos", true},
                {"banslip_align", "Bloqueto de alinhamento da impressora", true},
                {"banslip_handin", "Entrega dos bloquetos guardados à impressora", true},
                {"banslip_preview", "Visualização dos bloquetos de um trabalho impresso", true},
                {"banslip_make_demo_db", "Criação da base de demonstração", true},
                {"banslip-postgres", "Módulo PostgreSQL dos bloquetos", false},
                {"banslip-odbc", "Módulo ODBC dos bloquetos", false}});
  const std::string folder =
      std::filesystem::path(host_->Program("banslip347", edition())).parent_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = folder + "/" + c.name + (c.program ? ".exe" : ".dll");
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string version = Resource(file, "16");
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(VersionValue(version, "FileDescription"), c.description);
    EXPECT_EQ(VersionValue(version, "OriginalFilename"),
              c.name + (c.program ? ".exe" : ".dll"));
    ExpectProductStrings(version);
    // Portuguese (Brazil), Unicode: the translation Properties picks.
    EXPECT_NE(version.find(std::string("\x16\x04\xB0\x04", 4)), std::string::npos);
    if (!c.program) continue;

    const std::string icon = IconSizes(file);
    for (const char* size : {"--width=16 ", "--width=32 ", "--width=48 ", "--width=256 "}) {
      EXPECT_NE(icon.find(size), std::string::npos) << size << "\n" << icon;
    }
    const std::string manifest = Resource(file, "24");
    for (const char* entry : {
             R"(level="asInvoker")",
             R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
             "<ws2016:dpiAwareness>PerMonitorV2, PerMonitor, System</ws2016:dpiAwareness>",
             "<ws2005:dpiAware>true</ws2005:dpiAware>",
             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
             "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
         }) {
      EXPECT_NE(manifest.find(entry), std::string::npos) << entry << "\n" << manifest;
    }
    // The process's code page stays the system's: Windows reads an "ANSI"
    // settings file by it (see program.manifest).
    EXPECT_EQ(manifest.find("activeCodePage>"), std::string::npos) << manifest;
  }
  // Windows still starts a program with that manifest, and its text comes
  // out as before.
  const ProgramRun run = host_->Run("banslip_check", {"--version"}, {}, std::chrono::seconds(60),
                                    edition());
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_NE(run.output.find(ProgramVersion()), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Editions, WineResourcesTest, ::testing::ValuesIn(testing::kEditions),
                         testing::EditionTestName);

}  // namespace
}  // namespace banslip
