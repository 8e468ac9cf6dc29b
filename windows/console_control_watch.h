// InterruptionWatch on Windows: the console's control events, taken by a
// handler (SetConsoleCtrlHandler) that Windows runs on a thread of its own.
//
//   Ctrl+C, Ctrl+Break          -> SIGINT
//   the console window closed   -> SIGHUP
//   the user logging off,
//   the machine shutting down   -> SIGTERM
//
// The handler notes the first event and sets an event object that Pause
// waits on, then answers that it took the event, so that Windows does not
// end the process. For a closed console, a logoff or a shutdown Windows ends
// the process once the handler returns (or some seconds after the event, at
// most): there the handler waits until the watch is destroyed, which the
// program's start does once the job has ended in order, and only then
// returns.
//
// One watch at a time per process: the handler has no argument through
// which to find it.
#pragma once

#include <atomic>
#include <chrono>

#include "platform/interruption_watch.h"

namespace banslip {

class ConsoleControlWatch : public InterruptionWatch {
 public:
  // Throws Failure when the handler cannot be installed or the events made.
  ConsoleControlWatch();
  ~ConsoleControlWatch() override;  // lets a waiting handler return
  ConsoleControlWatch(const ConsoleControlWatch&) = delete;
  ConsoleControlWatch& operator=(const ConsoleControlWatch&) = delete;

  int Interruption() override;
  int Descriptor() const override { return -1; }
  std::chrono::steady_clock::time_point FirstSeen() const override { return first_seen_; }
  void Pause(std::chrono::milliseconds pause) override;

  // What the handler does with an event of that control type (CTRL_C_EVENT,
  // ...): notes it; true when the process should end only once the job has.
  bool Take(unsigned long control_type);
  // Waits, at most `longest`, until the watch is being destroyed.
  void AwaitEnd(std::chrono::milliseconds longest);

 private:
  void* arrived_ = nullptr;   // manual-reset event: set while a request is unseen
  void* finished_ = nullptr;  // manual-reset event: set when the watch goes
  std::atomic<int> pending_{0};
  int first_ = 0;
  std::chrono::steady_clock::time_point first_seen_;
};

}  // namespace banslip
