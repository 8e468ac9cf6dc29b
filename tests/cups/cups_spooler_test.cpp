// Runs against the private CUPS daemon of tests/cups/start-cupsd.sh:
// its raw queue sends each job to a TCP port on this machine where the test
// listens, so that the bytes that reach the "printer" can be compared.
// Skipped when that daemon is not running or its variables are not set.
#include "cups/cups_spooler.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "printer/m_printer.h"
#include "tests/fakes/fake_interruption_watch.h"
#include "tests/support/print_server.h"
#include "tests/support/printer_listener.h"
#include "tests/support/temp_folder.h"

namespace banslip {
namespace {

using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// Given to every CupsSpooler made here; 30 seconds convert to 30000 ms without loss.
constexpr std::chrono::milliseconds kWaitLimit = std::chrono::seconds(30);

// Holds copies of what the tests compare, so that the array libcups allocates can be freed before
// the result is used.
struct JobInfo {
  int id;
  std::string title;
  ipp_jstate_t state;
};

// Asks for the jobs of every user (the 0) and in every state, so finished and cancelled ones are
// listed too. When the query fails libcups answers -1: the loop is passed over and the list comes
// back empty.
std::vector<JobInfo> JobsOf(const std::string& queue) {
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
  std::vector<JobInfo> result;
  for (int i = 0; i < count; ++i) {
    // A job may come without a title, and a std::string must not be built from a null pointer.
    result.push_back({jobs[i].id, jobs[i].title ? jobs[i].title : "", jobs[i].state});
  }
  cupsFreeJobs(count, jobs);
  return result;
}

// 0 for a queue without jobs, which is below every real job number. Taken before a test opens its
// own job, it lets EndedJobs tell new jobs from those of earlier runs.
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
    // Built anew on each round, so that states are fresh and no job is listed twice.
    found.clear();
    bool all_ended = true;
    for (const JobInfo& job : JobsOf(queue)) {
      // With `after` 7, job 7 is passed over and job 8 is kept if its title matches.
      if (job.id <= after || job.title != title) continue;
      found.push_back(job);
      // Relies on the order of the IPP states: cancelled (7), aborted (8) and completed (9) come
      // after pending, held, processing and stopped (3 to 6).
      all_ended = all_ended && job.state >= IPP_JSTATE_CANCELED;
    }
    // An empty list does not count as ended, since the job may not be listed yet. Past the
    // deadline the list is returned as it stands, perhaps empty or with jobs still running, so
    // callers check both count and state.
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
      GTEST_SKIP() << "no test CUPS daemon: run tests/cups/start-cupsd.sh and export "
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

// Builds the expected bytes beside each call, then compares them with what reached the port, first
// for a job through MPrinter and then for one written directly through the spooler.
TEST_F(CupsSpoolerTest, RunArrivesByteForByteAsOneJobTavlo) {
  testing::PrinterListener printer(port_);
  ASSERT_EQ(printer.error(), "") << "cannot listen on port " << port_;
  const int before = LastJobId(queue_);

  CupsSpooler spooler(kWaitLimit);
  MPrinter channel(spooler);
  ASSERT_EQ(channel.OpenPrinter(queue_), 1);
  // One carriage return opens the whole job; it is not repeated before the second slip.
  std::string expected = "\r";
  for (int slip = 0; slip < 2; ++slip) {
    channel.LineSpacing(48);
    channel.PageLength(32);
    channel.FontType(18);
    // The numbers of the three calls show up as bytes: 48 is 0x30, after an ESC; 32 is 0x20, after
    // ESC "C"; 18 is 0x12, sent alone.
    expected += "\x1B\x30\x1B\x43\x20\x12";
    for (int line = 1; line <= 25; ++line) {
      channel.PrintLine("Ação nº " + std::to_string(line), true, false);
      // Capitals without accents, "º" as "o", ended by CR LF.
      expected += "ACAO No " + std::to_string(line) + "\r\n";
    }
    // An empty write in the middle must not end the job early.
    channel.PrintLine("", false, false);
    channel.PrintLine("Ação", false, true);
    // With these flags the accents stay, as one byte each (E7, E3), and no line end follows.
    expected += "A\xE7\xE3o";
    channel.NewPage();
    expected += "\x0C";
    // As before each mark: what libcups holds goes to the server mid-job.
    EXPECT_FALSE(channel.Flush().has_value());
  }
  channel.ClosePrinter();

  const std::vector<std::string> received = printer.WaitFor(1, seconds(60));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], expected);
  // Two slips and two flushes must still make a single job, hence the count of one.
  const std::vector<JobInfo> jobs = EndedJobs(queue_, before, "Tavlo", seconds(30));
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED);

  // Every byte value passes unchanged, over many writes.
  std::string binary;
  // 300 rounds of 256 values make 76800 bytes.
  for (int round = 0; round < 300; ++round) {
    for (int b = 0; b < 256; ++b) binary += static_cast<char>(b);
  }
  OpenedJob opened = spooler.Open(queue_, "Tavlo");
  ASSERT_NE(opened.job, nullptr) << opened.failure.description;
  PrintJob& job = *opened.job;
  EXPECT_GT(job.Number(), 0);
  // 77 writes, the last of 800 bytes as substr stops at the end. Since 1000 is no multiple of 256,
  // the writes begin at differing byte values.
  for (size_t at = 0; at < binary.size(); at += 1000) {
    EXPECT_FALSE(job.Write(std::string_view(binary).substr(at, 1000)).has_value());
  }
  EXPECT_FALSE(job.Commit().has_value());
  EXPECT_TRUE(job.Flush().has_value()) << "the document is ended";
  opened.job.reset();
  // The listener's list still holds the first job, so the binary one is the second entry.
  const std::vector<std::string> both = printer.WaitFor(2, seconds(60));
  ASSERT_EQ(both.size(), 2u);
  // Compared inside EXPECT_TRUE so that a mismatch reports a size instead of dumping 76800 raw
  // bytes.
  EXPECT_TRUE(both[1] == binary) << "binary job changed on the way (" << both[1].size()
                                 << " bytes arrived)";
}

// Open answers with a null job and a filled-in failure, and MPrinter turns that into 0, where a
// successful opening gives 1.
TEST_F(CupsSpoolerTest, UnknownOrImpossibleQueueOpensNoJob) {
  CupsSpooler spooler(kWaitLimit);
  for (const std::string name : {"NO_SUCH_QUEUE_7f3a", "", "EPSON LX-300", "a?b", "a#b"}) {
    SCOPED_TRACE(name);
    const OpenedJob opened = spooler.Open(name, "Tavlo");
    EXPECT_EQ(opened.job, nullptr);
    EXPECT_EQ(opened.failure.number, err::kDeviceIoError);
  }
  const std::string why = spooler.Open("NO_SUCH_QUEUE_7f3a", "Tavlo").failure.description;
  EXPECT_NE(why.find("não existe"), std::string::npos) << why;
  EXPECT_NE(why.find("fila 'NO_SUCH_QUEUE_7f3a'"), std::string::npos) << why;
  MPrinter channel(spooler);
  EXPECT_EQ(channel.OpenPrinter("NO_SUCH_QUEUE_7f3a"), 0);
}

// Covers both places an unfinished job's bytes can be when it is released: already flushed to the
// server, or still held on this side. Either way the job must end as cancelled, not completed.
TEST_F(CupsSpoolerTest, JobClosedWithoutEndingIsCancelled) {
  // Its own title, so that the job of another test running at the same time is
  // never taken for it.
  const std::string title = "Abandonado";
  const int before = LastJobId(queue_);
  {
    CupsSpooler spooler(kWaitLimit);
    OpenedJob flushed = spooler.Open(queue_, title);
    ASSERT_NE(flushed.job, nullptr) << flushed.failure.description;
    EXPECT_FALSE(flushed.job->Write("half a slip\r\n").has_value());
    EXPECT_FALSE(flushed.job->Flush().has_value());

    // And one still streaming, with its bytes in libcups' buffer.
    OpenedJob streaming = spooler.Open(queue_, title);
    ASSERT_NE(streaming.job, nullptr) << streaming.failure.description;
    EXPECT_FALSE(streaming.job->Write("half a slip\r\n").has_value());
  }  // both released without a commit
  // Waits because the state is read from the server, which may take a moment to settle it.
  const std::vector<JobInfo> jobs = EndedJobs(queue_, before, title, seconds(30));
  ASSERT_EQ(jobs.size(), 2u);
  for (const JobInfo& job : jobs) EXPECT_EQ(job.state, IPP_JSTATE_CANCELED) << job.id;
}

// The cancellation goes round the PrintJob, straight to the server, so the object can learn of it
// only by asking.
TEST_F(CupsSpoolerTest, JobCancelledOnTheServerNoLongerStands) {
  CupsSpooler spooler(kWaitLimit);
  const int before = LastJobId(queue_);
  OpenedJob opened = spooler.Open(queue_, "Cancelado");
  ASSERT_NE(opened.job, nullptr) << opened.failure.description;
  PrintJob& print_job = *opened.job;
  const int64_t job = print_job.Number();
  ASSERT_GT(job, before);
  EXPECT_FALSE(print_job.Write("a slip\r\n\f").has_value());
  EXPECT_FALSE(print_job.Flush().has_value());
  // Shows that the job was sound until the cancellation, so the failure below can come only from
  // that.
  EXPECT_FALSE(print_job.failure().has_value());

  // The last argument, 0, cancels without purging, so the server still knows the job and its
  // state.
  ASSERT_EQ(cupsCancelJob2(CUPS_HTTP_DEFAULT, queue_.c_str(), static_cast<int>(job), 0),
            IPP_STATUS_OK)
      << cupsLastErrorString();
  // Nothing was written since the last flush, yet this one must still notice the lost job.
  const std::optional<Failure> failure = print_job.Flush();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->number, err::kDeviceIoError);
  const std::string& why = failure->description;
  EXPECT_NE(why.find("cancelou o trabalho"), std::string::npos) << why;
  EXPECT_NE(why.find("fila '" + queue_ + "'"), std::string::npos) << why;
  EXPECT_NE(why.find("trabalho " + std::to_string(job)), std::string::npos) << why;
  // Broken for good: every later step answers that first cause.
  for (const std::optional<Failure>& later :
       {print_job.Write("more"), print_job.Flush(), print_job.Commit()}) {
    // The braces run Write, Flush and Commit in that order, before the first check.
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->description, why);
  }
}

// ---- what became of an earlier job -------------------------------------

// A print server of the test's own (it is stopped and killed), whose queue
// sends to a printer that takes every job, or to nobody (the job then stays
// at the server, being printed).
class FateTest : public ::testing::Test {
 public:
  using Server = testing::PrivatePrintServer;

  void SetUp() override {
    if (!printer_.error().empty()) GTEST_SKIP() << "cannot listen: " << printer_.error();
    if (!server_.why_not().empty()) GTEST_SKIP() << "no print server: " << server_.why_not();
    cupsSetServer(server_.socket().c_str());
  }
  void TearDown() override { cupsSetServer(nullptr); }

  // A connection of the test's own, as another program has it.
  http_t* Connect() const {
    return httpConnect2(server_.socket().c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                        5000, nullptr);
  }

  // A job on `queue` whose writer sent a slip and then went away, as a
  // killed program does: the server sees its connection close. `ended`: the
  // end of the document went out first.
  int WriterGone(const char* queue, bool ended) const {
    http_t* http = Connect();
    if (http == nullptr) return 0;
    const int id = cupsCreateJob(http, queue, "Tavlo", 0, nullptr);
    cupsStartDocument(http, queue, id, "Tavlo", CUPS_FORMAT_RAW, 1);
    const std::string slip = "a slip\r\n\f";
    cupsWriteRequestData(http, slip.data(), slip.size());
    if (ended) httpWrite2(http, "", 0);
    httpFlushWrite(http);
    httpClose(http);
    return id;
  }

  // A second queue, whose printer nobody listens to.
  const char* OtherQueue() const {
    server_.Command("lpadmin -p OUTRA_FILA -E -v socket://127.0.0.1:9 -m raw");
    return "OUTRA_FILA";
  }

  // The state of job `id` now, as the server tells it; 0 when it cannot.
  int State(int id) const {
    http_t* http = Connect();
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    int state = 0;
    for (int i = 0; i < count; ++i) {
      if (jobs[i].id == id) state = jobs[i].state;
    }
    cupsFreeJobs(count, jobs);
    httpClose(http);
    return state;
  }

  // A job handed in whole through the spooler; its number.
  int64_t Printed(CupsSpooler& spooler) const {
    OpenedJob opened = spooler.Open(Server::kQueue, "Tavlo");
    if (opened.job == nullptr) return 0;
    opened.job->Write("a slip\r\n\f");
    return opened.job->Commit() ? 0 : opened.job->Number();
  }

  // The server runs its backend as another user, who must reach the folder.
  static std::string ServerFolder(const testing::TempFolder& folder) {
    ::chmod(folder.path().c_str(), 0755);
    return folder.File("cupsd");
  }

  testing::TempFolder folder_;
  testing::PrinterListener printer_;
  Server server_{ServerFolder(folder_), printer_.port()};
};

TEST_F(FateTest, TellsWhatTheServerDidWithTheJob) {
  const std::regex brazilian_time("[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}");
  struct Case {
    const char* name;
    // Makes the job on the server; its number.
    std::function<int64_t(FateTest&, CupsSpooler&)> make;
    JobFate fate;
    const char* said;                    // part of what is said
    const char* queue = Server::kQueue;  // the queue asked about
  };
  const Case cases[] = {
      {"completed",
       [](FateTest& t, CupsSpooler& spooler) {
         const int64_t job = t.Printed(spooler);
         t.printer_.WaitFor(1, seconds(30));
         t.server_.EndedJobState(static_cast<int>(job), seconds(10));
         return job;
       },
       JobFate::kPrinted, "concluído pelo servidor de impressão em "},
      {"cancelled while it streamed in",
       [](FateTest& t, CupsSpooler&) {
         http_t* http = t.Connect();
         const int id = cupsCreateJob(http, Server::kQueue, "Tavlo", 0, nullptr);
         cupsCancelJob2(http, Server::kQueue, id, 0);
         httpClose(http);
         return static_cast<int64_t>(id);
       },
       JobFate::kNotPrinted, "cancelado antes de ser impresso"},
      {"cancelled while it was being printed",
       [](FateTest& t, CupsSpooler&) {
         // Nobody listens where this queue sends: the job stays being printed.
         const int id = t.WriterGone(t.OtherQueue(), true);
         for (int tries = 0; tries < 100 && t.State(id) != IPP_JSTATE_PROCESSING; ++tries) {
           std::this_thread::sleep_for(std::chrono::milliseconds(50));
         }
         t.server_.Command("cancel " + std::to_string(id));
         t.server_.EndedJobState(id, seconds(10));
         return static_cast<int64_t>(id);
       },
       JobFate::kUnknown, "cancelado depois de começar a ser impresso em ", "OUTRA_FILA"},
      {"its writer gone mid-document",
       [](FateTest& t, CupsSpooler&) {
         return static_cast<int64_t>(t.WriterGone(Server::kQueue, false));
       },
       JobFate::kNotPrinted, "nunca chegou inteiro"},
      {"its writer gone after the end of the document",
       [](FateTest& t, CupsSpooler&) {
         return static_cast<int64_t>(t.WriterGone(Server::kQueue, true));
       },
       JobFate::kHeldWhole, "tem o trabalho inteiro"},
      {"no such job", [](FateTest&, CupsSpooler&) { return int64_t{999999}; }, JobFate::kUnknown,
       "não tem registro dele"},
      {"another queue's job",
       [](FateTest& t, CupsSpooler&) {
         return static_cast<int64_t>(t.WriterGone(t.OtherQueue(), true));
       },
       JobFate::kUnknown, "da fila 'OUTRA_FILA'"},
  };
  CupsSpooler spooler(kWaitLimit);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t job = c.make(*this, spooler);
    ASSERT_GT(job, 0) << cupsLastErrorString();
    const JobFateAnswer answer = spooler.Fate(c.queue, ServerJob{job, ""});
    std::printf("%s: trabalho %lld: %s\n", c.name, static_cast<long long>(job),
                answer.said.c_str());
    EXPECT_EQ(answer.fate, c.fate) << answer.said;
    EXPECT_NE(answer.said.find(c.said), std::string::npos) << answer.said;
    if (c.fate == JobFate::kPrinted) {
      EXPECT_TRUE(std::regex_search(answer.said, brazilian_time)) << answer.said;
    }
  }
  // The queue named as the programs' settings may name it.
  const int64_t job = WriterGone(Server::kQueue, true);
  EXPECT_EQ(spooler.Fate(std::string(Server::kQueue) + "/rascunho", ServerJob{job, ""}).fate,
            JobFate::kHeldWhole);
  for (const int64_t impossible : {int64_t{0}, int64_t{-1}, int64_t{1} << 40}) {
    EXPECT_EQ(spooler.Fate(Server::kQueue, ServerJob{impossible, ""}).fate, JobFate::kUnknown)
        << impossible;
  }
}

// A job is known by its number and its stamp: a server that lost its records
// gives the number to a later job, which is not the one asked about.
TEST_F(FateTest, AJobIsKnownByItsStampToo) {
  CupsSpooler spooler(kWaitLimit);
  OpenedJob opened = spooler.Open(Server::kQueue, "Tavlo");
  ASSERT_NE(opened.job, nullptr);
  ASSERT_FALSE(opened.job->failure()) << opened.job->failure()->description;
  const std::string stamp = opened.job->Stamp();
  EXPECT_EQ(stamp.size(), 32u) << stamp;
  EXPECT_EQ(stamp.find_first_not_of("0123456789abcdef"), std::string::npos) << stamp;
  ASSERT_FALSE(opened.job->Write("a slip\r\n\f"));
  ASSERT_FALSE(opened.job->Commit());
  const int64_t number = opened.job->Number();
  printer_.WaitFor(1, seconds(30));
  server_.EndedJobState(static_cast<int>(number), seconds(10));
  EXPECT_EQ(spooler.Fate(Server::kQueue, ServerJob{number, stamp}).fate, JobFate::kPrinted);
  const JobFateAnswer other =
      spooler.Fate(Server::kQueue, ServerJob{number, "00000000000000000000000000000000"});
  EXPECT_EQ(other.fate, JobFate::kUnknown);
  EXPECT_NE(other.said.find("deu esse número a outro trabalho"), std::string::npos) << other.said;
}

// A server that does not answer holds the question no longer than the wait
// limit, or than the grace after a stop signal; one that is gone is told at
// once.
TEST_F(FateTest, ServerThatDoesNotAnswerIsUnknownWithinTheBound) {
  const int64_t job = WriterGone(Server::kQueue, true);
  ASSERT_GT(job, 0);
  server_.Pause();
  {
    CupsSpooler spooler(std::chrono::milliseconds(300));
    const auto start = Clock::now();
    const JobFateAnswer answer = spooler.Fate(Server::kQueue, ServerJob{job, ""});
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(answer.fate, JobFate::kUnknown);
    EXPECT_NE(answer.said.find("não respondeu em 300 ms"), std::string::npos) << answer.said;
    EXPECT_LT(waited, 0.3 + 0.5);
  }
  {
    FakeInterruptionWatch watch;
    watch.signal_after_asked = 3;
    watch.pending_signal = SIGTERM;
    CupsSpooler spooler(kWaitLimit, &watch);
    const JobFateAnswer answer = spooler.Fate(Server::kQueue, ServerJob{job, ""});
    ASSERT_TRUE(watch.seen);
    const double after_signal =
        std::chrono::duration<double>(Clock::now() - watch.first_seen).count();
    EXPECT_EQ(answer.fate, JobFate::kUnknown);
    EXPECT_NE(answer.said.find("interrompida por um sinal de parada"), std::string::npos)
        << answer.said;
    EXPECT_LT(after_signal, 0.25 + 0.2);
  }
  server_.Resume();
  server_.Stop();
  CupsSpooler spooler(kWaitLimit);
  const auto start = Clock::now();
  const JobFateAnswer answer = spooler.Fate(Server::kQueue, ServerJob{job, ""});
  EXPECT_EQ(answer.fate, JobFate::kUnknown);
  EXPECT_NE(answer.said.find("não foi possível conectar"), std::string::npos) << answer.said;
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0);
}

}  // namespace
}  // namespace banslip
