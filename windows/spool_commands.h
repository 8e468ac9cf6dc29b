// The spool folder and the print journal on Windows: the spoolers of spool/
// on Windows' files, and the commands their reports show for handing a
// leftover in, for a Windows command prompt (cmd.exe).
//
// Each command hands in the whole pages only: when the file holds more than
// them (a writer killed in the middle of a write), it first cuts the file
// back with PowerShell (cmd has no command that shortens a file); a file of
// whole pages only, as a job leaves it between its pages, needs cmd alone.
// It then renames the file, never over another one (if not exist ... move),
// so that it is not handed in twice, and says so (echo). Paths are quoted
// for cmd (QuotedForCmd), the PowerShell parts encoded (PowerShellCommand).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "spool/folder_spooler.h"
#include "spool/journaled_spooler.h"

namespace banslip {

// The spool folder's instruction: the file at `path` cut back to its first
// `whole_bytes` bytes, and moved among the finished jobs of the printer
// folder `printer` of `spool_folder` as "<name>-recuperado.prn".
std::string SpoolFolderCommand(const std::string& spool_folder, const std::string& printer,
                               const std::string& path, int64_t whole_bytes);

// The journal's instruction: the journal at `path` cut back to its first
// `whole_bytes` bytes, sent raw to the Windows printer `printer`, and moved
// aside as "<name>-impresso.prn". A shared printer (\\SERVER\PRINTER)
// takes the file as it is from `copy /b`, which hands it to the print
// server unchanged; a printer of this workstation has no such path, and
// PowerShell sends it through the Windows spooler as a RAW document, as the
// programs do.
std::string WindowsPrinterCommand(const std::string& printer, const std::string& path,
                                  int64_t whole_bytes);

// The spooler on the printer folders in `spool_folder`, on Windows' files,
// its leftovers handed in by SpoolFolderCommand.
class WindowsFolderSpooler : public FolderSpooler {
 public:
  explicit WindowsFolderSpooler(const std::string& spool_folder);
};

// `spooler` (the Windows spooler) with each job's journal in
// `journal_folder`, on Windows' files, its journals printed by
// WindowsPrinterCommand.
class WindowsJournaledSpooler : public JournaledSpooler {
 public:
  WindowsJournaledSpooler(std::unique_ptr<Spooler> spooler, const std::string& journal_folder);
};

}  // namespace banslip
