// The one thing a floor does beside its database calls: what the job's spool
// folder cannot skip either. Before each bill's mark the job's slip must be
// on disk (appended to the job's file and synced, fdatasync), so the floor
// appends a slip's worth of bytes to a file of its own in the spool folder
// (BANSLIP_SPOOL_DIR; nothing when unset) and syncs it, once a bill, and
// removes the file at the end.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

class DurableAppend {
 public:
  DurableAppend() {
    const char* folder = std::getenv("BANSLIP_SPOOL_DIR");
    if (folder == nullptr || *folder == '\0') return;
    path_ = std::string(folder) + "/.floor-" + std::to_string(::getpid()) + ".part";
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) Fail();
    // The job syncs its folder once, when its file gets its name.
    const int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0) Fail();
    ::close(dir);
  }
  ~DurableAppend() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  DurableAppend(const DurableAppend&) = delete;
  DurableAppend& operator=(const DurableAppend&) = delete;

  // One slip (25 lines of 80 columns, CR LF, a form feed), on disk.
  void Slip() {
    if (fd_ < 0) return;
    static const std::string slip = [] {
      std::string bytes;
      for (int line = 0; line < 25; ++line) bytes += std::string(80, ' ') + "\r\n";
      return bytes + "\f";
    }();
    if (::write(fd_, slip.data(), slip.size()) != static_cast<ssize_t>(slip.size()) ||
        ::fdatasync(fd_) != 0) {
      Fail();
    }
  }

 private:
  [[noreturn]] void Fail() const {
    std::perror(("floor: " + path_).c_str());
    std::exit(1);
  }

  std::string path_;
  int fd_ = -1;
};

}  // namespace bench
