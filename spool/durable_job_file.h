// The durable-page protocol both spoolers on plain folders keep for a job's
// hidden file (the spool folder's job, the print journal): which of its
// bytes are whole pages on the disk, cutting it back to them and keeping it
// when the job cannot be handed in, removing it by identity, and taking an
// earlier run's file over to hand it in. The spoolers say only where the
// bytes go and how a job is handed in.
//
// A page is whole at its form feed; `whole` is what the last MarkWhole saw
// on the disk, `written` what reached the file since. Every bill a caller
// marks has its page among `whole`, so `whole` is what a kept file must
// still hold, and all it may hold when it is handed in.
//
// States, the events that leave them, and what happens on the disk:
//
//   state     event                       next      on the disk
//   --------  --------------------------  --------  ------------------------------------------
//   kNone     Start                       kWriting  a new hidden file, locked, its name synced
//   kNone     Start fails                 kNone     nothing (a file made is removed)
//   kNone     Claim                       kClaimed  an earlier run's file locked, still at its name
//   kNone     Claim fails                 kNone     nothing
//   kWriting  WriteGathered               kWriting  the bytes gathered appended (`written`)
//   kWriting  SyncBytes, MarkWhole        kWriting  `written` on the disk; `whole` = `written`
//   kWriting  Strand                      kStranded none: the file no longer stands where it
//                                                   is handed in, and stays where it is
//   kWriting  Rename                      kWriting  the file under its new name in its folder
//   kWriting  Release                     kGone     the file closed where it is (handed in)
//   kWriting, Keep, whole pages           kKept     cut back to `whole`, synced, lock released:
//   kStranded                                       a leftover for the next run to report
//   kWriting, Keep, none whole;           kGone     removed: the file it made, under whatever
//   kStranded Remove                                name its folder now gives it, never another
//   kClaimed  CutBackToWhole, SyncAll     kClaimed  cut back to `whole`, synced with its size
//   kClaimed  Rename                      kClaimed  the file under its new name in its folder
//   kClaimed  Remove                      kGone     removed, by identity
//   kClaimed  Release                     kGone     the lock released; the file as it is
//   kWriting, destroyed                   -         removed (an abandoned job counts nothing
//   kStranded                                       as printed)
//   kClaimed  destroyed                   -         released as it is (a hand-in that failed)
//   kKept,    destroyed                   -         nothing more
//   kGone
//
// Every step that acts on the file in any other state does nothing and
// answers nothing: callers check the state they need.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "spool/spool_files.h"

namespace banslip {

enum class DurableState { kNone, kWriting, kStranded, kClaimed, kKept, kGone };

// What Claim met.
enum class ClaimResult {
  kClaimed,  // the file is this job's now
  kHeld,     // another process holds it
  kMissing,  // the name leads to no regular file, or no longer to the one opened
  kFailed,   // it could not be opened or read (the failure says why)
};

class DurableJobFile {
 public:
  // `files` are the system's.
  explicit DurableJobFile(std::shared_ptr<SpoolFiles> files) : files_(std::move(files)) {}
  ~DurableJobFile();
  DurableJobFile(const DurableJobFile&) = delete;
  DurableJobFile& operator=(const DurableJobFile&) = delete;

  // kNone -> kWriting: a new hidden file of `stem` (recording `server_job`)
  // in `folder`, shown as in the folder `shown_folder`; its name synced into
  // the folder, so that a power cut does not lose the whole file of a job
  // whose pages count as printed. The failure of the step that failed.
  std::optional<Failure> Start(std::unique_ptr<JobFolder> folder, std::string shown_folder,
                               const std::string& stem, const ServerJob& server_job, bool shared);

  // kNone -> kClaimed: the file `name` of `folder` taken over (JobFolder::
  // Adopt), then checked to be still the file that name leads to (another
  // hand-in may have renamed it meanwhile), its whole pages counted.
  ClaimResult Claim(std::unique_ptr<JobFolder> folder, std::string shown_folder,
                    const std::string& name, std::optional<Failure>* failure);

  // Bytes for the file, held in memory until WriteGathered.
  void Gather(std::string_view bytes) { gathered_.append(bytes); }
  size_t gathered_size() const { return gathered_.size(); }
  // Appends what was gathered; `*taken` (when given) gets the bytes that
  // reached the file. What could not be written is dropped: a later write
  // must not put it after bytes that follow it.
  std::optional<Failure> WriteGathered(std::string* taken = nullptr);
  // The bytes written so far on the disk (not the size: JobFile::Sync).
  std::optional<Failure> SyncBytes();
  // What was written is whole pages on the disk.
  void MarkWhole() { whole_ = written_; }
  void Strand();
  // Keeps the file when it holds whole pages (see the table); true when kept.
  bool Keep();
  void Remove();
  void Release();

  // kClaimed: the file cut back to its whole pages, when it holds more.
  std::optional<Failure> CutBackToWhole();
  // The bytes and the size on the disk, as before a final name.
  std::optional<Failure> SyncAll();
  // The folder's names on the disk.
  std::optional<Failure> SyncFolder();
  // Names the file `to` in its folder, never replacing one (`*taken`).
  std::optional<Failure> Rename(const std::string& to, bool* taken);
  // Names the file as the next finished job of `document` in its folder
  // ("<document>-NNNNNN.prn"), as many numbers tried as others take first;
  // `*number` and `*final_name` once named.
  std::optional<Failure> NameAsFinished(const std::string& document, int64_t* number,
                                        std::string* final_name);
  // kClaimed: up to `size` bytes of the file from `offset`.
  std::optional<Failure> Read(int64_t offset, size_t size, std::string* bytes);

  // Why the file no longer stands where it is handed in: the same file at
  // its name in the folder it was made in, that folder still at its path
  // and still taking files (`printer_folder` names it in the words).
  // Nothing while it does.
  std::optional<Failure> WhyNotWhereHandedIn(const std::string& printer_folder) const;
  // True once no name leads to the file any more.
  bool FileRemoved() const;

  // The file's name in its folder now (also after someone renamed it
  // there); nothing when it is no longer there.
  std::optional<std::string> NameInFolder() const;
  // Where the file stands now, from the root; empty when the program cannot
  // tell (taken out of its folder).
  std::string WhereItStands() const;

  DurableState state() const { return state_; }
  const WholePages& whole() const { return whole_; }
  const WholePages& written() const { return written_; }
  const std::string& name() const { return name_; }
  // The file as first shown: the folder it was given and its first name.
  const std::string& path() const { return path_; }
  int64_t size() const { return size_; }
  JobFolder* folder() const { return folder_.get(); }

 private:
  bool Open() const {
    return state_ == DurableState::kWriting || state_ == DurableState::kStranded ||
           state_ == DurableState::kClaimed;
  }
  void Close();

  std::shared_ptr<SpoolFiles> files_;
  DurableState state_ = DurableState::kNone;
  std::unique_ptr<JobFolder> folder_;  // the folder the file is in
  std::string shown_folder_;
  std::unique_ptr<JobFile> file_;   // open (and locked) while the state is open
  AdoptedFile* adopted_ = nullptr;  // the same file, when claimed
  std::string name_;
  std::string path_;
  FileIdentity identity_;
  std::string gathered_;  // taken, not yet in the file
  WholePages written_;    // the bytes in the file, and the form feeds in them
  WholePages whole_;      // the same at the last MarkWhole
  int64_t size_ = 0;      // claimed: the file's size when taken over
};

}  // namespace banslip
