// A stand-in printer for the tests that send jobs through a print server's
// raw queue: it listens on a TCP port of this machine, where the queue sends
// its jobs, and keeps the bytes of each.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace banslip::testing {

// A stand-in printer on 127.0.0.1, on `port` or, when 0, on a port of its own
// choosing: keeps the bytes of every connection.
class PrinterListener {
 public:
  explicit PrinterListener(int port = 0) {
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
      error_ = std::strerror(errno);
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~PrinterListener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  PrinterListener(const PrinterListener&) = delete;
  PrinterListener& operator=(const PrinterListener&) = delete;

  const std::string& error() const { return error_; }  // empty when listening
  int port() const { return port_; }

  // The jobs received whole so far (each connection's bytes), once there are
  // `count` of them or `timeout` has passed.
  std::vector<std::string> WaitFor(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return finished_.size() >= count; });
    return finished_;
  }

 private:
  // Waits for `fd` to become readable, 100 ms at a time; false when stopping.
  bool Readable(int fd) {
    pollfd wanted{fd, POLLIN, 0};
    while (!stop_) {
      if (::poll(&wanted, 1, 100) > 0) return true;
    }
    return false;
  }

  void Run() {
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
      std::lock_guard<std::mutex> lock(mutex_);
      finished_.push_back(std::move(bytes));
      changed_.notify_all();
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::string error_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> finished_;
};

}  // namespace banslip::testing
