// SIGTERM, SIGHUP and SIGINT sent to a running list-mode job, at random
// moments of a long list, through the spool folder and through a print
// server. The job must stop between two bills and still hand in its job: the
// bill being printed is finished and marked, or left unmarked; every marked
// bill's slip is in the job handed in, which ends with a whole slip; one log
// line names the signal and the count; the exit status is 5.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include "tests/reliability/print_server.h"
#include "tests/reliability/reliability.h"

namespace banslip::reliability {
namespace {

constexpr int kInterrompido = 5;

std::string Interrupted(int signal_number, size_t slips) {
  const char* name = signal_number == SIGTERM  ? "SIGTERM"
                     : signal_number == SIGHUP ? "SIGHUP"
                                               : "SIGINT";
  return "Ocorreu o erro 18 - Trabalho interrompido pelo sinal " + std::string(name) +
         " depois de " + std::to_string(slips) + " bloqueto(s) impresso(s)";
}

// What every interrupted run must leave; `jobs` are the bytes of the jobs it
// handed in. Answers how many bills it marked.
void ExpectStoppedInOrder(Installation& site, const Ended& run, int signal_number,
                          const std::vector<std::string>& jobs, size_t* bills_marked = nullptr) {
  const std::vector<std::string> marked = site.Marked();
  if (bills_marked != nullptr) *bills_marked = marked.size();
  EXPECT_EQ(run.status, kInterrompido) << run.output;
  EXPECT_EQ(MarkPromiseBroken(jobs, marked), "");
  EXPECT_EQ(marked, std::vector<std::string>(site.ids.begin(), site.ids.begin() + marked.size()))
      << "the marked bills are the first of the list";
  EXPECT_LT(marked.size(), site.ids.size()) << "the signal came after the last bill";
  // Nothing printed beyond the marks: the bill being printed was finished
  // and marked.
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(CompleteSlips(jobs[0]).size(), marked.size());

  const std::string report = Interrupted(signal_number, marked.size());
  EXPECT_NE(run.output.find(report), std::string::npos) << run.output;
  const LogFile log = ReadLog(site.log());
  EXPECT_TRUE(log.faults.empty()) << log.faults.front();
  EXPECT_EQ(log.lines.size(), 1u);
  if (!log.lines.empty()) {
    EXPECT_NE(log.lines[0].find(report), std::string::npos) << log.lines[0];
  }
}

TEST(SignalTest, SignalDuringTheJobHandsInEveryMarkedSlip) {
  const uint32_t seed = Seed();
  std::mt19937 random(seed);
  const int bills = Scaled(600, 40);
  const int points = Scaled(3, 1);
  std::printf("seed %u (BANSLIP_RELIABILITY_SEED), %d bills, %d points per signal\n", seed, bills,
              points);
  int sent = 0;
  size_t bills_checked = 0;
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    for (int point = 0; point < points; ++point) {
      // Anywhere from the first slip to near the end, and anywhere within a slip.
      size_t slips = std::uniform_int_distribution<size_t>(1, bills * 9 / 10)(random);
      const auto within =
          std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random));
      // On a busy machine this process may be put aside long enough for the
      // job to print its last bill before the signal is sent, or before its
      // point is even seen. Such a run is
      // an ordinary whole job, checked as one; the point is then tried again
      // earlier in the list.
      bool interrupted = false;
      for (int attempt = 0; attempt < 4 && !interrupted; ++attempt, slips = (slips + 1) / 2) {
        Installation site(bills);
        SCOPED_TRACE(Interrupted(signal_number, slips) + " + " + std::to_string(within.count()) +
                     " us, attempt " + std::to_string(attempt + 1));
        Child child(site.Job());
        // The job may also end while this process waits to see its point.
        if (site.WaitForSlips(child, slips)) {
          std::this_thread::sleep_for(within);
        } else {
          ASSERT_FALSE(child.Running()) << "no slip printed for a minute: " << child.Output();
        }
        if (child.Running()) {
          ::kill(child.pid(), signal_number);
          ++sent;
        }
        Ended run;
        run.status = child.WaitAtMost(60s);
        run.output = child.Output();
        bills_checked += site.ids.size();
        if (site.Marked().size() == site.ids.size() && run.status == 0) {
          EXPECT_EQ(MarkPromiseBroken(site.HandedInJobs(), site.Marked()), "");
          EXPECT_TRUE(ReadLog(site.log()).lines.empty()) << "a whole job logged a failure";
          continue;
        }
        interrupted = true;
        size_t marked = 0;
        ExpectStoppedInOrder(site, run, signal_number, site.HandedInJobs(), &marked);
        EXPECT_GE(marked, slips - 1) << "stopped later than at the next bill";
        EXPECT_TRUE(FilesStarting(site.printer(), ".").empty()) << "a hidden file left behind";
      }
      EXPECT_TRUE(interrupted) << "every attempt ended before its signal came";
      if (::testing::Test::HasFailure()) return;
    }
  }
  std::printf("%d signals sent at random points of %d-bill jobs; %zu bills checked\n", sent, bills,
              bills_checked);
}

// A signal at the very start, while the database is being opened: the job
// still opens the printer and ends in order, as a rule before its first slip
// (its job then holds only the opening's carriage return). The first
// identifier is not found, so a message is shown (the console does not wait)
// on the way.
TEST(SignalTest, SignalAtTheStartEndsTheJobInOrder) {
  Installation site(3);
  std::vector<std::string> list = {"NADA"};
  list.insert(list.end(), site.ids.begin(), site.ids.end());
  Child child(site.Job(list));
  // Once the program has blocked the three signals (SIGHUP 1, SIGINT 2,
  // SIGTERM 15), /proc shows them, and the signal cannot kill it any more.
  const std::string status_file = "/proc/" + std::to_string(child.pid()) + "/status";
  const auto deadline = Clock::now() + 10s;
  while (child.Running() && Clock::now() < deadline &&
         ReadFile(status_file).find("SigBlk:\t0000000000004003") == std::string::npos) {
    std::this_thread::sleep_for(50us);
  }
  ASSERT_TRUE(child.Running()) << child.Output();
  ::kill(child.pid(), SIGTERM);
  Ended run;
  run.status = child.WaitAtMost(60s);
  run.output = child.Output();
  if (run.status == 1) GTEST_SKIP() << "the job ended before the signal came: " << run.output;
  ExpectStoppedInOrder(site, run, SIGTERM, site.HandedInJobs());
}

// On the display, a message box holds the job until OK is pressed; a signal
// that comes meanwhile must not wait for an operator who is not there.
TEST(SignalTest, SignalWhileAMessageBoxWaitsEndsTheJob) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
  Installation site(3);
  Launch job = site.Job({site.ids[0], "NADA", site.ids[1]});
  job.environment["BANSLIP_UI"] = "window";
  job.environment["DISPLAY"] = display;
  Child child(job);
  ASSERT_TRUE(site.WaitForSlips(child, 1)) << child.Output();
  // The box for NADA is up by now, or comes up soon: either way it must give way.
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(child.Running()) << child.Output();
  ::kill(child.pid(), SIGHUP);
  Ended run;
  run.status = child.WaitAtMost(20s);
  run.output = child.Output();
  ASSERT_NE(run.status, -2) << "the box held the interrupted job";
  ExpectStoppedInOrder(site, run, SIGHUP, site.HandedInJobs());
  EXPECT_EQ(site.Marked(), std::vector<std::string>{site.ids[0]});
}

TEST(SignalTest, SignalDuringAJobThroughThePrintServerFinishesItsDocument) {
  Installation site(Scaled(300, 40));
  PrivatePrintServer server(site.folder.File("cupsd"), 9143);
  if (!server.why_not().empty()) GTEST_SKIP() << "no print server: " << server.why_not();
  WriteFile(site.settings(), Settings(PrivatePrintServer::kQueue));
  // WAL, so that watching the marks never holds the program up.
  site.host.sql().Execute("PRAGMA journal_mode = WAL");
  Launch job = site.Job();
  job.environment.erase("BANSLIP_SPOOL_DIR");
  job.environment["CUPS_SERVER"] = server.socket();
  const uint32_t seed = Seed();
  std::mt19937 random(seed);
  const size_t slips = std::uniform_int_distribution<size_t>(1, site.ids.size() / 2)(random);
  std::printf("seed %u (BANSLIP_RELIABILITY_SEED): SIGTERM after %zu marks of %zu\n", seed, slips,
              site.ids.size());

  Child child(job);
  const auto deadline = Clock::now() + 60s;
  while (child.Running() && Clock::now() < deadline && site.Marked().size() < slips) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(child.Running()) << child.Output();
  ::kill(child.pid(), SIGTERM);
  Ended run;
  run.status = child.WaitAtMost(60s);
  run.output = child.Output();

  // The server has the job's one document, complete: the job is no longer
  // waiting for bytes.
  cupsSetServer(server.socket().c_str());
  cups_job_t* jobs = nullptr;
  const int count =
      cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, PrivatePrintServer::kQueue, 0, CUPS_WHICHJOBS_ALL);
  ASSERT_EQ(count, 1) << cupsLastErrorString();
  const int id = jobs[0].id;
  const ipp_jstate_t state = jobs[0].state;
  cupsFreeJobs(count, jobs);
  // Nobody listens where the queue sends its jobs: the server keeps trying
  // to print it (or, having given up, aborts it), but it must be neither
  // still waiting for its document nor cancelled by the program.
  EXPECT_NE(state, IPP_JSTATE_HELD) << "the document was never finished";
  EXPECT_NE(state, IPP_JSTATE_CANCELED) << "the job was cancelled";
  char document[32];
  std::snprintf(document, sizeof document, "/d%05d-001", id);
  ExpectStoppedInOrder(site, run, SIGTERM, {ReadFile(server.spool() + document)});
  cupsSetServer(nullptr);
}

}  // namespace
}  // namespace banslip::reliability
