// The signals that ask a run to stop, read through the real signalfd: they
// no longer end the process, the first one is kept, and the descriptor tells
// a waiting loop that one has come.
#include "posix/signalfd_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace banslip {
namespace {

bool Readable(int fd, int timeout_ms) {
  pollfd wanted{fd, POLLIN, 0};
  return ::poll(&wanted, 1, timeout_ms) == 1;
}

TEST(SignalfdWatchTest, EachSignalIsKeptInsteadOfEndingTheProcess) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(InterruptionName(signal_number));
    // A child of its own for each, so that every watch starts with nothing seen.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SignalfdWatch watch;
      if (watch.Interruption() != 0 || Readable(watch.Descriptor(), 0)) ::_exit(10);
      // From another thread, as a signal from outside comes to the process.
      std::thread([&] { ::kill(::getpid(), signal_number); }).join();
      if (!Readable(watch.Descriptor(), 5000)) ::_exit(11);
      if (watch.Interruption() != signal_number) ::_exit(12);
      if (Readable(watch.Descriptor(), 0)) ::_exit(13);  // seen: no longer pending
      // A second signal changes nothing: the first one is the answer.
      ::kill(::getpid(), signal_number == SIGINT ? SIGTERM : SIGINT);
      if (!Readable(watch.Descriptor(), 5000)) ::_exit(14);
      if (watch.Interruption() != signal_number) ::_exit(15);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that went wrong";
  }
}

}  // namespace
}  // namespace banslip
