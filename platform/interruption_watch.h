// The signals that ask a run to stop (SIGTERM, SIGHUP, SIGINT), as the job
// sees them: not as an asynchronous handler, but as a fact the job asks for
// between slips and a descriptor whoever waits can watch.
#pragma once

namespace banslip {

class InterruptionWatch {
 public:
  virtual ~InterruptionWatch() = default;

  // The first of the three signals received so far, or 0. Never blocks; once
  // a signal is seen the answer stays the same for the rest of the run.
  virtual int Interruption() = 0;

  // A descriptor that becomes readable when one of the signals arrives and
  // has not yet been seen by Interruption(); -1 when there is none to watch.
  // The descriptor belongs to the watch.
  virtual int Descriptor() const = 0;
};

// "SIGTERM", "SIGHUP" or "SIGINT": how messages name a signal.
const char* InterruptionName(int signal_number);

}  // namespace banslip
