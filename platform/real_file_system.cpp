#include "platform/real_file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/failure.h"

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

}  // namespace

bool RealFileSystem::CanOpenForReading(const std::string& path) {
  if (path.empty()) return false;
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return false;
  struct stat info {};
  return ::fstat(fd.get(), &info) == 0 && !S_ISDIR(info.st_mode);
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
  const Descriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0) throw FailureFromErrno(errno, path);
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

}  // namespace banslip
