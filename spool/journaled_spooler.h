// A spooler whose jobs are also kept, page by page, in a local copy (the
// job's journal) until the printer's side holds them whole: for a print
// server, which throws away a job it did not receive whole (a program
// killed, a power cut, a job cancelled or stopped, a server lost), while the
// bills of the pages already sent are marked as printed.
//
// Open starts the job on the printer's side first, then its journal: a
// hidden file of the journal folder named after the queue and the job's
// number there (".<queue>-<process>-<random>-j<number>.part",
// spool/job_names.h), locked while the job runs, its name synced into the
// folder. The folder is made when missing (as the log's folder is). Pages
// are held in memory and go out at each Flush: first to the journal, synced
// to disk, then to the job on the printer's side, and flushed there. So a
// Flush that answers nothing leaves every page so far on the disk and on its
// way to the printer; a journal that cannot be written breaks the job before
// its pages reach the printer's side, which then hands in only the pages
// before them. The durable-page bookkeeping is DurableJobFile's.
//
// The journal goes once a Commit has handed the job in (PrintJob::handed_in),
// and with a job abandoned (destroyed without a commit: nothing of it counts
// as printed); never on a failure, a stop signal or a server that did not
// answer. Any other end keeps it when it holds whole pages, cut back to them
// and synced, its lock released; the failure that lost the job says where it
// is, how many whole pages it holds and the command that hands them in.
//
// A journal left behind is pending until handed in. Pending lists every
// journal of the folder whose job no longer runs, whatever its queue; for one
// that names its server job it first asks the printer's side what became of
// it (Spooler::Fate): a job the printer's side printed or holds whole
// removes its journal (and Open's notice says so), one it cannot tell of (or
// an older journal that names no job) is listed with the advice to look at
// the paper first. Open tells them all in one notice.
//
// HandIn takes a journal over (locked, still at its name), asks the fate of
// the job it names as Pending does, then opens a new job for its printer,
// renames the journal after that job's number (synced) before a byte is
// sent, sends its whole pages and commits: once handed in the journal goes.
//
// A journal folder that cannot be made or written gives a job broken from
// the start (its job on the printer's side abandoned, so it never prints),
// whose failure says what to mend: nothing is printed or marked.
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
  // The command that hands a journal in.
  HandInCommand command;
  // What a user who may not write in the journal folder is told to do.
  std::string permission_advice;
};

class JournaledSpooler : public Spooler {
 public:
  // `spooler` opens the jobs on the printer's side; `journal_folder` holds
  // their journals, made through `files`.
  JournaledSpooler(std::unique_ptr<Spooler> spooler, std::string journal_folder,
                   std::shared_ptr<SpoolFiles> files, JournalRules rules);

  // The job `spooler` opens, with its journal, and the installation's
  // pending journals in one notice. No job when `spooler` gives none (its
  // failure); a job `spooler` gives broken from the start has no journal. A
  // printer name that cannot name a queue (rules.queue_of answers nothing)
  // goes to `spooler` as it is, without a journal: it refuses it.
  OpenedJob Open(const std::string& printer_name, const std::string& document_name) override;
  // `spooler`'s check, then whether a job could make its journal: the folder
  // writable, or, missing, the folder it would be made in.
  std::optional<Failure> Check(const std::string& printer_name) override;
  std::vector<std::string> Printers() override { return spooler_->Printers(); }
  JobFateAnswer Fate(const std::string& printer_name, const ServerJob& job) override {
    return spooler_->Fate(printer_name, job);
  }
  // Every journal of the folder whose job no longer runs (see above), sorted
  // by path; the journals whose jobs the printer's side has are removed.
  std::vector<PendingJob> Pending() override;
  // The journal at `path`, which must be directly in the journal folder:
  // kHandedIn once the printer's side holds its whole pages in a new job (the
  // words name the printer and the job); kNothingToDo when there is no such
  // journal, another process holds it, it lies elsewhere (the words say
  // where it must go), the printer's side already has its job (it is
  // removed) or it held no whole page (removed); kCheckPaper when the
  // printer's side cannot tell whether it printed the job and not
  // `paper_checked`; kFailed with the failure, the journal kept (renamed
  // after the new job once that was opened).
  HandInOutcome HandIn(const std::string& path, bool paper_checked) override;

 private:
  struct Survey {
    std::vector<PendingJob> pending;
    std::vector<std::string> removed;  // a line for each journal removed
  };
  Survey Look();
  // The printer among `printers` whose journals have the stem `stem`; empty
  // when none.
  std::string PrinterOfStem(const std::string& stem, const std::vector<std::string>& printers) const;
  // Removes the journal `name` when no one holds it; true when removed.
  bool RemoveUnheld(const std::string& name);

  std::unique_ptr<Spooler> spooler_;
  std::string journal_folder_;
  std::shared_ptr<SpoolFiles> files_;
  JournalRules rules_;
};

}  // namespace banslip
