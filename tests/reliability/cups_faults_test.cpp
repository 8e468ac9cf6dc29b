// The print server failing the programs while a list-mode job streams in:
// an operator cancelling the queue's jobs, a job cancelled after its last
// mark, and a server that stops answering (SIGSTOP) in the middle of the job
// or before it starts. Every run goes through a print server and a printer of
// its own (print_server.h).
//
// What cannot be helped: a CUPS job reaches the printer only once it is
// complete, so the bills marked before a job was lost have no slip at the
// printer. The loss is reported (a log line naming the queue and the job,
// exit status 1) so that the operator prints them again; what is checked is
// that no bill is marked once the job is lost, and that no part of a lost job
// ever reaches the printer.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include "cups/cups_spooler.h"
#include "sqlite/sqlite_database.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_user_interface.h"
#include "tests/reliability/reliability.h"
#include "tests/support/job_bench.h"
#include "tests/support/print_server.h"

namespace banslip::reliability {
namespace {

TEST(CupsFaultTest, WholeJobReachesThePrinterAndEveryBillIsMarked) {
  CupsSite cups(Scaled(1000, 100));
  if (!cups.WhyNot().empty()) GTEST_SKIP() << cups.WhyNot();
  const auto start = Clock::now();
  const Ended run = RunToEnd(cups.Job());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "");
  const std::vector<std::string> marked = cups.site.Marked();
  EXPECT_EQ(marked, cups.site.ids);
  const std::vector<std::string> received = cups.printer.WaitFor(1, 60s);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(MarkPromiseBroken(received, marked), "");
  std::printf("through CUPS: %zu bills in %.2f s, %.3f ms per bill\n", marked.size(), seconds,
              seconds * 1000 / static_cast<double>(cups.site.ids.size()));
}

TEST(CupsFaultTest, QueueCancelledMidJobStopsTheMarksAndIsReported) {
  CupsSite cups(Scaled(3000, 300));
  if (!cups.WhyNot().empty()) GTEST_SKIP() << cups.WhyNot();
  Child child(cups.Job());
  cups.WaitForMarks(child, 3);
  ASSERT_TRUE(child.Running()) << "the job ended before it could be cancelled";
  ASSERT_EQ(cups.server.Command(std::string("cancel -a ") + PrivatePrintServer::kQueue), 0);
  const size_t marked_at_cancel = cups.site.Marked().size();
  Ended run;
  run.status = child.WaitAtMost(60s);
  run.output = child.Output();

  const int job = cups.ReportedJob(run);
  EXPECT_GT(job, 0) << "the report names the job";
  const LogFile log = ReadLog(cups.site.log());
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("cancelou o trabalho"), std::string::npos) << log.lines[0];
  const std::vector<std::string> marked = cups.site.Marked();
  cups.ExpectMarkedPrefix(marked);
  // The bill being marked while the cancel went in may still be marked; no
  // other.
  EXPECT_LE(marked.size(), marked_at_cancel + 1);
  EXPECT_EQ(cups.server.EndedJobState(job, 10s), IPP_JSTATE_CANCELED);
  EXPECT_TRUE(cups.ExpectNothingTorn(3s).empty());
  std::printf("cancelled: %zu of %zu bills marked before the cancel was seen\n", marked.size(),
              cups.site.ids.size());
}

TEST(CupsFaultTest, PrintServerStoppedMidJobEndsTheRunWithinTheBound) {
  CupsSite cups(Scaled(3000, 300));
  if (!cups.WhyNot().empty()) GTEST_SKIP() << cups.WhyNot();
  Child child(cups.Job("2"));
  cups.WaitForMarks(child, 3);
  ASSERT_TRUE(child.Running()) << "the job ended before the server could be stopped";
  cups.server.Pause();
  const auto stopped = Clock::now();
  const size_t marked_at_stop = cups.site.Marked().size();
  Ended run;
  run.status = child.WaitAtMost(60s);
  run.output = child.Output();
  const double seconds = std::chrono::duration<double>(Clock::now() - stopped).count();
  const size_t marked_at_end = cups.site.Marked().size();
  cups.server.Resume();

  // The wait that runs out at the bound, and the cancel's short allowance.
  EXPECT_LT(seconds, 2 + 1 + 3.0);
  const int job = cups.ReportedJob(run);
  const LogFile log = ReadLog(cups.site.log());
  ASSERT_FALSE(log.lines.empty());
  EXPECT_NE(log.lines[0].find("não respondeu em 2 s"), std::string::npos) << log.lines[0];
  const std::vector<std::string> marked = cups.site.Marked();
  EXPECT_EQ(marked.size(), marked_at_end) << "a mark after the run ended";
  cups.ExpectMarkedPrefix(marked);
  EXPECT_LE(marked.size(), marked_at_stop + 1);
  // Once the server wakes, the lost job is dropped, not printed.
  // Once the server wakes, the lost job is not printed: its document was cut
  // off, and the cancel handed over to a silent server is not carried out,
  // so it waits (held) until the server's own timeout drops it.
  const int state = job > 0 ? cups.server.EndedJobState(job, 3s) : 0;
  EXPECT_TRUE(state == IPP_JSTATE_HELD || state == IPP_JSTATE_CANCELED ||
              state == IPP_JSTATE_ABORTED)
      << state;
  EXPECT_TRUE(cups.ExpectNothingTorn(3s).empty());
  std::printf("server stopped: the run ended %.2f s later; %zu of %zu bills marked\n", seconds,
              marked.size(), cups.site.ids.size());
}

TEST(CupsFaultTest, PrintServerStoppedBeforeTheStartIsReportedWithinTheBound) {
  CupsSite cups(3);
  if (!cups.WhyNot().empty()) GTEST_SKIP() << cups.WhyNot();
  cups.server.Pause();
  const auto start = Clock::now();
  const Ended run = RunToEnd(cups.Job("2"), 60s);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  cups.server.Resume();

  EXPECT_LT(seconds, 2 + 3.0);
  cups.ReportedJob(run);
  const LogFile log = ReadLog(cups.site.log());
  ASSERT_FALSE(log.lines.empty());
  EXPECT_NE(log.lines[0].find("não respondeu em 2 s"), std::string::npos) << log.lines[0];
  EXPECT_TRUE(cups.site.Marked().empty());
  EXPECT_TRUE(cups.ExpectNothingTorn(3s).empty());
  std::printf("server stopped before the start: the run ended after %.2f s\n", seconds);
}

// A cancel that comes after the last bill was marked can only be seen once
// the job is ended: the driver runs in-process, on a spooler that lets the
// server cancel the job just before it ends.
class CancelledBeforeTheEnd : public CupsSpooler {
 public:
  explicit CancelledBeforeTheEnd(const std::string& server)
      : CupsSpooler(std::chrono::seconds(10)), server_(server) {}
  OpenedJob Open(const std::string& printer_name, const std::string& document_name) override {
    OpenedJob opened = CupsSpooler::Open(printer_name, document_name);
    if (opened.job != nullptr) {
      job = static_cast<int>(opened.job->Number());
      opened.job = std::make_unique<Job>(*this, std::move(opened.job));
    }
    return opened;
  }
  int job = 0;
  bool cancelled = false;

 private:
  // The job as CUPS made it, cancelled on the server just before its commit.
  class Job : public PrintJob {
   public:
    Job(CancelledBeforeTheEnd& spooler, std::unique_ptr<PrintJob> job)
        : spooler_(spooler), job_(std::move(job)) {}
    int64_t Number() const override { return job_->Number(); }

   protected:
    std::optional<Failure> Send(std::string_view bytes) override { return job_->Write(bytes); }
    std::optional<Failure> PassOn() override { return job_->Flush(); }
    std::optional<Failure> Complete() override {
      http_t* http = httpConnect2(spooler_.server_.c_str(), 0, nullptr, AF_UNSPEC,
                                  HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
      spooler_.cancelled = http != nullptr && cupsCancelJob2(http, PrivatePrintServer::kQueue,
                                                             spooler_.job, 0) == IPP_STATUS_OK;
      if (http != nullptr) httpClose(http);
      return job_->Commit();
    }

   private:
    CancelledBeforeTheEnd& spooler_;
    std::unique_ptr<PrintJob> job_;
  };

  std::string server_;
};

TEST(CupsFaultTest, JobCancelledAfterItsLastMarkIsReportedAtTheEnd) {
  CupsSite cups(3);
  if (!cups.WhyNot().empty()) GTEST_SKIP() << cups.WhyNot();
  // The spooler's connections go to this test's server.
  cupsSetServer(cups.server.socket().c_str());
  SqliteEngine engine{200};
  FakeUserInterface ui;
  FakeClock clock;
  JobBench bench{cups.site.folder.path(), ui, clock};
  CancelledBeforeTheEnd spooler(cups.server.socket());
  EXPECT_EQ(bench
                .Run(engine, spooler,
                     ListCommand(cups.site.host.path(), cups.site.settings(),
                                 {"B0001", "B0002", "B0003"}),
                     Installation::kSenha)
                .end,
            JobEnd::kCompleted);
  cupsSetServer(nullptr);

  ASSERT_TRUE(spooler.cancelled);
  // Every bill was marked before the cancel: the marks stay, and the run
  // reports the loss so that the operator prints them again.
  EXPECT_EQ(cups.site.Marked(), cups.site.ids);
  ASSERT_EQ(ui.errors.size(), 1u);
  const std::string& report = ui.errors[0];
  EXPECT_EQ(report.rfind(kSendFailure, 0), 0u) << report;
  EXPECT_NE(report.find("trabalho " + std::to_string(spooler.job)), std::string::npos) << report;
  EXPECT_NE(report.find(std::string("fila '") + PrivatePrintServer::kQueue + "'"),
            std::string::npos)
      << report;
  EXPECT_EQ(cups.server.EndedJobState(spooler.job, 10s), IPP_JSTATE_CANCELED);
  EXPECT_TRUE(cups.ExpectNothingTorn(3s).empty());
}

}  // namespace
}  // namespace banslip::reliability
