// The spool folder and the print journal on Linux: the spoolers of spool/
// on this system's files, and the shell commands their reports show for
// handing a leftover in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "spool/folder_spooler.h"
#include "spool/journaled_spooler.h"

namespace banslip {

// The spool folder's own instruction: one command that cuts the file back to
// its whole pages and moves it, under a name of its own, among the finished
// jobs of the printer folder `spool_folder`/`printer` (nothing is copied and
// nothing deleted; a file of that name already there is never replaced).
std::string SpoolFolderInstruction(const std::string& spool_folder, const std::string& printer,
                                   const std::string& path, int64_t whole_bytes);

// The print server's instruction: one command that cuts the journal at
// `path` back to its whole pages, prints it on the CUPS queue `printer` as
// the job would have printed (raw), and moves it aside under a name no
// journal has, so that it is no longer reported (nothing is deleted).
std::string PrintServerInstruction(const std::string& printer, const std::string& path,
                                   int64_t whole_bytes);

// The spooler on the printer folders in `spool_folder`, on this system's
// files; `instruction` words how a leftover is handed in, when empty the
// spool folder's own (SpoolFolderInstruction), for a folder whose finished
// jobs go to the printer.
class PosixFolderSpooler : public FolderSpooler {
 public:
  explicit PosixFolderSpooler(const std::string& spool_folder,
                              LeftoverInstruction instruction = {});
};

// `spooler` (the print server's) with each job's journal in
// `journal_folder`, on this system's files: CUPS queue names,
// PrintServerInstruction.
class PosixJournaledSpooler : public JournaledSpooler {
 public:
  PosixJournaledSpooler(std::unique_ptr<Spooler> spooler, const std::string& journal_folder);
};

}  // namespace banslip
