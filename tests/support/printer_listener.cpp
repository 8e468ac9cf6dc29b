/*
 * Accepts loopback TCP connections one at a time on a background thread and keeps the bytes of
 * each as one job. Run adds finished jobs under the mutex and wakes WaitFor, which copies them out
 * under the same mutex. The stop flag is read between polls of 100 ms, so the destructor's join
 * ends soon after it is set.
 */
#include "tests/support/printer_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace banslip::testing {

PrinterListener::PrinterListener(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  const int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd_, 4) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    // The first call that fails ends the condition, so errno is its own. No thread is started,
    // which is why the destructor tests joinable().
    error_ = std::strerror(errno);
    return;
  }
  // For port 0 this is the port the kernel picked, as getsockname filled it in.
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

PrinterListener::~PrinterListener() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
}

std::vector<std::string> PrinterListener::WaitFor(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return finished_.size() >= count; });
  return finished_;
}

bool PrinterListener::Readable(int fd) {
  pollfd wanted{fd, POLLIN, 0};
  while (!stop_) {
    if (::poll(&wanted, 1, 100) > 0) return true;
  }
  return false;
}

void PrinterListener::Run() {
  while (Readable(fd_)) {
    const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::string bytes;
    char buffer[65536];
    while (Readable(connection)) {
      const ssize_t n = ::read(connection, buffer, sizeof(buffer));
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(connection);
    // Locked only once the connection is closed, so a slow job does not hold up WaitFor.
    std::lock_guard<std::mutex> lock(mutex_);
    finished_.push_back(std::move(bytes));
    changed_.notify_all();
  }
}

}  // namespace banslip::testing
