#include "posix/hidden_job_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string_view>

namespace banslip {

int CreateLockedHiddenFile(int folder_fd, const std::string& stem, unsigned mode,
                           std::string* name) {
  std::random_device entropy;
  int fd = ::openat(folder_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  const std::string through_proc = fd >= 0 ? "/proc/self/fd/" + std::to_string(fd) : "";
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = "." + stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(entropy()) +
            kHiddenJobExtension;
    if (fd >= 0) {
      if (::linkat(AT_FDCWD, through_proc.c_str(), folder_fd, name->c_str(), AT_SYMLINK_FOLLOW) ==
          0) {
        return fd;
      }
      if (errno == EEXIST) continue;
      // No /proc, or a file system that cannot link an unnamed file: fall
      // back on a named one below.
      ::close(fd);
      fd = -1;
    }
    // Without an unnamed file the lock follows the name at once; a reader
    // that looks in between sees an empty file and reports an empty job.
    const int named =
        ::openat(folder_fd, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (named >= 0) {
      ::flock(named, LOCK_EX | LOCK_NB);
      return named;
    }
    if (errno != EEXIST) return -1;
  }
  if (fd >= 0) ::close(fd);
  errno = EEXIST;
  return -1;
}

int SyncFolder(int folder_fd) {
  // A file system that cannot sync a folder (EINVAL) keeps names by other means.
  if (::fsync(folder_fd) == 0 || errno == EINVAL) return 0;
  return errno;
}

std::string FromRoot(const std::string& path) {
  if (path.starts_with('/')) return path;
  char here[4096];
  if (::getcwd(here, sizeof here) == nullptr) return path;
  return std::string(here) + "/" + path;
}

std::vector<std::string> HiddenJobFiles(const std::string& folder) {
  std::vector<std::string> hidden;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return hidden;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() > 1 + sizeof(kHiddenJobExtension) - 1 && name.starts_with('.') &&
        name.ends_with(kHiddenJobExtension)) {
      hidden.emplace_back(name);
    }
  }
  ::closedir(dir);
  std::sort(hidden.begin(), hidden.end());
  return hidden;
}

}  // namespace banslip
