#include "platform/service_modules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/failure.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace banslip {
namespace {

using testing::BuiltProgram;
using testing::RunProgram;
using testing::TempFolder;

std::string BuildFolder() {
  return std::filesystem::path(BuiltProgram("banslip347")).parent_path().string();
}

TEST(ServiceModulesTest, ModulesBesideTheProgramMakeTheirServices) {
  // A server that is not there: the spooler works, and finds no printer.
  ::setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
  const std::unique_ptr<Spooler> spooler = LoadCupsSpooler(BuildFolder());
  ASSERT_NE(spooler, nullptr);
  PrinterHandle handle = 7;
  EXPECT_EQ(spooler->OpenPrinter("Matricial", &handle), 0);
  EXPECT_EQ(handle, 0);

  // No display: the module loads and answers that there is no window.
  ::setenv("DISPLAY", ":9999", 1);
  EXPECT_EQ(LoadWindow(BuildFolder()), nullptr);
}

TEST(ServiceModulesTest, MissingModuleIsAFailureNamingTheFile) {
  TempFolder empty;
  const struct {
    const char* module;
    std::function<void()> load;
  } cases[] = {
      {kCupsModule, [&] { LoadCupsSpooler(empty.path()); }},
      {kWindowModule, [&] { LoadWindow(empty.path()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    try {
      c.load();
      ADD_FAILURE() << "loaded from an empty folder";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number, err::kModuleNotLoaded);
      EXPECT_NE(failure.description.find(empty.File(c.module)), std::string::npos)
          << failure.description;
    }
  }
}

// The programs themselves map neither libcups nor FLTK and X11: a run that
// prints into a spool folder on the console loads none of them.
TEST(ServiceModulesTest, ProgramsDoNotNeedThePrintServerOrWindowLibraries) {
  FILE* ldd = ::popen(("ldd " + BuiltProgram("banslip347") + " 2>&1").c_str(), "r");
  ASSERT_NE(ldd, nullptr);
  std::string needed;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, ldd) != nullptr) needed += buffer;
  ASSERT_EQ(::pclose(ldd), 0) << needed;
  ASSERT_NE(needed.find("libsqlcipher"), std::string::npos) << needed;
  for (const char* library : {"libcups", "libfltk", "libX11"}) {
    EXPECT_EQ(needed.find(library), std::string::npos) << library << " in\n" << needed;
  }
}

TEST(ServiceModulesTest, ProgramWithoutItsModules) {
  TempFolder app;
  const std::string program = app.File("banslip347");
  std::filesystem::copy_file(BuiltProgram("banslip347"), program);
  ::chmod(program.c_str(), 0755);
  std::filesystem::create_directory(app.File("spool"));
  const std::string message = "Ocorreu o erro 48 - Erro ao carregar o módulo '";

  // Printing through the print server cannot start without its module.
  const testing::ProgramRun server =
      RunProgram(program, {"x.db;x.ini;B;D;D1;"}, {{"BANSLIP_UI", "console"}});
  EXPECT_EQ(server.exit_status, 3) << server.output;
  EXPECT_NE(server.output.find(message + app.File(kCupsModule) + "'"), std::string::npos)
      << server.output;

  // Without the window's module the job goes on at the console, having said why.
  const testing::ProgramRun window = RunProgram(
      program, {""}, {{"BANSLIP_UI", "window"}, {"BANSLIP_SPOOL_DIR", app.File("spool")}});
  EXPECT_EQ(window.exit_status, 0) << window.output;
  EXPECT_NE(window.output.find(message + app.File(kWindowModule) + "'"), std::string::npos)
      << window.output;
}

}  // namespace
}  // namespace banslip
