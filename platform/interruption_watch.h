// The signals that ask a run to stop (SIGTERM, SIGHUP, SIGINT), as the job
// sees them: not as an asynchronous handler, but as a fact the job asks for
// between slips and a descriptor whoever waits can watch.
//
// Every wait of the run on another party (a lock another user holds, a
// server's answer, a terminal taking a box) watches them too, through
// InterruptibleWait: once a signal is seen no wait lasts more than
// kGraceAfterInterruption after it, so that the run ends in order well within
// the second a supervisor gives before SIGKILL.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "values/failure.h"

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

  // When Interruption() first answered a signal; meaningless while it
  // answers 0.
  virtual std::chrono::steady_clock::time_point FirstSeen() const = 0;

  // Sleeps for `pause`, or less when one of the signals arrives meanwhile and
  // has not yet been seen by Interruption(). A watch with nothing to wait on
  // just sleeps.
  virtual void Pause(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }
};

// "SIGTERM", "SIGHUP" or "SIGINT": how messages name a signal.
const char* InterruptionName(int signal_number);

// How long, from the first sight of a stop signal, any wait may still last:
// an answer about to come (a mark being committed, the job being handed in)
// is still taken, a party that has gone silent no longer holds the run.
inline constexpr std::chrono::milliseconds kGraceAfterInterruption{250};

// One wait on another party, bounded by its own deadline and, once a stop
// signal is seen, by kGraceAfterInterruption after it. Header-only, so that
// the service modules carry it without linking anything.
//
//   InterruptibleWait wait(watch, deadline);
//   while (!ready) {
//     const auto left = wait.Left();          // asks the watch
//     if (left.count() == 0) return wait.Interrupted() ? InterruptedWait(...) : NotAnswered();
//     poll({what is awaited, wait.Descriptor()}, left);
//   }
class InterruptibleWait {
 public:
  using Clock = std::chrono::steady_clock;

  // `watch` may be null: the deadline alone bounds the wait. It must outlive
  // the wait.
  InterruptibleWait(InterruptionWatch* watch, Clock::time_point deadline)
      : watch_(watch), deadline_(deadline) {}

  // How long the wait may still last, in whole milliseconds rounded up; zero
  // once it must end. Asks the watch, which drains its descriptor.
  std::chrono::milliseconds Left() {
    Clock::time_point end = deadline_;
    if (watch_ != nullptr && watch_->Interruption() != 0) {
      const Clock::time_point by_signal = watch_->FirstSeen() + kGraceAfterInterruption;
      if (by_signal < end) {
        end = by_signal;
        interrupted_ = true;
      }
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
  }

  // True once a stop signal, rather than the wait's own deadline, bounds the
  // wait (as Left() last found it).
  bool Interrupted() const { return interrupted_; }

  // The descriptor to watch beside what is awaited, so that a signal wakes
  // the wait at once; -1 when there is none.
  int Descriptor() const { return watch_ != nullptr ? watch_->Descriptor() : -1; }

  // Sleeps for `pause`, waking early when a stop signal arrives.
  void Pause(std::chrono::milliseconds pause) {
    if (watch_ != nullptr) {
      watch_->Pause(pause);
    } else {
      std::this_thread::sleep_for(pause);
    }
  }

 private:
  InterruptionWatch* watch_;
  Clock::time_point deadline_;
  bool interrupted_ = false;
};

// The failure of a wait that a stop signal cut short; `what` is what was
// awaited ("pelo servidor de impressão"). The job reports it as the
// interruption itself.
inline Failure InterruptedWait(const std::string& what) {
  return Failure{err::kUserInterrupt,
                 "A espera " + what + " foi interrompida por um sinal de parada"};
}

}  // namespace banslip
