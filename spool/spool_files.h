// What the spoolers on plain folders need of the system's files: a folder
// held open for jobs, the durable hidden file a job is written into, and the
// hidden files that writers left behind. posix/ and windows/ implement it;
// the spoolers (folder_spooler.h, journaled_spooler.h) are written once
// against it.
//
// Every failure is a Failure whose text names the path, as the system words
// the reason (FailureFromErrno on Linux, Windows' own on Windows).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spool/job_names.h"
#include "values/failure.h"

namespace banslip {

// Which file a name leads to: the same two numbers, the same file, whatever
// its name or folder now.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A job's hidden file, open for writing, and locked against readers that
// look for leftovers until it is destroyed (closing it releases the lock).
class JobFile {
 public:
  virtual ~JobFile() = default;
  // Writes `bytes` after what the file holds; `*done` says how many of them
  // reached it, also when it fails.
  virtual std::optional<Failure> Append(std::string_view bytes, size_t* done) = 0;
  // The bytes so far on the disk (`with_size`: and the file's size and
  // times, as a file must be before it is given its final name).
  virtual std::optional<Failure> Sync(bool with_size) = 0;
  // The file cut back to its first `length` bytes.
  virtual std::optional<Failure> Truncate(int64_t length) = 0;
  virtual FileIdentity Identity() const = 0;
  // True once no name leads to the file any more (its folder deleted, say).
  virtual bool Removed() const = 0;
};

// A job's pages are whole up to its last form feed.
struct WholePages {
  int64_t pages = 0;  // form feeds
  int64_t bytes = 0;  // up to and with the last one
};

// Adds the form feeds among the `size` bytes at `data`, which stand at
// `offset` in their file, to `whole`.
void CountFormFeeds(const char* data, size_t size, int64_t offset, WholePages* whole);

// The form feeds in `bytes`: the pages they end.
int64_t FormFeedsIn(std::string_view bytes);

// The whole pages of a file as far as it could be read.
struct PageCount {
  WholePages whole;
  std::optional<Failure> unread;  // the read that failed; nothing when all was read
};

// Appends `bytes` to `file` and adds what reached it to `*length` (its bytes,
// and the pages the form feeds among them end); the append's failure.
std::optional<Failure> AppendCounted(JobFile& file, std::string_view bytes, WholePages* length);

// A job file whose writer is gone (no lock held on it), open for reading;
// read-locked, shared, until destroyed.
class LeftoverFile {
 public:
  virtual ~LeftoverFile() = default;
  virtual int64_t Size() const = 0;
  // Its whole pages; a read that fails ends the count there. Never changes
  // the file's bytes.
  virtual PageCount CountWholePages() = 0;
};

// A leftover taken over to be handed in: open for reading and writing, and
// locked against every other writer and reader of leftovers until destroyed.
class AdoptedFile : public JobFile {
 public:
  virtual int64_t Size() const = 0;
  // Its whole pages, as LeftoverFile counts them.
  virtual PageCount CountWholePages() = 0;
  // Up to `size` bytes from `offset` into `*bytes` (fewer only at the end).
  virtual std::optional<Failure> Read(int64_t offset, size_t size, std::string* bytes) = 0;
};

// What Adopt answers.
struct AdoptedJobFile {
  std::unique_ptr<AdoptedFile> file;  // null when it could not be taken over
  bool held = false;                  // another process holds it (a writer, another hand-in)
  Failure failure;                    // why not, when `file` is null and not held
};

// What Create answers.
struct CreatedJobFile {
  std::unique_ptr<JobFile> file;  // null when it could not be made
  std::string name;               // its hidden name in the folder
  Failure failure;                // why not, when `file` is null
};

// A folder held open: it stays the same folder when its path is moved or
// given to another one meanwhile. Names are of entries directly in it.
class JobFolder {
 public:
  virtual ~JobFolder() = default;
  // A new, empty file at a fresh hidden name (HiddenJobName of `stem`, this
  // process, a random number and `server_job`), already locked by its
  // writer when its name appears. `shared`: every member of the folder's
  // group may write it (whoever's run made a journal, any of them may hand
  // it in); else as any file the user makes.
  virtual CreatedJobFile Create(const std::string& stem, const ServerJob& server_job,
                                bool shared) = 0;
  // The folder's own entries on the disk, so that a new name outlives a
  // power cut. A system that keeps names by other means answers nothing.
  virtual std::optional<Failure> Sync() = 0;
  // The names in the folder, "." and ".." left out, in no order; none when
  // it cannot be read.
  virtual std::vector<std::string> Names() const = 0;
  // The identity of the file `name` (a link not followed); nothing when
  // there is none.
  virtual std::optional<FileIdentity> IdentityOf(const std::string& name) const = 0;
  // Gives the file `from` the name `to`; never replaces a file: `*taken`
  // (and a failure) when `to` exists.
  virtual std::optional<Failure> Rename(const std::string& from, const std::string& to,
                                        bool* taken) = 0;
  // Removes the file `name`.
  virtual void Remove(const std::string& name) = 0;
  // The file `name` when it is a regular file whose writer is gone; null
  // when it is not, or its writer still holds it.
  virtual std::unique_ptr<LeftoverFile> OpenLeftover(const std::string& name) = 0;
  // The regular file `name` (a link not followed), taken over exclusively
  // without waiting: `held` when another process holds it (its writer, a
  // reader of leftovers, another hand-in).
  virtual AdoptedJobFile Adopt(const std::string& name) = 0;
  // Which folder this is.
  virtual FileIdentity Identity() const = 0;
  // Whether the path the folder was opened at still leads to this folder.
  virtual bool StillAtItsPath() const = 0;
  // Where the folder stands now, from the root (moved meanwhile: its new
  // place); the path it was opened at when the system cannot tell.
  virtual std::string CurrentPath() const = 0;
};

// What OpenFolder answers.
struct OpenedFolder {
  std::unique_ptr<JobFolder> folder;  // null when it cannot be opened
  Failure failure;                    // why not
};

// The system's files, for the spoolers; holds no state of its own.
class SpoolFiles {
 public:
  virtual ~SpoolFiles() = default;
  // The folder at `path`, held open; made first when missing and `make`
  // (with the permissions any folder the user makes gets).
  virtual OpenedFolder OpenFolder(const std::string& path, bool make) = 0;
  // The folders directly in `path` ("." and ".." left out, hidden ones in),
  // in no order; the failure when `path` cannot be read.
  virtual std::optional<Failure> Folders(const std::string& path,
                                         std::vector<std::string>* names) = 0;
  // Nothing when this user may make files in the folder `path`; else why
  // not (not a folder, missing, refused). `or_its_parent`: a missing folder
  // is fine when its parent folder would take it.
  virtual std::optional<Failure> CanMakeFilesIn(const std::string& path, bool or_its_parent) = 0;
  // `name` in the folder `folder`, with the system's separator.
  virtual std::string Join(const std::string& folder, const std::string& name) const = 0;
  // The printable characters a file name may not hold on this system,
  // besides '/' and '\\' (which no job's name holds on any system).
  virtual std::string_view ForbiddenInNames() const = 0;
};

}  // namespace banslip
