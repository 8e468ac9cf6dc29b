// InterruptionWatch on Linux: blocks SIGTERM, SIGHUP and SIGINT in the
// calling thread and reads them through a signalfd.
//
// Make it first thing in main, before any thread starts: threads inherit the
// blocked set, and a thread that had the signals unblocked would still be
// ended by one. The signals stay blocked for the rest of the process (and
// would be inherited across exec); a signal that arrives after the job has
// stopped looking is simply never acted on.
#pragma once

#include <signal.h>

#include <chrono>

#include "platform/interruption_watch.h"

namespace banslip {

class SignalfdWatch : public InterruptionWatch {
 public:
  // Throws Failure when the signals cannot be blocked or the signalfd made.
  SignalfdWatch();
  ~SignalfdWatch() override;  // closes the descriptor; the signals stay blocked
  SignalfdWatch(const SignalfdWatch&) = delete;
  SignalfdWatch& operator=(const SignalfdWatch&) = delete;

  int Interruption() override;
  int Descriptor() const override { return fd_; }
  std::chrono::steady_clock::time_point FirstSeen() const override { return first_seen_; }
  void Pause(std::chrono::milliseconds pause) override;  // poll on the descriptor

 private:
  int fd_ = -1;
  int first_ = 0;
  std::chrono::steady_clock::time_point first_seen_;
};

}  // namespace banslip
