// Runs against the private CUPS daemon of tests/printer/cups/start-cupsd.sh:
// its raw queue sends each job to a TCP port on this machine where the test
// listens, so that the bytes that reach the "printer" can be compared.
// Skipped when that daemon is not running or its variables are not set.
#include "platform/cups_spooler.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "printer/m_printer.h"

namespace banslip {
namespace {

using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// A stand-in printer on 127.0.0.1: keeps the bytes of every connection.
class Listener {
 public:
  explicit Listener(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd_, 4) != 0) {
      error_ = std::strerror(errno);
      return;
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~Listener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }

  const std::string& error() const { return error_; }  // empty when listening

  // The connections finished so far, once there are `count` of them or the
  // time is up.
  std::vector<std::string> WaitFor(size_t count, seconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return finished_.size() >= count; });
    return finished_;
  }

 private:
  // Waits for `fd` to become readable, up to 100 ms; false when stopping.
  bool Readable(int fd) {
    pollfd wanted{fd, POLLIN, 0};
    while (!stop_) {
      if (::poll(&wanted, 1, 100) > 0) return true;
    }
    return false;
  }

  void Run() {
    while (Readable(fd_)) {
      const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::string bytes;
      char buffer[4096];
      while (Readable(connection)) {
        const ssize_t n = ::read(connection, buffer, sizeof(buffer));
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
      }
      ::close(connection);
      std::lock_guard<std::mutex> lock(mutex_);
      finished_.push_back(bytes);
      changed_.notify_all();
    }
  }

  int fd_ = -1;
  std::string error_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> finished_;
};

struct JobInfo {
  int id;
  std::string title;
  ipp_jstate_t state;
};

std::vector<JobInfo> JobsOf(const std::string& queue) {
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
  std::vector<JobInfo> result;
  for (int i = 0; i < count; ++i) {
    result.push_back({jobs[i].id, jobs[i].title ? jobs[i].title : "", jobs[i].state});
  }
  cupsFreeJobs(count, jobs);
  return result;
}

int LastJobId(const std::string& queue) {
  int last = 0;
  for (const JobInfo& job : JobsOf(queue)) last = std::max(last, job.id);
  return last;
}

// Jobs of `queue` newer than `after` titled `title`, once all of them have
// ended or the time is up.
std::vector<JobInfo> EndedJobs(const std::string& queue, int after, const std::string& title,
                               seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::vector<JobInfo> found;
  for (;;) {
    found.clear();
    bool all_ended = true;
    for (const JobInfo& job : JobsOf(queue)) {
      if (job.id <= after || job.title != title) continue;
      found.push_back(job);
      all_ended = all_ended && job.state >= IPP_JSTATE_CANCELED;
    }
    if ((all_ended && !found.empty()) || Clock::now() > deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

class CupsSpoolerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* server = std::getenv("CUPS_SERVER");
    const char* queue = std::getenv("BANSLIP_CUPS_QUEUE");
    const char* port = std::getenv("BANSLIP_CUPS_PORT");
    if (server == nullptr || queue == nullptr || port == nullptr) {
      GTEST_SKIP() << "no test CUPS daemon: run tests/printer/cups/start-cupsd.sh and export "
                      "the CUPS_SERVER, BANSLIP_CUPS_QUEUE and BANSLIP_CUPS_PORT it prints";
    }
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue, nullptr);
    if (dest == nullptr) {
      GTEST_SKIP() << "test CUPS daemon not reachable at " << server << " (or it has no queue "
                   << queue << "): " << cupsLastErrorString();
    }
    cupsFreeDests(1, dest);
    queue_ = queue;
    port_ = std::atoi(port);
  }

  std::string queue_;
  int port_ = 0;
};

TEST_F(CupsSpoolerTest, RunArrivesByteForByteAsOneJobTavlo) {
  Listener printer(port_);
  ASSERT_EQ(printer.error(), "") << "cannot listen on port " << port_;
  const int before = LastJobId(queue_);

  CupsSpooler spooler;
  MPrinter channel(spooler);
  ASSERT_EQ(channel.OpenPrinter(queue_), 1);
  std::string expected = "\r";
  for (int slip = 0; slip < 2; ++slip) {
    channel.LineSpacing(48);
    channel.PageLength(32);
    channel.FontType(18);
    expected += "\x1B\x30\x1B\x43\x20\x12";
    for (int line = 1; line <= 25; ++line) {
      channel.PrintLine("Ação nº " + std::to_string(line), true, false);
      expected += "ACAO No " + std::to_string(line) + "\r\n";
    }
    // An empty write in the middle must not end the job early.
    channel.PrintLine("", false, false);
    channel.PrintLine("Ação", false, true);
    expected += "A\xE7\xE3o";
    channel.NewPage();
    expected += "\x0C";
    // As before each mark: what libcups holds goes to the server mid-job.
    EXPECT_TRUE(channel.JobIntact());
  }
  channel.ClosePrinter();

  const std::vector<std::string> received = printer.WaitFor(1, seconds(60));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], expected);
  const std::vector<JobInfo> jobs = EndedJobs(queue_, before, "Tavlo", seconds(30));
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED);

  // Every byte value passes unchanged, over many writes.
  std::string binary;
  for (int round = 0; round < 300; ++round) {
    for (int b = 0; b < 256; ++b) binary += static_cast<char>(b);
  }
  PrinterHandle handle = 0;
  ASSERT_EQ(spooler.OpenPrinter(queue_, &handle), 1);
  ASSERT_GT(spooler.StartDocPrinter(handle, "Tavlo"), 0);
  for (size_t at = 0; at < binary.size(); at += 1000) {
    int32_t written = 0;
    const std::string_view piece = std::string_view(binary).substr(at, 1000);
    EXPECT_EQ(spooler.WritePrinter(handle, piece, &written), 1);
    EXPECT_EQ(written, static_cast<int32_t>(piece.size()));
  }
  EXPECT_EQ(spooler.EndDocPrinter(handle), 1);
  EXPECT_EQ(spooler.FlushJob(handle), 0) << "the document is ended";
  EXPECT_EQ(spooler.ClosePrinter(handle), 1);
  const std::vector<std::string> both = printer.WaitFor(2, seconds(60));
  ASSERT_EQ(both.size(), 2u);
  EXPECT_TRUE(both[1] == binary) << "binary job changed on the way (" << both[1].size()
                                 << " bytes arrived)";
}

TEST_F(CupsSpoolerTest, UnknownOrImpossibleQueueAnswersZero) {
  CupsSpooler spooler;
  for (const std::string name : {"NO_SUCH_QUEUE_7f3a", "", "EPSON LX-300", "a?b", "a#b"}) {
    SCOPED_TRACE(name);
    PrinterHandle handle = 5;
    EXPECT_EQ(spooler.OpenPrinter(name, &handle), 0);
    EXPECT_EQ(handle, 0);
  }
  MPrinter channel(spooler);
  EXPECT_EQ(channel.OpenPrinter("NO_SUCH_QUEUE_7f3a"), 0);
}

TEST_F(CupsSpoolerTest, JobClosedWithoutEndingIsCancelled) {
  // Its own title, so that the job of another test running at the same time is
  // never taken for it.
  const std::string title = "Abandonado";
  const int before = LastJobId(queue_);
  {
    CupsSpooler spooler;
    PrinterHandle closed = 0;
    ASSERT_EQ(spooler.OpenPrinter(queue_, &closed), 1);
    ASSERT_GT(spooler.StartDocPrinter(closed, title), 0);
    int32_t written = 0;
    EXPECT_EQ(spooler.WritePrinter(closed, "half a slip\r\n", &written), 1);
    EXPECT_EQ(spooler.ClosePrinter(closed), 1);

    // And one the program forgot to close: the spooler's end cancels it.
    PrinterHandle forgotten = 0;
    ASSERT_EQ(spooler.OpenPrinter(queue_, &forgotten), 1);
    ASSERT_GT(spooler.StartDocPrinter(forgotten, title), 0);
    EXPECT_EQ(spooler.WritePrinter(forgotten, "half a slip\r\n", &written), 1);
  }
  const std::vector<JobInfo> jobs = EndedJobs(queue_, before, title, seconds(30));
  ASSERT_EQ(jobs.size(), 2u);
  for (const JobInfo& job : jobs) EXPECT_EQ(job.state, IPP_JSTATE_CANCELED) << job.id;
}

}  // namespace
}  // namespace banslip
