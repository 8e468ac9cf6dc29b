#include "platform/system_services.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>

#include "platform/odbc_drivers.h"
#include "values/failure.h"
#include "values/text.h"
#include "windows/console_box_interface.h"
#include "windows/console_control_watch.h"
#include "windows/local_clock.h"
#include "windows/wide_text.h"
#include "windows/win32_user_interface.h"
#include "windows/win_file_system.h"
#include "windows/win_profile_reader.h"
#include "windows/spool_commands.h"
#include "windows/windows_spooler.h"

namespace banslip {
namespace {

// True when this process runs on a desktop someone sees (not in a service's
// hidden window station).
bool OnVisibleDesktop() {
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  HWINSTA station = ::GetProcessWindowStation();
  if (station == nullptr ||
      !::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed)) {
    return true;
  }
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

std::optional<std::string> EnvironmentValue(const char* name) {
  const wchar_t* value = ::_wgetenv(Widen(name).c_str());
  if (value == nullptr) return std::nullopt;
  return Narrow(value);
}

std::unique_ptr<InterruptionWatch> WatchStopRequests() {
  // A broken pipe or a full disk is a failed write on Windows already.
  return std::make_unique<ConsoleControlWatch>();
}

std::unique_ptr<UserInterface> ChooseUserInterface(UiChoice choice, const std::string&,
                                                   InterruptionWatch&) {
  if (choice == UiChoice::kWindow || (choice == UiChoice::kAuto && OnVisibleDesktop())) {
    if (auto window = Win32UserInterface::TryOpen()) return window;
  }
  return std::make_unique<ConsoleBoxInterface>();
}

std::unique_ptr<FileSystem> MakeFileSystem() { return std::make_unique<WinFileSystem>(); }

std::unique_ptr<Clock> MakeClock() { return std::make_unique<LocalClock>(); }

std::unique_ptr<ProfileReader> MakeProfileReader(const InstallationSettings& installation) {
  return std::make_unique<WinProfileReader>(
      installation.system_folder_named ? std::optional<std::string>(installation.system_folder)
                                       : std::nullopt);
}

std::unique_ptr<Spooler> SpoolerForInstallation(const InstallationSettings& installation,
                                                const std::string& folder,
                                                InterruptionWatch* interruptions) {
  if (installation.spool_folder) {
    return std::make_unique<WindowsFolderSpooler>(*installation.spool_folder, folder);
  }
  // A shared printer's server throws away a job it did not receive whole:
  // the journal keeps the pages of marked bills until it holds them.
  const bool separated = folder.ends_with('\\') || folder.ends_with('/');
  return std::make_unique<WindowsJournaledSpooler>(
      std::make_unique<WindowsSpooler>(installation.print_server_wait, interruptions),
      folder + (separated ? "" : "\\") + kJournalFolder, folder);
}

std::string SystemPrinterRoute() { return "impressoras do Windows"; }

std::string SystemEdition() {
  const std::string bits = std::to_string(kProgramBits) + " bits";
  return "Windows, " + bits + " (usa os drivers ODBC de " + bits + ")";
}

std::string UnnamedSystemFolder(const InstallationSettings&) {
  // Where GetPrivateProfileStringW looks a bare name up.
  wchar_t folder[MAX_PATH];
  const UINT length = ::GetWindowsDirectoryW(folder, MAX_PATH);
  const std::string windows =
      length > 0 && length < MAX_PATH ? Narrow(std::wstring_view(folder, length)) : "";
  return "na pasta do Windows, '" + windows + "'";
}

std::vector<ModuleCheck> CheckModules(const std::string&, const InstallationSettings&) {
  // The spooler and the window are the system's own here.
  return {};
}

}  // namespace banslip
