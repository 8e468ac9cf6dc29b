// The spool folder and the print journal on Windows: the spoolers of spool/
// on Windows' files, and the command their reports show for handing a
// leftover in, for a Windows command prompt (cmd.exe).
#pragma once

#include <memory>
#include <string>

#include "spool/folder_spooler.h"
#include "spool/journaled_spooler.h"

namespace banslip {

// The command prompt's line that hands in the file at `path`:
// "execute no Prompt de Comando: "<folder>\banslip_handin.exe" [--conferido]
// "FILE" & rem ", the tool by its full path in the programs' folder
// `program_folder` (which is not on PATH), both quoted for cmd
// (QuotedForCmd); what a report puts after it falls into the remark.
std::string HandInCommandLine(const std::string& program_folder, const std::string& path,
                              bool paper_first);

// The spooler on the printer folders in `spool_folder`, on Windows' files;
// `program_folder` holds the hand-in tool its reports name.
class WindowsFolderSpooler : public FolderSpooler {
 public:
  WindowsFolderSpooler(const std::string& spool_folder, const std::string& program_folder);
};

// `spooler` (the Windows spooler) with each job's journal in
// `journal_folder`, on Windows' files.
class WindowsJournaledSpooler : public JournaledSpooler {
 public:
  WindowsJournaledSpooler(std::unique_ptr<Spooler> spooler, const std::string& journal_folder,
                          const std::string& program_folder);
};

}  // namespace banslip
