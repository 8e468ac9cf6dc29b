// InterruptionWatch that a test sets off: at once, or after it has been asked
// a number of times (asked once per bill by the job driver, say).
#pragma once

#include "platform/interruption_watch.h"

namespace banslip {

class FakeInterruptionWatch : public InterruptionWatch {
 public:
  int Interruption() override {
    ++asked;
    if (signal_number == 0 && signal_after_asked > 0 && asked >= signal_after_asked) {
      signal_number = pending_signal;
    }
    return signal_number;
  }
  int Descriptor() const override { return -1; }

  int signal_number = 0;       // what Interruption answers; 0: none yet
  int asked = 0;               // how many times Interruption was called
  int signal_after_asked = 0;  // > 0: `pending_signal` is seen from that call on
  int pending_signal = 0;
};

}  // namespace banslip
