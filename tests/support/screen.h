// The X display as the tests that drive windows (with xdotool) share it.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace banslip::testing {

// Holds the display `display` for one test while it lives: tests in other
// processes may share the display, and its focus, keys and clicks must stay
// the test's.
class ScreenLock {
 public:
  explicit ScreenLock(const std::string& display)
      : fd_(open(("/tmp/banslip-ui-test" + display + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC,
                 0666)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~ScreenLock() {
    if (fd_ >= 0) close(fd_);  // releases the lock
  }
  ScreenLock(const ScreenLock&) = delete;
  ScreenLock& operator=(const ScreenLock&) = delete;

 private:
  int fd_;
};

// What the shell line `command` prints, without its last newlines.
inline std::string CommandOutput(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe) != nullptr) text += buffer;
    pclose(pipe);
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace banslip::testing
