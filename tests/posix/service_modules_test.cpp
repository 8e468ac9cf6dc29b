#include "posix/service_modules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/module_loader.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"
#include "values/failure.h"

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
  const std::unique_ptr<Spooler> spooler = LoadCupsSpooler(BuildFolder(), std::chrono::seconds(5));
  ASSERT_NE(spooler, nullptr);
  const OpenedJob opened = spooler->Open("Matricial", "Tavlo");
  EXPECT_EQ(opened.job, nullptr);
  EXPECT_NE(opened.failure.description.find("não foi possível conectar"), std::string::npos)
      << opened.failure.description;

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
      {kCupsModule, [&] { LoadCupsSpooler(empty.path(), std::chrono::seconds(5)); }},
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

// Every module is loaded by one call: a file that loads but lacks the entry
// asked for is no module of that kind.
TEST(ServiceModulesTest, AModuleWithoutTheEntryAskedForIsAFailure) {
  try {
    LoadModuleEntry(BuildFolder(), kCupsModule, kOpenWindowEntry);
    ADD_FAILURE() << "found the window's entry in the print server's module";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number, err::kModuleNotLoaded);
    EXPECT_NE(failure.description.find(BuildFolder() + "/" + kCupsModule), std::string::npos)
        << failure.description;
    EXPECT_NE(failure.description.find(std::string("falta a entrada ") + kOpenWindowEntry),
              std::string::npos)
        << failure.description;
  }
  EXPECT_FALSE(CheckModuleEntry(BuildFolder(), kCupsModule, kMakeSpoolerEntry));
  EXPECT_TRUE(CheckModuleEntry(BuildFolder(), kCupsModule, kOpenWindowEntry));
}

// The print server's module is loaded at the first printer opened, not
// before; one that cannot be loaded is why that printer cannot be opened.
// A spool folder never needs it.
TEST(ServiceModulesTest, CupsModuleIsLoadedOnlyWhenAPrinterIsOpened) {
  TempFolder empty;
  std::unique_ptr<Spooler> spooler;
  ASSERT_NO_THROW(spooler = CupsSpoolerWhenNeeded(empty.path(), std::chrono::seconds(5)));
  for (int time = 1; time <= 2; ++time) {
    SCOPED_TRACE(time);
    const OpenedJob opened = spooler->Open("Matricial", "Tavlo");
    EXPECT_EQ(opened.job, nullptr);
    EXPECT_EQ(opened.failure.number, err::kModuleNotLoaded);
    for (const std::string& named : {empty.File(kCupsModule), std::string("'Matricial'")}) {
      EXPECT_NE(opened.failure.description.find(named), std::string::npos)
          << opened.failure.description;
    }
  }

  ::setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
  const OpenedJob loaded =
      CupsSpoolerWhenNeeded(BuildFolder(), std::chrono::seconds(5))->Open("Matricial", "Tavlo");
  EXPECT_EQ(loaded.job, nullptr);
  EXPECT_NE(loaded.failure.description.find("não foi possível conectar"), std::string::npos)
      << loaded.failure.description;

  InstallationSettings folders;
  folders.spool_folder = empty.path();
  const OpenedJob spooled = SpoolerForInstallation(folders, empty.path())->Open("Matricial", "T");
  EXPECT_EQ(spooled.job, nullptr);
  EXPECT_EQ(spooled.failure.number, err::kPathNotFound) << spooled.failure.description;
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

  // The print server's module is loaded only to open the printer: a job
  // that fails before (here its database is missing) says so, not that the
  // module is missing. (A job that gets to its printer without the module:
  // tests/reliability/unopened_printer_test.cpp.)
  const testing::ProgramRun server =
      RunProgram(program, {"x.db;x.ini;B;D;D1;"}, {{"BANSLIP_UI", "console"}});
  EXPECT_EQ(server.exit_status, 1) << server.output;
  EXPECT_NE(server.output.find("Ocorreu o erro 3024 - "), std::string::npos) << server.output;
  EXPECT_EQ(server.output.find(message), std::string::npos) << server.output;

  // Without the window's module the job goes on at the console, having said why.
  const testing::ProgramRun window = RunProgram(
      program, {""}, {{"BANSLIP_UI", "window"}, {"BANSLIP_SPOOL_DIR", app.File("spool")}});
  EXPECT_EQ(window.exit_status, 0) << window.output;
  EXPECT_NE(window.output.find(message + app.File(kWindowModule) + "'"), std::string::npos)
      << window.output;
}

}  // namespace
}  // namespace banslip
