/*
 * Turns stop signals into data on a descriptor, which Interruption drains, keeping the first
 * signal for good, and on which Pause sleeps.
 */
#include "posix/signalfd_watch.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "values/failure.h"

namespace banslip {

SignalfdWatch::SignalfdWatch() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGINT);
  // Blocked before the signalfd is made: an unblocked signal would take its default action instead
  // of waiting to be read.
  if (const int error = ::pthread_sigmask(SIG_BLOCK, &signals, nullptr); error != 0) {
    throw FailureFromErrno(error, "sigprocmask");
  }
  fd_ = ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0) throw FailureFromErrno(errno, "signalfd");
}

SignalfdWatch::~SignalfdWatch() {
  ::close(fd_);
}

int SignalfdWatch::Interruption() {
  signalfd_siginfo info;
  // Drained every time, so that the descriptor is readable only for signals
  // not yet seen.
  for (;;) {
    const ssize_t n = ::read(fd_, &info, sizeof info);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof info)) break;
    if (first_ == 0) {
      first_ = static_cast<int>(info.ssi_signo);
      first_seen_ = std::chrono::steady_clock::now();
    }
  }
  return first_;
}

void SignalfdWatch::Pause(std::chrono::milliseconds pause) {
  // Wakes early for a signal not yet read; one that Interruption has already drained no longer
  // shortens the pause.
  pollfd signals{fd_, POLLIN, 0};
  ::poll(&signals, 1, static_cast<int>(pause.count()));
}

}  // namespace banslip
