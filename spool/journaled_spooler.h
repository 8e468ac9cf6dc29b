// A spooler whose jobs are also kept, page by page, in a local copy (the
// job's journal) until the printer's side holds them whole: for a print
// server, which throws away a job it did not receive whole (a program
// killed, a power cut, a job cancelled or stopped, a server lost), while the
// bills of the pages already sent are marked as printed.
//
// Each job writes its pages into a hidden file of the journal folder
// (".<queue>-....part", see spool_files.h), locked while the job runs.
// The folder is made when missing (as the log's folder is); the file's name
// is synced into it when the file is made. Pages are held in memory and go
// out at each Flush: first to the journal, synced to disk (JobFile::Sync), then
// to the job on the printer's side, and flushed there. So a Flush that
// answers nothing leaves every page so far on the disk and on its way to the
// printer; a journal that cannot be written breaks the job before its pages
// reach the printer's side, which then hands in only the pages before them.
//
// The journal goes once a Commit has handed the job in (PrintJob::handed_in),
// and with a job abandoned (destroyed without a commit: nothing of it counts
// as printed). Any other end keeps it when it holds whole pages, cut back to
// them and synced, its lock released; the failure that lost the job then
// says where it is, how many whole pages it holds and how to print them
// (the journal's instruction). Open reports every journal of the printer that
// a job which is no longer running left behind, among the job's notices,
// each time, until someone prints it as told (which moves it aside) or
// removes it; it never changes a journal's bytes.
//
// A journal folder that cannot be made or written gives a job broken from
// the start, whose failure says what to mend: nothing is printed or marked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/spooler.h"
#include "spool/leftover_report.h"
#include "spool/spool_files.h"

namespace banslip {

// The journal folder's name in the program's folder.
inline constexpr const char* kJournalFolder = "Copias";

// What differs between the printers' sides a journal can wrap.
struct JournalRules {
  // The queue a printer name sends to, which names its journals; empty when
  // the name cannot be a queue's.
  std::function<std::string(const std::string& printer_name)> queue_of;
  // One command that cuts the journal back to its whole pages, prints it on
  // the queue raw, as the job would have printed, and moves it aside under
  // a name no journal has, so that it is no longer reported (nothing is
  // deleted).
  LeftoverInstruction instruction;
  // What a user who may not write in the journal folder is told to do.
  std::string permission_advice;
};

class JournaledSpooler : public Spooler {
 public:
  // `spooler` opens the jobs on the printer's side; `journal_folder` holds
  // their journals, made through `files`.
  JournaledSpooler(std::unique_ptr<Spooler> spooler, std::string journal_folder,
                   std::shared_ptr<SpoolFiles> files, JournalRules rules);

  // The job `spooler` opens, with its journal. No job when `spooler` gives
  // none (its failure); the journal is then removed. A printer name that
  // cannot name a queue (rules.queue_of answers nothing) goes to `spooler`
  // as it is, without a journal: it refuses it.
  OpenedJob Open(const std::string& printer_name, const std::string& document_name) override;
  // `spooler`'s check, then whether a job could make its journal: the folder
  // writable, or, missing, the folder it would be made in.
  std::optional<Failure> Check(const std::string& printer_name) override;
  std::vector<std::string> Printers() override { return spooler_->Printers(); }

 private:
  std::unique_ptr<Spooler> spooler_;
  std::string journal_folder_;
  std::shared_ptr<SpoolFiles> files_;
  JournalRules rules_;
};

}  // namespace banslip
