/*
 * Answers questions about files and folders directly through POSIX calls; only reading a file's
 * head throws, while the other checks report through their return value.
 */
#include "platform/file_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "values/failure.h"

namespace banslip {

std::optional<uint64_t> RegularFileSize(const std::string& path) {
  struct stat info;
  // stat follows symbolic links, so a link to a regular file counts; a folder or a failed stat
  // gives nothing.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

FileHead ReadFileHead(const std::string& path, size_t size, const std::string& shown_name) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FailureFromErrno(errno, shown_name);
  FileHead head;
  head.bytes.assign(size, '\0');
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, head.bytes.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      throw FailureFromErrno(error, shown_name);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  struct stat info;
  // Asked of the open descriptor, so the mode belongs to the file just read even if the path was
  // replaced meanwhile.
  head.others_may_read = ::fstat(fd, &info) == 0 && (info.st_mode & S_IROTH) != 0;
  ::close(fd);
  // Drops the zero filling after a short file: 5 bytes read of 16 asked leave 5.
  head.bytes.resize(got);
  return head;
}

bool RefusesNewFiles(const std::string& folder) {
  // The effective user's rights, as an open would meet them; a missing
  // folder is not this question's to answer.
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 && errno == EACCES;
}

}  // namespace banslip
