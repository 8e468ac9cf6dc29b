/*
 * Carries out the spoolers' file operations on one FakeDisk in memory, which the folders and files
 * opened here share through a shared_ptr. Operations that can be told to fail pass through
 * FakeDisk::Step before they change anything, so a refused one leaves the disk as it was but still
 * appears in `steps`. Closing and removing are recorded directly and cannot fail, while lookups
 * are not recorded. Open files are tied to their entry by id rather than by name, and the entry's
 * `locked` flag is set from creation or adoption until the object is destroyed.
 */
#include "tests/fakes/fake_spool_files.h"

#include <cerrno>
#include <functional>
#include <utility>

namespace banslip {

namespace {

Failure Refused(const std::string& step) {
  return Failure{err::kDeviceIoError, "Erro de E/S do dispositivo: falha simulada: " + step};
}

// Keeps no pointer to its file but searches the folder by id at each use. That is why it can go on
// writing after a rename, as an open descriptor does, and why a removed file is noticed instead of
// leaving a dangling pointer.
class FakeJobFile : public JobFile {
 public:
  FakeJobFile(std::shared_ptr<FakeDisk> disk, std::string folder, std::string name, uint64_t id)
      : disk_(std::move(disk)), folder_(std::move(folder)), name_(std::move(name)), id_(id) {}
  // Find runs before the step is recorded because it also refreshes `name_`: a file renamed from
  // ".x.part" to "A.prn" is recorded as "close A.prn". Clearing the lock lets OpenLeftover and
  // Adopt take the file afterwards.
  ~FakeJobFile() override {
    if (FakeDisk::File* file = Find()) file->locked = false;
    disk_->steps.push_back("close " + name_);
  }

  std::optional<Failure> Append(std::string_view bytes, size_t* done) override {
    *done = 0;
    // The recorded step includes the byte count, the failing key does not: 12 bytes to ".x.part"
    // are recorded as "append .x.part 12" but refused by "append .x.part", so a test need not know
    // the size.
    if (auto failure = disk_->Step("append " + name_ + " " + std::to_string(bytes.size()),
                                   "append " + name_)) {
      return failure;
    }
    // Bytes for a file that has been removed are dropped, yet the append succeeds with the full
    // count, as writing to an unlinked file does.
    if (FakeDisk::File* file = Find()) file->bytes.append(bytes);
    *done = bytes.size();
    return std::nullopt;
  }
  std::optional<Failure> Sync(bool with_size) override {
    return disk_->Step((with_size ? "fsync " : "sync ") + name_,
                       (with_size ? "fsync " : "sync ") + name_);
  }
  std::optional<Failure> Truncate(int64_t length) override {
    if (auto failure =
            disk_->Step("truncate " + name_ + " " + std::to_string(length), "truncate " + name_)) {
      return failure;
    }
    // A length beyond the current size makes the file longer, filled with zero bytes.
    if (FakeDisk::File* file = Find()) file->bytes.resize(static_cast<size_t>(length));
    return std::nullopt;
  }
  // The pair must match what FakeJobFolder::IdentityOf gives for the same file; folders use 2 as
  // the first number, so a file never compares equal to a folder.
  FileIdentity Identity() const override { return {1, id_}; }
  // The cast is needed because Find updates `name_` while it searches.
  bool Removed() const override { return const_cast<FakeJobFile*>(this)->Find() == nullptr; }

 private:
  // The file wherever it is in its folder now (renamed: under its new name).
  FakeDisk::File* Find() {
    auto folder = disk_->folders.find(folder_);
    if (folder == disk_->folders.end()) return nullptr;
    for (auto& [name, file] : folder->second) {
      if (file.id == id_) {
        name_ = name;
        return &file;
      }
    }
    return nullptr;
  }

  std::shared_ptr<FakeDisk> disk_;
  std::string folder_;
  std::string name_;
  uint64_t id_;
};

// Adds reading to a job file that was already on the disk. Writing, identity and unlocking are
// left to the inner FakeJobFile, so the steps are recorded in the same form for new and adopted
// files.
class FakeAdoptedFile : public AdoptedFile {
 public:
  // `disk` is copied into `disk_` before it is moved into `job_`; this holds because members are
  // initialised in the order they are declared, so `job_` has to stay after `disk_`.
  FakeAdoptedFile(std::shared_ptr<FakeDisk> disk, std::string folder, std::string name, uint64_t id)
      : disk_(disk), folder_(folder), id_(id), job_(std::move(disk), folder, std::move(name), id) {}

  std::optional<Failure> Append(std::string_view bytes, size_t* done) override {
    return job_.Append(bytes, done);
  }
  std::optional<Failure> Sync(bool with_size) override { return job_.Sync(with_size); }
  std::optional<Failure> Truncate(int64_t length) override { return job_.Truncate(length); }
  FileIdentity Identity() const override { return job_.Identity(); }
  bool Removed() const override { return job_.Removed(); }
  int64_t Size() const override {
    const FakeDisk::File* file = Find();
    return file != nullptr ? static_cast<int64_t>(file->bytes.size()) : 0;
  }
  PageCount CountWholePages() override {
    PageCount count;
    if (const FakeDisk::File* file = Find()) {
      CountFormFeeds(file->bytes.data(), file->bytes.size(), 0, &count.whole);
    }
    return count;
  }
  // Reading at or past the end succeeds with no bytes, and a read across the end is cut short:
  // with 10 bytes in the file, offset 8 and size 5 give the last 2.
  std::optional<Failure> Read(int64_t offset, size_t size, std::string* bytes) override {
    bytes->clear();
    const FakeDisk::File* file = Find();
    if (file != nullptr && static_cast<size_t>(offset) < file->bytes.size()) {
      *bytes = file->bytes.substr(static_cast<size_t>(offset), size);
    }
    return std::nullopt;
  }

 private:
  const FakeDisk::File* Find() const {
    for (const auto& [name, file] : disk_->folders[folder_]) {
      if (file.id == id_) return &file;
    }
    return nullptr;
  }

  std::shared_ptr<FakeDisk> disk_;
  std::string folder_;
  uint64_t id_;
  FakeJobFile job_;  // unlocks the file when destroyed
};

// Works on a copy of the bytes taken when it was opened, so later changes to the file do not show,
// and it takes no lock.
class FakeLeftover : public LeftoverFile {
 public:
  explicit FakeLeftover(std::string bytes) : bytes_(std::move(bytes)) {}
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
  PageCount CountWholePages() override {
    PageCount count;
    CountFormFeeds(bytes_.data(), bytes_.size(), 0, &count.whole);
    return count;
  }

 private:
  std::string bytes_;
};

class FakeJobFolder : public JobFolder {
 public:
  FakeJobFolder(std::shared_ptr<FakeDisk> disk, std::string path)
      : disk_(std::move(disk)), path_(std::move(path)) {}

  CreatedJobFile Create(const std::string& stem, const ServerJob& server_job, bool) override {
    // The name is built from the id that the file is about to get. As a test may not know that
    // name beforehand, the failing key uses the stem instead. A refused creation leaves `next_id`
    // unchanged, so the next attempt builds its name from the same id.
    const std::string name = HiddenJobName(stem, 1, disk_->next_id, server_job);
    if (auto failure = disk_->Step("create " + name, "create " + stem)) {
      return {nullptr, "", *failure};
    }
    const uint64_t id = disk_->next_id++;
    // The file starts locked, since the FakeJobFile returned below is its writer.
    Files()[name] = FakeDisk::File{"", id, true};
    return {std::make_unique<FakeJobFile>(disk_, path_, name, id), name, {}};
  }
  std::optional<Failure> Sync() override { return disk_->Step("sync folder", "sync folder"); }
  std::vector<std::string> Names() const override {
    std::vector<std::string> names;
    for (const auto& [name, file] : Files()) names.push_back(name);
    return names;
  }
  std::optional<FileIdentity> IdentityOf(const std::string& name) const override {
    const auto found = Files().find(name);
    if (found == Files().end()) return std::nullopt;
    return FileIdentity{1, found->second.id};
  }
  std::optional<Failure> Rename(const std::string& from, const std::string& to,
                                bool* taken) override {
    *taken = Files().count(to) > 0;
    // An existing target is refused before Step, so this case leaves nothing in `steps`; `taken`
    // tells it apart from a simulated failure.
    if (*taken) return Refused("rename " + from + " " + to);
    if (auto failure = disk_->Step("rename " + from + " " + to, "rename " + from)) {
      return failure;
    }
    // Moving the map node keeps the file's bytes, id and lock under the new name, which is what
    // lets an open FakeJobFile find it again.
    auto node = Files().extract(from);
    if (node.empty()) return Refused("rename " + from);
    node.key() = to;
    Files().insert(std::move(node));
    return std::nullopt;
  }
  void Remove(const std::string& name) override {
    disk_->steps.push_back("remove " + name);
    // An open FakeJobFile survives this: its next search finds no such id and Removed() answers
    // true.
    Files().erase(name);
  }
  std::unique_ptr<LeftoverFile> OpenLeftover(const std::string& name) override {
    const auto found = Files().find(name);
    // A missing file and one still held by its writer both give nullptr.
    if (found == Files().end() || found->second.locked) return nullptr;
    return std::make_unique<FakeLeftover>(found->second.bytes);
  }
  AdoptedJobFile Adopt(const std::string& name) override {
    if (auto failure = disk_->Step("adopt " + name, "adopt " + name)) {
      return {nullptr, false, *failure};
    }
    const auto found = Files().find(name);
    if (found == Files().end()) return {nullptr, false, FailureFromErrno(ENOENT, name)};
    // A held file is reported by the flag alone, with no failure, so the caller can tell it from a
    // missing one.
    if (found->second.locked) return {nullptr, true, {}};
    // Locked until the FakeAdoptedFile is destroyed; a second Adopt before then ends in the branch
    // above.
    found->second.locked = true;
    return {std::make_unique<FakeAdoptedFile>(disk_, path_, name, found->second.id), false, {}};
  }
  FileIdentity Identity() const override { return {2, std::hash<std::string>()(path_)}; }
  bool StillAtItsPath() const override { return disk_->folders.count(path_) > 0; }
  std::string CurrentPath() const override { return path_; }

 private:
  // Const methods can use this because only the pointer to the disk is const. Indexing adds an
  // empty folder when the path is not there.
  std::map<std::string, FakeDisk::File>& Files() const { return disk_->folders[path_]; }

  std::shared_ptr<FakeDisk> disk_;
  std::string path_;
};

}  // namespace

std::optional<Failure> FakeDisk::Step(const std::string& step, const std::string& failing_as) {
  // Recorded before the check, so `steps` also shows the attempts that failed. The entry in
  // `failing` is not used up: the step fails each time until the test removes it.
  steps.push_back(step);
  if (failing.count(failing_as) == 0) return std::nullopt;
  return Refused(step);
}

OpenedFolder FakeSpoolFiles::OpenFolder(const std::string& path, bool make) {
  if (disk_->folders.count(path) == 0 && !make) {
    return {nullptr, FailureFromErrno(ENOENT, path)};
  }
  // Adds the folder when it is new and leaves the files of an existing one alone. Parent folders
  // are not added.
  disk_->folders[path];
  return {std::make_unique<FakeJobFolder>(disk_, path), {}};
}

std::optional<Failure> FakeSpoolFiles::Folders(const std::string& path,
                                               std::vector<std::string>* names) {
  names->clear();
  const std::string prefix = path + "/";
  bool found = false;
  for (const auto& [folder, files] : disk_->folders) {
    if (folder == path) found = true;
    // Takes direct subfolders only. For path "/s" the prefix is "/s/": "/s/a" gives "a", "/s/a/b"
    // is left out for its further slash, and "/s2" does not match the prefix.
    if (folder.starts_with(prefix) && folder.find('/', prefix.size()) == std::string::npos) {
      names->push_back(folder.substr(prefix.size()));
    }
  }
  if (!found) return FailureFromErrno(ENOENT, path);
  return std::nullopt;
}

// Does not look at the folders at all: the answer depends only on whether "check <path>" is in
// `failing`.
std::optional<Failure> FakeSpoolFiles::CanMakeFilesIn(const std::string& path, bool) {
  return disk_->Step("check " + path, "check " + path);
}

}  // namespace banslip
