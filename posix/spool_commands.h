// The spool folder and the print journal on Linux: the spoolers of spool/
// on this system's files, and the command their reports show for handing a
// leftover in.
#pragma once

#include <memory>
#include <string>

#include "spool/folder_spooler.h"
#include "spool/journaled_spooler.h"

namespace banslip {

// The shell command that hands in the file at `path` (made whole from the
// root, quoted for the shell): "execute: banslip_handin [--conferido] FILE
// #", the tool by its bare name (the package puts it on PATH), what a report
// puts after it falling into the comment.
std::string HandInCommandLine(const std::string& path, bool paper_first);

// The spooler on the printer folders in `spool_folder`, on this system's
// files.
class PosixFolderSpooler : public FolderSpooler {
 public:
  explicit PosixFolderSpooler(const std::string& spool_folder);
};

// `spooler` (the print server's) with each job's journal in
// `journal_folder`, on this system's files: CUPS queue names.
class PosixJournaledSpooler : public JournaledSpooler {
 public:
  PosixJournaledSpooler(std::unique_ptr<Spooler> spooler, const std::string& journal_folder);
};

}  // namespace banslip
