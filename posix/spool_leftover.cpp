#include "posix/spool_leftover.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace banslip {

namespace {

// The count of a file, for the file as it was when counted.
constexpr char kCountAttribute[] = "user.banslip.paginas";
constexpr size_t kReadSize = 1 << 20;

// What identifies the bytes counted: the same inode with the same size and
// modification time has not been written since.
std::string CountKey(const struct stat& info) {
  return std::to_string(info.st_ino) + " " + std::to_string(info.st_size) + " " +
         std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

std::optional<WholePages> RememberedCount(int fd, const std::string& key) {
  char value[128];
  const ssize_t n = ::fgetxattr(fd, kCountAttribute, value, sizeof value - 1);
  if (n <= 0) return std::nullopt;
  value[n] = '\0';
  const std::string_view text(value, static_cast<size_t>(n));
  if (!text.starts_with(key + " ")) return std::nullopt;
  long long pages = 0;
  long long bytes = 0;
  if (std::sscanf(value + key.size() + 1, "%lld %lld", &pages, &bytes) != 2 || pages < 0 ||
      bytes < 0) {
    return std::nullopt;
  }
  return WholePages{pages, bytes};
}

// Counts the form feeds in [from, to) of `fd`; 0, or the errno of a read
// that failed.
int CountRange(int fd, off_t from, off_t to, std::vector<char>& buffer, WholePages& whole) {
  off_t at = from;
  while (at < to) {
    const size_t wanted = static_cast<size_t>(std::min<off_t>(to - at, buffer.size()));
    const ssize_t n = ::pread(fd, buffer.data(), wanted, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;  // cut short meanwhile
    CountFormFeeds(buffer.data(), static_cast<size_t>(n), at, &whole);
    at += n;
  }
  return 0;
}

}  // namespace

CountedPages CountWholePages(int fd, const struct stat& info) {
  CountedPages counted;
  const std::string key = CountKey(info);
  if (std::optional<WholePages> known = RememberedCount(fd, key)) {
    counted.whole = *known;
    return counted;
  }
  std::vector<char> buffer(kReadSize);
  off_t at = 0;
  while (at < info.st_size && counted.unread == 0) {
    // A hole reads as zeros: no form feed to count.
    off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // nothing but a hole from here on
      data = at;                  // a file system that cannot tell: read it all
    }
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0 || hole > info.st_size) hole = info.st_size;
    counted.unread = CountRange(fd, data, hole, buffer, counted.whole);
    at = hole;
  }
  if (counted.unread == 0) {
    const std::string value =
        key + " " + std::to_string(counted.whole.pages) + " " + std::to_string(counted.whole.bytes);
    // Not kept when the file is another user's or its file system has no
    // such attributes: then the next report counts again.
    ::fsetxattr(fd, kCountAttribute, value.data(), value.size(), 0);
  }
  return counted;
}

}  // namespace banslip
