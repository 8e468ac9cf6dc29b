/*
 * Supplies the Linux side of the services the program asks of its system: arguments, environment,
 * stop signals, user interface, files, clock and profiles. The choice of interface tries the
 * window module when the settings and the display call for it and falls back to the console. The
 * module check applies the same conditions without opening a window or a printer, so its answer
 * matches what a run would need.
 */
#include "platform/system_services.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "platform/module_loader.h"
#include "platform/odbc_drivers.h"
#include "posix/console_user_interface.h"
#include "posix/ini_profile_reader.h"
#include "posix/real_file_system.h"
#include "posix/service_modules.h"
#include "posix/signalfd_watch.h"
#include "posix/system_clock.h"
#include "values/failure.h"
#include "values/text.h"

namespace banslip {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> EnvironmentValue(const char* name) {
  // Null means the variable is not set; one set to nothing comes back as an empty string, so
  // callers can tell the two apart.
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::unique_ptr<InterruptionWatch> WatchStopRequests() {
  // Made before the signal settings below are changed: if its constructor throws, they are left as
  // they were.
  auto watch = std::make_unique<SignalfdWatch>();
  // A log that meets a file-size limit must fail its write, not kill the job.
  std::signal(SIGXFSZ, SIG_IGN);
  // Writing to a pipe whose reader has gone then fails with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  return watch;
}

std::unique_ptr<UserInterface> ChooseUserInterface(UiChoice choice,
                                                   const std::string& program_folder,
                                                   InterruptionWatch& interruptions) {
  const bool display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY");
  // Made before the window is tried, so that a module that fails to load can be reported on it.
  auto console = std::make_unique<ConsoleUserInterface>(STDERR_FILENO, &interruptions);
  if (choice == UiChoice::kWindow || (choice == UiChoice::kAuto && display)) {
    try {
      // A null window means no display could be opened: nothing is reported, and the console is
      // returned below.
      if (auto window = LoadWindow(program_folder, &interruptions)) return window;
    } catch (const Failure& failure) {
      console->ShowError(WithoutControls(FailureMessage(failure)) + "!");
    }
  }
  return console;
}

std::string SystemPrinterRoute() { return "filas do servidor de impressão"; }

std::string SystemEdition() { return "Linux, " + std::to_string(kProgramBits) + " bits"; }

std::string UnnamedSystemFolder(const InstallationSettings& installation) {
  return "na pasta do programa, '" + installation.system_folder + "'";
}

std::vector<ModuleCheck> CheckModules(const std::string& folder,
                                      const InstallationSettings& installation) {
  std::vector<ModuleCheck> modules;
  if (!installation.spool_folder) {
    // Checked only without a spool folder, the same case in which SpoolerForInstallation turns to
    // the print server.
    modules.push_back({kCupsModule, CheckModuleEntry(folder, kCupsModule, kMakeSpoolerEntry), true,
                       " (sem BANSLIP_SPOOL_DIR, imprime-se pelo servidor de impressão)"});
  }
  const bool display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY");
  // A window asked for outright is checked even with no display set; an automatic choice is
  // checked only with one. A console run does not need the module.
  if (installation.ui != UiChoice::kConsole && (display || installation.ui == UiChoice::kWindow)) {
    modules.push_back({kWindowModule, CheckModuleEntry(folder, kWindowModule, kOpenWindowEntry),
                       false, " não carrega: as mensagens irão para o console"});
  }
  return modules;
}

std::unique_ptr<FileSystem> MakeFileSystem() { return std::make_unique<RealFileSystem>(); }

std::unique_ptr<Clock> MakeClock() { return std::make_unique<SystemClock>(); }

std::unique_ptr<ProfileReader> MakeProfileReader(const InstallationSettings& installation) {
  return std::make_unique<IniProfileReader>(installation.system_folder);
}

}  // namespace banslip
