// Spooler on plain folders: each printer is a folder, each finished job a file
// in it, for a program (or a person) that hands the files to the real printer.
//
// Writes are gathered in memory and reach the job's file at Flush, at Commit,
// or when a good deal has gathered: a slip of some thirty small writes then
// costs one system call instead of thirty.
//
// A printer exists when a folder of its name stands directly in the spool
// folder; letter case is ignored, and between folders that differ only in case
// PickIgnoringCase chooses. Open creates a hidden file (".<name>-....part") in
// the printer's folder and syncs the folder, so that the file's name is on
// disk; Commit syncs the file and gives it its final name
// "<document name>-NNNNNN.prn", NNNNNN being one more than the highest number
// of that document name in the folder (six digits at least), and syncs the
// folder again. A finished job never replaces another file, also when several
// programs finish jobs at once, and never shows under its final name before
// it is complete.
//
// Flush is what a caller does before it lets a page count as printed (the job
// driver marks the page's bill only after it). It answers nothing only once
// the bytes so far are on disk (JobFile::Sync) and the file still stands where
// Commit will name it: the same file at the same hidden name, in the same
// folder, which is still the printer's folder at that path and still
// writable. A folder moved, replaced or made read-only breaks the job there.
//
// A job handed in ends where a page ends: when a step failed (a full disk, a
// size limit), the file is cut back to its length at the last Flush that
// succeeded, which the caller asks for only where a page is whole; a job with
// nothing left then is not handed in at all.
//
// Keeping or removing the file:
//   - Destroyed without a Commit, a job is abandoned: its file is removed,
//     whatever it holds. An owner that let pages count as printed commits.
//   - A Commit that cannot hand the job in (the folder moved, replaced or
//     read-only, no number free, a failed sync or rename) keeps the file when
//     a Flush had put whole pages in it: cut back to them, synced, its lock
//     released, where it stands; the failure says where it is, how many whole
//     pages it holds and the command that hands them in. A
//     job with no whole page flushed is removed.
//
// The hidden file is locked (JobFolder::Create) by its writer from before it
// shows in the folder until it has its final name or is kept. A hidden file
// whose lock can be taken was left by a process that died (SIGKILL, a power
// cut) or kept by a failed Commit: its whole pages may already count as
// printed for whoever marked them. Pending lists every such file of every
// printer folder, and Open tells them all in one notice (leftover_report.h),
// each time, until someone hands them in; neither changes a file's bytes
// (LeftoverFile::CountWholePages).
//
// HandIn takes such a file over (JobFolder::Adopt: locked, and still at its
// name), cuts it back to its whole pages, syncs it and names it the printer
// folder's next finished job, as a Commit names one ("<stem>-NNNNNN.prn",
// the stem of its hidden name), then syncs the folder. Killed at any step,
// the file is still a leftover or already a finished job.
//
// The document name is made safe for a file name: '/', '\', the characters
// the system forbids in names (SpoolFiles::ForbiddenInNames), control
// characters and a leading '.' become '_', an empty name becomes "_", a long
// one is cut.
//
// The system's files come through the SpoolFiles seam: the same spooler on
// Linux and on Windows.
//
// A job is used from one thread; it does not need its FolderSpooler.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/spooler.h"
#include "spool/leftover_report.h"
#include "spool/spool_files.h"

namespace banslip {

class FolderSpooler : public Spooler {
 public:
  // `files` are the system's; `command` words how a leftover is handed in.
  FolderSpooler(std::string spool_folder, std::shared_ptr<SpoolFiles> files,
                HandInCommand command);

  // No job when there is no printer folder of that name (or only folders
  // that differ from it, and from each other, in case: the failure names
  // them; or no spool folder).
  // A job broken from the start when its hidden file cannot be created or
  // its name synced. Its Write breaks on a failed write to the file or once
  // the file has been removed from the folder; its Flush writes what was
  // gathered to the file and syncs it, then checks that the file still
  // stands where it will be handed in (see above), and the length reached is
  // where the job is cut back to should a later step fail; its Commit
  // answers nothing when the job stands under its final name, whole and
  // synced, and otherwise the failure (with where the file was kept, when
  // it was). Number: the NNNNNN of the final name, once committed.
  OpenedJob Open(const std::string& printer_name, const std::string& document_name) override;
  // The printer folder found as Open finds it, and writable by this user.
  std::optional<Failure> Check(const std::string& printer_name) override;
  // The folders directly in the spool folder, hidden ones left out.
  std::vector<std::string> Printers() override;
  // The leftovers of every printer folder, sorted by path.
  std::vector<PendingJob> Pending() override;
  // The leftover at `path`, which must be a hidden job file directly in a
  // printer folder of the spool folder: kHandedIn once it is a finished job
  // (the words name it); kNothingToDo when there is no such file, another
  // process holds it, it lies elsewhere (the words say where it must go), or
  // it held no whole page (it is removed, and the words say so); kFailed
  // with the step's failure, the file a leftover still (cut back to its
  // whole pages at most). `paper_checked` makes no difference: a spool
  // folder's job never reached a printer.
  HandInOutcome HandIn(const std::string& path, bool paper_checked) override;

 private:
  // The name of the printer folder `printer_name` finds, in `*found`; else
  // why there is none.
  std::optional<Failure> Find(const std::string& printer_name, std::string* found) const;

  std::string spool_folder_;
  std::shared_ptr<SpoolFiles> files_;
  HandInCommand command_;
};

}  // namespace banslip
