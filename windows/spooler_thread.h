// The calls a job (or a question) makes on one Windows printer, made on a
// thread of their own so that the caller's wait on each one is bounded.
//
// A call on a shared printer goes to its server and waits on it; one on a
// printer whose port is a print server (Wine's, which hands the job to CUPS
// at EndDocPrinter) waits on that server; Windows lets neither be cut short.
// So the caller gives the call to the thread and waits for its answer: at
// most the wait limit, and once a stop request is seen at most
// kGraceAfterInterruption after it (InterruptibleWait). A call that answers
// within the first step is taken in any case, as a server about to answer
// is waited for after a stop request.
//
// A call that does not answer in time is left to the thread: it may return
// whenever the server answers, or never. From then on the thread is stuck:
// no call is given to it any more (Run answers nothing at once), only the
// clean-up Leave gives, which runs after the stuck call, should it return.
// The caller never touches the printer's handle again, nor closes it under
// the stuck call. A thread still stuck when the process ends is ended with
// it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/interruption_watch.h"

namespace banslip {

class SpoolerThread {
 public:
  // What a call answered: whether it succeeded, Windows' error when not
  // (GetLastError, taken on the thread that failed), and what it gave back.
  struct Answer {
    bool ok = false;
    unsigned long error = 0;
    unsigned long value = 0;
    std::string text;
    std::string stamp;  // a job's: when the spooler took it (JobStampOf)
  };
  using Call = std::function<Answer()>;

  // `wait_limit`: the longest one call is waited for. `interruptions` (may
  // be null) must outlive the SpoolerThread.
  SpoolerThread(std::chrono::milliseconds wait_limit, InterruptionWatch* interruptions);
  // Lets the thread end once the calls given have run; does not wait for
  // them.
  ~SpoolerThread();
  SpoolerThread(const SpoolerThread&) = delete;
  SpoolerThread& operator=(const SpoolerThread&) = delete;

  // Runs `call` on the thread after the calls given before it and waits for
  // its answer. Nothing when it did not answer in time (the thread is then
  // stuck), or when the thread was stuck already.
  std::optional<Answer> Run(Call call);

  // Gives `call` to the thread without waiting: it runs after every call
  // given before, however late they return. For closing what the calls
  // opened.
  void Leave(Call call);

  // A call did not answer in time.
  bool stuck() const { return stuck_; }
  // The wait that gave up on it was cut by a stop request rather than by
  // the wait limit.
  bool interrupted() const { return interrupted_; }
  // The wait limit as messages tell it ("30 s", "1500 ms").
  std::string Bound() const;

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
  std::chrono::milliseconds wait_limit_;
  InterruptionWatch* interruptions_;
  bool stuck_ = false;
  bool interrupted_ = false;
};

}  // namespace banslip
