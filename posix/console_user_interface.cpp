#include "posix/console_user_interface.h"

#include <limits.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

namespace banslip {

void ConsoleUserInterface::Run(const std::function<void()>& activation) {
  activation();
}

void ConsoleUserInterface::ShowError(const std::string& text) {
  const std::string box = ConsoleBoxText(text);

  // In pieces a pipe takes whole (one piece for any box but a long one), so
  // that boxes of several programs sharing a terminal do not interleave; each
  // written only once the descriptor can take it, so that a stop signal is
  // not lost behind a reader that has stopped reading.
  InterruptibleWait wait(interruptions_, InterruptibleWait::Clock::time_point::max());
  for (size_t written = 0; written < box.size();) {
    const std::chrono::milliseconds left = wait.Left();
    if (left.count() == 0) return;
    pollfd wanted[2] = {{fd_, POLLOUT, 0}, {wait.Descriptor(), POLLIN, 0}};
    const int ready =
        ::poll(wanted, 2,
               static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX)));
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0 || wanted[0].revents == 0) continue;
    if ((wanted[0].revents & (POLLERR | POLLNVAL)) != 0) return;
    const size_t piece = std::min<size_t>(box.size() - written, PIPE_BUF);
    const ssize_t n = ::write(fd_, box.data() + written, piece);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return;  // nowhere to show it; the log keeps the line
    }
  }
}

}  // namespace banslip
