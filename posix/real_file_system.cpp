#include "posix/real_file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "values/failure.h"

namespace banslip {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Every appender holds the file's lock for the length of one append, so that
// an append cut short (a full disk, a file-size limit) can be taken back
// without touching the bytes of anyone else. The wait is bounded: a lock held
// by some other tool must not stop the program, which then appends unlocked
// and leaves whatever it could not finish.
bool LockForAppending(int fd) {
  for (int tries = 0; tries < 2000; ++tries) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    ::usleep(1000);
  }
  return false;
}

// Removes the last `count` bytes this append wrote, when they are still the
// end of the file: a torn line would spoil the line appended after it.
void TakeBackTail(int fd, size_t count) {
  const off_t end = ::lseek(fd, 0, SEEK_CUR);  // just after our bytes, with O_APPEND
  struct stat info {};
  if (end < static_cast<off_t>(count) || ::fstat(fd, &info) != 0 || info.st_size != end) return;
  // Shortening needs no room; should it fail all the same, the append is
  // reported as failed anyway.
  [[maybe_unused]] const int result = ::ftruncate(fd, end - static_cast<off_t>(count));
}

// The failure for finding something other than a regular file where a file
// is to be written, saying what was found.
Failure NotARegularFile(const std::string& path, mode_t mode) {
  const char* what = S_ISLNK(mode)                    ? "um link simbólico"
                     : S_ISFIFO(mode)                 ? "um pipe nomeado"
                     : S_ISDIR(mode)                  ? "uma pasta"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "um dispositivo"
                     : S_ISSOCK(mode)                 ? "um socket"
                                                      : "um objeto especial";
  return {err::kPermissionDenied,
          std::string("Não é um arquivo comum, e sim ") + what + ": '" + path + "'"};
}

constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

// Gives the group read and write permission on the open file, keeping the
// rest of the mode the umask made, when the file belongs to `group` (the
// folder's: so set by a set-group-id folder, or the creator's own group). A
// file of another group is left as the umask made it: that group was never
// given the folder.
bool OpenToGroup(int fd, gid_t group) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  return info.st_gid != group || ::fchmod(fd, (info.st_mode & 07777) | S_IRGRP | S_IWGRP) == 0;
}

// Creates the file at `path`, which did not exist, and opens it for
// appending; -1 with errno (EEXIST when another program made it meanwhile).
// In a folder its group may write (a log folder the machine's users share
// through a group, set-group-id) the file is made readable and writable by
// that group too, whatever the creator's umask: else the first user's file would keep every
// other member out. It is made unnamed, given that mode and only then named,
// so that nobody ever finds it without the group's permission; where the file
// system cannot make unnamed files, it is opened to the group right after it
// is created.
int CreateForAppending(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  struct stat there {};
  const bool shared = ::stat(folder.c_str(), &there) == 0 && (there.st_mode & S_IWGRP) != 0;
  if (!shared) return ::open(path.c_str(), kAppendFlags | O_CREAT | O_EXCL, 0666);

  const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0666);
  if (unnamed >= 0) {
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed);
    if (OpenToGroup(unnamed, there.st_gid) &&
        ::fcntl(unnamed, F_SETFL, O_APPEND | O_NONBLOCK) == 0 &&
        ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return unnamed;
    }
    const int error = errno;
    ::close(unnamed);
    if (error == EEXIST) {
      errno = error;
      return -1;
    }
    // No /proc, or a file system that will not name it: the plain way below.
  }
  const int fd = ::open(path.c_str(), kAppendFlags | O_CREAT | O_EXCL, 0666);
  if (fd >= 0) OpenToGroup(fd, there.st_gid);
  return fd;
}

// Opens the file at `path` for appending, creating it when missing; -1 with
// errno when it cannot.
int OpenForAppending(const std::string& path) {
  for (int tries = 0; tries < 100; ++tries) {
    const int fd = ::open(path.c_str(), kAppendFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
    const int created = CreateForAppending(path);
    if (created >= 0 || errno != EEXIST) return created;
    // Another program created it a moment ago: append to theirs.
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

bool RealFileSystem::CanOpenForReading(const std::string& path) {
  // Only a regular file is opened at all: opening a device can act on it (a
  // tape rewinds, a terminal becomes the controlling one). Should the path
  // change in between, the open neither blocks nor takes a terminal, and the
  // second look refuses what was opened.
  struct stat before {};
  if (path.empty() || ::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return false;
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return false;
  struct stat info {};
  return ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
}

bool RealFileSystem::IsFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void RealFileSystem::CreateFolder(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (::mkdir(folder.c_str(), 0777) == 0) return;
  const int error = errno;
  // Another program sharing the folder may have created it a moment ago.
  if (error == EEXIST && IsFolder(folder)) return;
  throw FailureFromErrno(error, folder);
}

void RealFileSystem::AppendToFile(const std::string& path, std::string_view bytes) {
  // O_APPEND without O_TRUNC: an existing file is only ever extended, and each
  // write lands whole at its end even with other programs appending at once.
  // O_NOFOLLOW: a link put in the file's place must not send the bytes (or a
  // new file) wherever it points. O_NONBLOCK: a named pipe must not hold the
  // program until someone reads it. O_NOCTTY: nor may a terminal become ours.
  const Descriptor fd(OpenForAppending(path));
  if (fd.get() < 0) {
    const int error = errno;
    struct stat there {};
    if (::lstat(path.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) {
      throw NotARegularFile(path, there.st_mode);
    }
    throw FailureFromErrno(error, path);
  }
  // A pipe with a reader, or a device, opens all the same.
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) throw FailureFromErrno(errno, path);
  if (!S_ISREG(opened.st_mode)) throw NotARegularFile(path, opened.st_mode);
  const bool locked = LockForAppending(fd.get());
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      if (done > 0 && locked) TakeBackTail(fd.get(), done);
      throw FailureFromErrno(error, path);
    }
    done += static_cast<size_t>(written);
  }
}

std::optional<Failure> RealFileSystem::CheckWritable(const std::string& path) {
  const bool folder_wanted = !path.empty() && path.back() == '/';
  std::string bare = path;
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  struct stat there {};
  if (::lstat(bare.c_str(), &there) != 0) {
    if (errno != ENOENT) return FailureFromErrno(errno, bare);
    const size_t slash = bare.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : bare.substr(0, slash == 0 ? 1 : slash);
    // AT_EACCESS: the effective user and groups, as the write itself.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
      return FailureFromErrno(errno, folder);
    }
    return std::nullopt;
  }
  if (folder_wanted) {
    // A link to a folder serves as the folder (the installed LOGs is one).
    if (!IsFolder(bare)) return FailureFromErrno(ENOTDIR, bare);
    if (::faccessat(AT_FDCWD, bare.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
      return FailureFromErrno(errno, bare);
    }
    return std::nullopt;
  }
  // Opened as an append opens it, so that a link, a pipe or a device in the
  // file's place is refused alike; nothing is written.
  const Descriptor fd(::open(bare.c_str(), kAppendFlags));
  if (fd.get() < 0) {
    if (!S_ISREG(there.st_mode)) return NotARegularFile(bare, there.st_mode);
    return FailureFromErrno(errno, bare);
  }
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return FailureFromErrno(errno, bare);
  if (!S_ISREG(opened.st_mode)) return NotARegularFile(bare, opened.st_mode);
  return std::nullopt;
}

}  // namespace banslip
