// A stand-in printer for the tests that send jobs through a print server's
// raw queue: it listens on a TCP port of this machine, where the queue sends
// its jobs, and keeps the bytes of each.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace banslip::testing {

// A stand-in printer on 127.0.0.1, on `port` or, when 0, on a port of its own
// choosing: keeps the bytes of every connection.
class PrinterListener {
 public:
  explicit PrinterListener(int port = 0);
  ~PrinterListener();
  PrinterListener(const PrinterListener&) = delete;
  PrinterListener& operator=(const PrinterListener&) = delete;

  const std::string& error() const { return error_; }  // empty when listening
  int port() const { return port_; }

  // The jobs received whole so far (each connection's bytes), once there are
  // `count` of them or `timeout` has passed.
  std::vector<std::string> WaitFor(size_t count, std::chrono::milliseconds timeout);

 private:
  // Waits for `fd` to become readable, 100 ms at a time; false when stopping.
  bool Readable(int fd);
  // Takes connections until stopped, keeping each one's bytes.
  void Run();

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
