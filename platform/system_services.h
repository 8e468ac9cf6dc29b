// The real services of the system the programs are built for, as a
// program's start wires them into the job. One folder gives them: posix/ on
// Linux, windows/ on Windows (the build compiles one of the two).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/database.h"
#include "platform/file_system.h"
#include "platform/installation.h"
#include "platform/module_entries.h"
#include "platform/interruption_watch.h"
#include "platform/profile_reader.h"
#include "platform/spooler.h"
#include "platform/user_interface.h"

namespace banslip {

// The program's arguments as UTF-8 text, argv[0] first. On Windows they are
// read again from the wide command line: the narrow argv holds only what
// the ANSI code page can spell.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The environment variable `name` as UTF-8 text; nothing when it is not set.
// On Windows it is read wide: the narrow environment holds only what the
// ANSI code page can spell, in that code page.
std::optional<std::string> EnvironmentValue(const char* name);

// Starts watching the requests to stop the run (Linux: SIGTERM, SIGHUP,
// SIGINT; Windows: Ctrl+C and Ctrl+Break, the console closed, the user
// logging off, the machine shutting down), and makes the failures of a full
// disk or a closed pipe failures of the write, never the end of the process.
// First thing in main, before any thread starts. Throws Failure when it
// cannot watch them.
std::unique_ptr<InterruptionWatch> WatchStopRequests();

// The window when chosen, or by default when the desktop can show one; else
// the console. A window that cannot be made is said on the console, and the
// job goes on there. `interruptions` must outlive what is returned.
std::unique_ptr<UserInterface> ChooseUserInterface(UiChoice choice,
                                                   const std::string& program_folder,
                                                   InterruptionWatch& interruptions);

std::unique_ptr<FileSystem> MakeFileSystem();
std::unique_ptr<Clock> MakeClock();

// The settings reader the installation asks for: a file named without a
// folder is looked up in its system folder (on Windows, when
// BANSLIP_SYSTEM_DIR names none, where Windows itself looks: the Windows
// folder).
std::unique_ptr<ProfileReader> MakeProfileReader(const InstallationSettings& installation);

// The spooler the installation chose: printer folders in its spool folder
// when one is set, else the system's own: on Linux the print server through
// CupsSpoolerWhenNeeded (`folder` is the program's own), each job kept in a
// journal in `folder`/Copias until the server holds it whole
// (JournaledSpooler); on Windows the Windows spooler, each job kept the same
// way in `folder`\Copias. Its waits give way to
// `interruptions` (may be null; it must outlive the spooler's jobs). Loads
// nothing.
std::unique_ptr<Spooler> SpoolerForInstallation(const InstallationSettings& installation,
                                                const std::string& folder,
                                                InterruptionWatch* interruptions = nullptr);

// Where printers are when the installation sets no spool folder, as the
// check tool tells the operator ("filas do servidor de impressão").
std::string SystemPrinterRoute();

// Which edition this program is, as the check tool tells the operator: the
// system and the width of its programs ("Windows, 32 bits"). On Windows a
// program reaches only the ODBC drivers of its own width, which this says.
std::string SystemEdition();

// Where a settings file named without a folder is looked for when
// BANSLIP_SYSTEM_DIR names no folder, as the check tool tells the operator:
// "na pasta do programa, '<folder>'" (Linux), "na pasta do Windows, ..."
std::string UnnamedSystemFolder(const InstallationSettings& installation);

// One service module beside the programs, as the check tool reports it.
struct ModuleCheck {
  std::string module;              // its file name
  std::optional<Failure> failure;  // why it does not load; nothing when it does
  // A job of this installation cannot run without it: its failure is the
  // check's failure, with `failed_note` after it. Else a failure is reported
  // as the module's name and `failed_note` (what a job does without it).
  bool required = false;
  std::string failed_note;
};

// The system's own modules in `folder` a run of `installation` may load
// (Linux: the print server's when no spool folder is set, the window's when
// one may be shown; Windows: none), each loaded and its entry found (nothing
// is made: no spooler, no window), in the order the check reports them. The
// database backends' modules are the backends' table's
// (banks/host_backends.h).
std::vector<ModuleCheck> CheckModules(const std::string& folder,
                                      const InstallationSettings& installation);

}  // namespace banslip
