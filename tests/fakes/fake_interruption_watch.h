// InterruptionWatch that a test sets off: at once, or after it has been asked
// a number of times (asked once per bill by the job driver, say).
#pragma once

#include <chrono>

#include "platform/interruption_watch.h"

namespace banslip {

class FakeInterruptionWatch : public InterruptionWatch {
 public:
  int Interruption() override {
    ++asked;
    if (signal_number == 0 && signal_after_asked > 0 && asked >= signal_after_asked) {
      signal_number = pending_signal;
    }
    if (signal_number != 0 && !seen) {
      seen = true;
      first_seen = std::chrono::steady_clock::now();
    }
    return signal_number;
  }
  int Descriptor() const override { return -1; }
  std::chrono::steady_clock::time_point FirstSeen() const override { return first_seen; }

  int signal_number = 0;       // what Interruption answers; 0: none yet
  int asked = 0;               // how many times Interruption was called
  int signal_after_asked = 0;  // > 0: `pending_signal` is seen from that call on
  int pending_signal = 0;
  bool seen = false;  // Interruption() has answered a signal, at `first_seen`
  std::chrono::steady_clock::time_point first_seen;
};

}  // namespace banslip
