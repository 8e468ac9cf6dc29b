/*
 * Keeps spool folders and their job files on Linux through open descriptors. A folder object
 * creates a job file under a hidden name, with an exclusive lock that lasts as long as the file
 * object; the caller appends, syncs and then renames it. Files left behind are opened under a
 * shared lock to be counted, or adopted under an exclusive one to be continued, so a lock tells a
 * job in progress from an abandoned one. System errors come back as Failure values, and names are
 * resolved against the folder's descriptor rather than its path.
 */
#include "posix/posix_spool_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "posix/spool_leftover.h"

namespace banslip {

namespace {

// An inode number is unique only within its device, so both are needed; the pair survives a rename
// within the file system.
FileIdentity IdentityOfStat(const struct stat& info) {
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// Owns the descriptor it is given. Closing it also drops the flock taken when the file was made or
// adopted, so the object must live as long as the job is being written.
class PosixJobFile : public JobFile {
 public:
  PosixJobFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
    struct stat info;
    if (::fstat(fd_, &info) == 0) identity_ = IdentityOfStat(info);
  }
  ~PosixJobFile() override { ::close(fd_); }

  // `done` is exact even on failure: if 6 of 10 bytes are written and the disk then fills, it is
  // 6, and the caller knows where the file was cut.
  std::optional<Failure> Append(std::string_view bytes, size_t* done) override {
    *done = 0;
    while (*done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + *done, bytes.size() - *done);
      if (n < 0 && errno == EINTR) continue;
      // A write of zero bytes sets no errno, so it is reported as a full disk instead of looping
      // forever.
      if (n <= 0) return FailureFromErrno(n < 0 ? errno : ENOSPC, path_);
      *done += static_cast<size_t>(n);
    }
    return std::nullopt;
  }
  std::optional<Failure> Sync(bool with_size) override {
    // fdatasync may leave out metadata such as the file's times, which fsync also flushes.
    if ((with_size ? ::fsync(fd_) : ::fdatasync(fd_)) != 0) return FailureFromErrno(errno, path_);
    return std::nullopt;
  }
  std::optional<Failure> Truncate(int64_t length) override {
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return FailureFromErrno(errno, path_);
    return std::nullopt;
  }
  FileIdentity Identity() const override { return identity_; }
  bool Removed() const override {
    struct stat info;
    // An open file outlives its last name; a link count of 0 shows that the name was removed. A
    // failed fstat counts as removed too.
    return ::fstat(fd_, &info) != 0 || info.st_nlink == 0;
  }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
  FileIdentity identity_;
};

// The whole pages of the regular file open on `fd`, its read failure named
// after `path`.
PageCount CountOpenFile(int fd, const struct stat& info, const std::string& path) {
  const CountedPages counted = banslip::CountWholePages(fd, info);
  PageCount count{counted.whole, std::nullopt};
  // The pages counted before the read failed are still returned beside the failure.
  if (counted.unread != 0) count.unread = FailureFromErrno(counted.unread, path);
  return count;
}

// Adds reading and counting to a job file by holding one and passing the writing calls on to it.
// `fd_` is a borrowed copy of the same descriptor and must not be closed here.
class PosixAdoptedFile : public AdoptedFile {
 public:
  PosixAdoptedFile(int fd, std::string path) : job_(fd, std::move(path)), fd_(fd) {}

  std::optional<Failure> Append(std::string_view bytes, size_t* done) override {
    return job_.Append(bytes, done);
  }
  std::optional<Failure> Sync(bool with_size) override { return job_.Sync(with_size); }
  std::optional<Failure> Truncate(int64_t length) override { return job_.Truncate(length); }
  FileIdentity Identity() const override { return job_.Identity(); }
  bool Removed() const override { return job_.Removed(); }
  int64_t Size() const override {
    struct stat info;
    return ::fstat(fd_, &info) == 0 ? info.st_size : 0;
  }
  PageCount CountWholePages() override {
    struct stat info;
    if (::fstat(fd_, &info) != 0) return {{}, FailureFromErrno(errno, path())};
    return CountOpenFile(fd_, info, path());
  }
  std::optional<Failure> Read(int64_t offset, size_t size, std::string* bytes) override {
    bytes->resize(size);
    size_t got = 0;
    while (got < size) {
      const ssize_t n = ::pread(fd_, bytes->data() + got, size - got, offset + got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return FailureFromErrno(errno, path());
      // The end of the file is no failure: asking for 100 bytes at offset 950 of a 1000-byte file
      // returns 50.
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    bytes->resize(got);
    return std::nullopt;
  }

 private:
  const std::string& path() const { return job_.path(); }

  PosixJobFile job_;  // owns the descriptor
  int fd_;
};

// A read-only view of a file whose writer is gone. The size is the one seen at opening, and
// closing the descriptor releases the shared lock.
class PosixLeftoverFile : public LeftoverFile {
 public:
  PosixLeftoverFile(int fd, const struct stat& info, std::string path)
      : fd_(fd), info_(info), path_(std::move(path)) {}
  ~PosixLeftoverFile() override { ::close(fd_); }

  int64_t Size() const override { return info_.st_size; }
  PageCount CountWholePages() override { return CountOpenFile(fd_, info_, path_); }

 private:
  int fd_;
  struct stat info_;
  std::string path_;
};

// Work on names goes through the descriptor, so it keeps reaching the same folder if that is moved
// or another takes its path. `path_` serves for messages and for comparing with what lies at the
// path now.
class PosixJobFolder : public JobFolder {
 public:
  PosixJobFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
    struct stat info;
    if (::fstat(fd_, &info) == 0) identity_ = IdentityOfStat(info);
  }
  ~PosixJobFolder() override { ::close(fd_); }

  CreatedJobFile Create(const std::string& stem, const ServerJob& server_job,
                        bool shared) override {
    // 0666 and the umask, as any other file the user makes (the reader of
    // the jobs may be another account); shared: the group's, whatever the
    // umask.
    const mode_t mode = shared ? 0660 : 0666;
    std::string name;
    const int fd = CreateLocked(stem, server_job, mode, &name);
    if (fd < 0) return {nullptr, "", FailureFromErrno(errno, path_)};
    // The umask does not apply to fchmod: under umask 022 the file is created 0640, and this makes
    // it 0660.
    if (shared) ::fchmod(fd, mode);
    return {std::make_unique<PosixJobFile>(fd, path_ + "/" + name), name, {}};
  }
  // Syncing a file need not save its name, so the folder is synced for a creation, a rename or a
  // removal to last through a crash.
  std::optional<Failure> Sync() override {
    // A file system that cannot sync a folder (EINVAL) keeps names by other means.
    if (::fsync(fd_) == 0 || errno == EINVAL) return std::nullopt;
    return FailureFromErrno(errno, path_);
  }
  std::vector<std::string> Names() const override {
    std::vector<std::string> names;
    // Opened anew rather than duplicated, since a duplicate would share its reading position with
    // `fd_`; closedir later closes this descriptor and leaves the folder's own open.
    const int listing = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (dir == nullptr) {
      if (listing >= 0) ::close(listing);
      return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
  }
  std::optional<FileIdentity> IdentityOf(const std::string& name) const override {
    struct stat info;
    // A symbolic link is identified as itself, not as the file it points to.
    if (name.empty() || ::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return std::nullopt;
    }
    return IdentityOfStat(info);
  }
  // `taken` separates a name already in use, where the caller can try another, from other
  // failures; a Failure is returned in both cases.
  std::optional<Failure> Rename(const std::string& from, const std::string& to,
                                bool* taken) override {
    const int error = MoveWithoutReplacing(from, to);
    *taken = error == EEXIST;
    if (error == 0) return std::nullopt;
    return FailureFromErrno(error, path_ + "/" + to);
  }
  void Remove(const std::string& name) override { ::unlinkat(fd_, name.c_str(), 0); }
  std::unique_ptr<LeftoverFile> OpenLeftover(const std::string& name) override {
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a named pipe from blocking the open
    // before the type check turns it away.
    const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat info;
    // Shared, so that two programs looking at once both see it.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<PosixLeftoverFile>(fd, info, path_ + "/" + name);
  }
  // Has three outcomes: the file, locked for this program; no file and `true` when another holder
  // has the lock; or no file and a Failure.
  AdoptedJobFile Adopt(const std::string& name) override {
    const int fd = ::openat(fd_, name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return {nullptr, false, FailureFromErrno(errno, path_ + "/" + name)};
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return {nullptr, false, FailureFromErrno(EISDIR, path_ + "/" + name)};
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Saved first, because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) return {nullptr, true, {}};
      return {nullptr, false, FailureFromErrno(error, path_ + "/" + name)};
    }
    return {std::make_unique<PosixAdoptedFile>(fd, path_ + "/" + name), false, {}};
  }
  FileIdentity Identity() const override { return identity_; }
  bool StillAtItsPath() const override {
    struct stat info;
    // Compares the folder now at the path with the one held open, so a folder deleted and made
    // again under the same name is noticed.
    return ::stat(path_.c_str(), &info) == 0 && IdentityOfStat(info) == identity_;
  }
  std::string CurrentPath() const override {
    // As the kernel names it (moved meanwhile, its new place).
    const std::string link = "/proc/self/fd/" + std::to_string(fd_);
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    // readlink cuts a long target silently, so a full buffer may be an incomplete path and the
    // original one is used.
    if (n <= 0 || static_cast<size_t>(n) == sizeof target || target[0] != '/') return path_;
    const std::string path(target, static_cast<size_t>(n));
    return path.ends_with(" (deleted)") ? path_ : path;
  }

 private:
  // A new, empty file at a fresh hidden name made of `stem`, holding its
  // writer's lock when its name appears; -1 with errno set when it cannot
  // be made.
  int CreateLocked(const std::string& stem, const ServerJob& server_job, mode_t mode,
                   std::string* name) const {
    std::random_device entropy;
    int fd = ::openat(fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    // Locked while it still has no name, so nobody can find the file unlocked.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    // An unnamed file is linked through its /proc entry; the empty string goes unused when
    // O_TMPFILE was refused.
    const std::string through_proc = fd >= 0 ? "/proc/self/fd/" + std::to_string(fd) : "";
    for (int attempt = 0; attempt < 100; ++attempt) {
      *name = HiddenJobName(stem, static_cast<uint64_t>(::getpid()), entropy(), server_job);
      if (fd >= 0) {
        // The same descriptor is returned, so the lock taken above carries over to the named file.
        if (::linkat(AT_FDCWD, through_proc.c_str(), fd_, name->c_str(), AT_SYMLINK_FOLLOW) == 0) {
          return fd;
        }
        // Only the name was taken: the next pass draws another and links the same unnamed file.
        if (errno == EEXIST) continue;
        // No /proc, or a file system that cannot link an unnamed file: fall
        // back on a named one below.
        ::close(fd);
        // From here on this pass and any later one create a named file instead.
        fd = -1;
      }
      // Without an unnamed file the lock follows the name at once; a reader
      // that looks in between sees an empty file and reports an empty job.
      const int named = ::openat(fd_, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (named >= 0) {
        ::flock(named, LOCK_EX | LOCK_NB);
        return named;
      }
      // O_EXCL reports a taken name as EEXIST, which is worth another draw; other errors would
      // repeat.
      if (errno != EEXIST) return -1;
    }
    if (fd >= 0) ::close(fd);
    // Set after the close, which could change it, because the caller reads errno for the reason.
    errno = EEXIST;
    return -1;
  }

  // Gives `from` the name `to` unless `to` exists; never replaces a file.
  // Answers 0 or an errno value (EEXIST when the name is taken).
  int MoveWithoutReplacing(const std::string& from, const std::string& to) const {
    if (::renameat2(fd_, from.c_str(), fd_, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These three say that the flag or the call is not supported; any other error, EEXIST
    // included, is the real answer. In the fallback the file briefly has both names.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    // A file system without the atomic rename: a hard link fails just as
    // safely when the name is taken.
    if (::linkat(fd_, from.c_str(), fd_, to.c_str(), 0) != 0) return errno;
    ::unlinkat(fd_, from.c_str(), 0);
    return 0;
  }

  int fd_;
  std::string path_;
  FileIdentity identity_;
};

// Follows symbolic links, so a link to a folder counts as one.
bool IsFolder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

OpenedFolder PosixSpoolFiles::OpenFolder(const std::string& path, bool make) {
  // Made with the umask's permissions, as the log's folder is.
  if (make && ::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    return {nullptr, FailureFromErrno(errno, path)};
  }
  // The mkdir above accepts any existing entry; O_DIRECTORY is what refuses one that is not a
  // folder.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {nullptr, FailureFromErrno(errno, path)};
  return {std::make_unique<PosixJobFolder>(fd, path), {}};
}

std::optional<Failure> PosixSpoolFiles::Folders(const std::string& path,
                                                std::vector<std::string>* names) {
  // Cleared before the folder is opened, so a failure leaves no names from an earlier call.
  names->clear();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return FailureFromErrno(errno, path);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // "." and ".." are folders too, but never printers.
    if (name == "." || name == "..") continue;
    if (IsFolder(path + "/" + name)) names->push_back(name);
  }
  ::closedir(dir);
  return std::nullopt;
}

// Asks without creating anything. With `or_its_parent` a missing folder is judged by the one above
// it: "/var/spool/a" by "/var/spool", "/a" by "/" and "a" by ".". It goes up one level because
// OpenFolder makes one level.
std::optional<Failure> PosixSpoolFiles::CanMakeFilesIn(const std::string& path,
                                                       bool or_its_parent) {
  std::string where = path;
  if (or_its_parent) {
    struct stat info {};
    if (::stat(where.c_str(), &info) != 0) {
      if (errno != ENOENT) return FailureFromErrno(errno, path);
      // A job makes it: the folder it goes in must take it.
      const size_t slash = where.find_last_of('/');
      where = slash == std::string::npos ? "." : where.substr(0, slash == 0 ? 1 : slash);
    } else if (!S_ISDIR(info.st_mode)) {
      return FailureFromErrno(ENOTDIR, path);
    }
  }
  // Adding a name needs both write and search permission; AT_EACCESS checks the effective user, as
  // the real creation will.
  if (::faccessat(AT_FDCWD, where.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    // Names the folder asked for, even when its parent was the one checked.
    return FailureFromErrno(errno, path);
  }
  return std::nullopt;
}

std::string PosixSpoolFiles::Join(const std::string& folder, const std::string& name) const {
  return folder + "/" + name;
}

// Joins text without resolving links or "..": "spool" in /home/u becomes "/home/u/spool". If the
// current folder cannot be read, the path comes back unchanged.
std::string FromRoot(const std::string& path) {
  if (path.starts_with('/')) return path;
  char here[4096];
  if (::getcwd(here, sizeof here) == nullptr) return path;
  return std::string(here) + "/" + path;
}

}  // namespace banslip
