// The journal of a job printed through CUPS: a print server throws away a
// job it did not receive whole, so each slip is also kept in a local copy
// (app/Copias) until the server holds the job. Killed (SIGKILL) at random
// points of a job, cancelled by an operator, or stalled by a server that
// stops answering: every marked bill's whole slip is in the job printed or
// in the journal; the next run on the printer reports the journal, and the
// command it gives prints it on the queue byte for byte as the lost job
// would have printed, after which nothing more is reported. A folder that
// cannot be written stops the job before anything is printed or marked.
// Every run goes through a print server and a printer of its own
// (print_server.h).
#include <gtest/gtest.h>

#include "tests/reliability/reliability.h"
#include "tests/support/print_server.h"

namespace banslip::reliability {
namespace {

class JournalSite : public CupsSite {
 public:
  explicit JournalSite(int bills) : CupsSite(bills) {}

  std::string journals() const { return site.app() + "/Copias"; }
  std::vector<std::string> Journals() const {
    return FilesStarting(journals(), std::string(".") + PrivatePrintServer::kQueue + "-");
  }

  // A run on the printer that prints nothing: its list names no bill.
  Launch Nothing() const {
    Launch next = Job();
    next.arguments = {ListCommand(site.host.path(), site.settings(), {"NADA"})};
    return next;
  }

  // Runs `command` as an operator of this print server types it.
  Ended Operator(const std::string& command) const {
    return TypeHandIn(command, site.app(), {{"CUPS_SERVER", server.socket()}});
  }

  // The bytes a whole job of the first `count` bills prints: the same bills
  // printed, in another installation of the same office, into a spool folder.
  static std::string SpoolFolderJob(size_t count) {
    Installation other(static_cast<int>(count));
    const Ended run = RunToEnd(other.Job());
    EXPECT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> jobs = other.HandedInJobs();
    return jobs.size() == 1 ? jobs[0] : "";
  }

  // What was lost is kept: the journal left behind holds whole slips only
  // (and perhaps half of the next one), those of every marked bill with at
  // most one more; the next run reports it truly, each time; its command
  // prints it on the queue as the lost job would have printed; afterwards no
  // run reports anything. `printed`: the jobs the printer got before.
  void ExpectJournalKeptAndPrintable(const std::vector<std::string>& printed) {
    const std::vector<std::string> marked = site.Marked();
    const std::vector<std::string> left = Journals();
    ASSERT_EQ(left.size(), 1u) << "one journal left behind";
    const std::string bytes = ReadFile(left[0]);
    const std::string whole = UpToTheLastFormFeed(bytes);
    const size_t slips = CompleteSlips(whole).size();
    std::vector<std::string> jobs = printed;
    jobs.push_back(whole);
    EXPECT_EQ(MarkPromiseBroken(jobs, marked), "");
    EXPECT_TRUE(slips == marked.size() || slips == marked.size() + 1)
        << marked.size() << " marked, " << slips << " whole slips in the journal";
    struct stat info;
    ASSERT_EQ(::stat(left[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0660u) << "the group's members may hand it in";

    const std::string told = LeftoverTold(left[0], bytes);
    std::string shown;
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE("next run " + std::to_string(run));
      const size_t logged = ReadLog(site.log()).lines.size();
      const Ended next = RunToEnd(Nothing());
      shown = next.output;
      EXPECT_EQ(next.status, 1) << next.output;
      EXPECT_NE(next.output.find("Ocorreu o erro 57 - Erro de E/S do dispositivo: 1 trabalho(s) "
                                 "de impressão pendente(s)"),
                std::string::npos)
          << next.output;
      EXPECT_NE(next.output.find(told), std::string::npos) << told << "\n" << next.output;
      const LogFile log = ReadLog(site.log());
      ASSERT_EQ(log.lines.size(), logged + 1);
      EXPECT_NE(log.lines.back().find(told), std::string::npos) << log.lines.back();
      EXPECT_EQ(ReadFile(left[0]), bytes) << "the journal is left as it was";
      EXPECT_EQ(shown.find("apague"), std::string::npos) << shown;
    }
    EXPECT_EQ(site.Marked(), marked);

    // The operator runs the command the box shows, to the end of its line.
    const size_t logged_before_print = ReadLog(site.log()).lines.size();
    const std::string command = HandInCommand(shown);
    ASSERT_NE(command.find("banslip_handin "), std::string::npos) << shown;
    const Ended handed_in = Operator(command);
    ASSERT_EQ(handed_in.status, 0) << handed_in.output;
    EXPECT_TRUE(handed_in.output.starts_with("Entregue")) << handed_in.output;
    // The runs that printed nothing sent their empty jobs too, which the
    // server may still be passing on.
    EXPECT_TRUE(Received(whole)) << "printed byte for byte as the journal holds it";
    EXPECT_EQ(whole, SpoolFolderJob(slips)) << "as the lost job would have printed";
    EXPECT_TRUE(Journals().empty()) << "moved aside once printed";
    const Ended again = Operator(command);
    EXPECT_EQ(again.status, 3) << "nothing left to hand in: " << again.output;
    EXPECT_TRUE(Journals().empty());

    const Ended after = RunToEnd(Nothing());
    EXPECT_EQ(after.output.find("cópia local"), std::string::npos) << after.output;
    // The hand-in's own line, and nothing more from the run after it.
    EXPECT_EQ(ReadLog(site.log()).lines.size(), logged_before_print + 1);
  }

  // The server completed the killed run's job after all, as it now and then
  // does: the next run asks it, removes the journal and says so; the slips
  // of every marked bill printed, once; no run reports anything after.
  // False, having checked nothing, when the next run finds the journal
  // still pending.
  bool ExpectJournalGoneOncePrinted() {
    const std::vector<std::string> marked = site.Marked();
    const std::vector<std::string> left = Journals();
    const Ended next = RunToEnd(Nothing());
    if (next.output.find("removida, o servidor de impressão já tem o trabalho") ==
        std::string::npos) {
      return false;
    }
    std::printf("the server completed the killed run's job; the next run removed its journal\n");
    for (const std::string& journal : left) {
      EXPECT_NE(next.output.find(journal), std::string::npos) << next.output;
    }
    EXPECT_TRUE(Journals().empty());
    EXPECT_EQ(MarkPromiseBroken(printer.WaitFor(1, 30s), marked), "");
    const Ended after = RunToEnd(Nothing());
    EXPECT_EQ(after.output.find("cópia local"), std::string::npos) << after.output;
    return true;
  }

  // Whether the printer got a job of exactly `bytes` within 30 s.
  bool Received(const std::string& bytes) {
    const auto deadline = Clock::now() + 30s;
    for (size_t count = 1; Clock::now() < deadline; ++count) {
      const std::vector<std::string> received = printer.WaitFor(count, 30s);
      if (std::find(received.begin(), received.end(), bytes) != received.end()) return true;
      count = received.size();
    }
    return false;
  }
};

// SIGKILL at random points of a job, spread over the list; each time in an
// installation and print server of its own.
TEST(CupsJournalTest, KilledJobLeavesAJournalThatPrintsWhatWasLost) {
  const uint32_t seed = Seed();
  std::mt19937 random(seed);
  const int bills = Scaled(600, 100);
  const int points = Scaled(3, 2);
  std::printf("seed %u (BANSLIP_RELIABILITY_SEED), %d bills, %d kills\n", seed, bills, points);
  std::uniform_real_distribution<double> within(0.0, 1.0);
  for (int point = 0; point < points; ++point) {
    JournalSite cups(bills);
    if (!cups.WhyNot().empty()) GTEST_SKIP() << cups.WhyNot();
    const size_t after = 1 + static_cast<size_t>((point + within(random)) / points * (bills * 0.8));
    const auto delay = std::chrono::microseconds(static_cast<int>(within(random) * 3000));
    SCOPED_TRACE("kill " + std::to_string(point) + " after " + std::to_string(after) +
                 " marks and " + std::to_string(delay.count()) + " us");
    {
      Child child(cups.Job());
      cups.WaitForMarks(child, after);
      std::this_thread::sleep_for(delay);
      ASSERT_TRUE(child.Running()) << "the job ended before it could be killed";
      child.Kill();
      ASSERT_EQ(child.Wait(), 128 + SIGKILL);
    }
    // The server does not complete the killed run's document as a rule; now
    // and then it hands the printer what it had, and then says so when the
    // next run asks. Either way the promise holds over what printed and the
    // journal together (whole slips, every marked bill's slip in one of
    // them), and nothing prints twice.
    const std::vector<std::string> printed = cups.printer.WaitFor(1, 2s);
    if (!printed.empty()) {
      std::printf("the server printed %zu bytes of the killed run's job\n", printed[0].size());
    }
    std::printf("killed after %zu marks\n", cups.site.Marked().size());
    const std::vector<std::string> journals = cups.Journals();
    const std::string kept = journals.size() == 1 ? ReadFile(journals[0]) : "";
    if (!cups.ExpectJournalGoneOncePrinted()) {
      // The run that asked reported it and left it as it was.
      ASSERT_EQ(cups.Journals(), journals);
      EXPECT_EQ(ReadFile(journals[0]), kept);
      cups.ExpectJournalKeptAndPrintable(printed);
    }
    if (::testing::Test::HasFailure()) break;
  }
}

// The server drops the job, or stops answering, while it streams in: the run
// ends reporting where the slips of its marked bills are kept, and how to
// print them; the next run reports the same journal.
TEST(CupsJournalTest, CancelledOrStalledJobLeavesAJournalThatPrintsWhatWasLost) {
  struct Case {
    const char* name;
    const char* wait_limit;
    void (*fault)(JournalSite&);
  };
  const Case cases[] = {
      {"cancel -a", "",
       [](JournalSite& cups) {
         ASSERT_EQ(cups.server.Command(std::string("cancel -a ") + PrivatePrintServer::kQueue), 0);
       }},
      {"SIGSTOP", "2", [](JournalSite& cups) { cups.server.Pause(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JournalSite cups(Scaled(3000, 300));
    if (!cups.WhyNot().empty()) GTEST_SKIP() << cups.WhyNot();
    Ended run;
    {
      Child child(cups.Job(c.wait_limit));
      cups.WaitForMarks(child, 5);
      ASSERT_TRUE(child.Running()) << "the job ended before the fault";
      c.fault(cups);
      run.status = child.WaitAtMost(60s);
      run.output = child.Output();
    }
    cups.server.Resume();
    EXPECT_EQ(run.status, 1) << run.output;
    const std::vector<std::string> left = cups.Journals();
    ASSERT_EQ(left.size(), 1u) << run.output;
    EXPECT_NE(run.output.find("os seus bloquetos ficam na cópia local '" + left[0] + "'"),
              std::string::npos)
        << run.output;
    EXPECT_NE(HandInCommand(run.output).find("banslip_handin "), std::string::npos) << run.output;
    const LogFile log = ReadLog(cups.site.log());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("'" + left[0] + "'"), std::string::npos) << log.lines[0];
    const std::vector<std::string> printed = cups.ExpectNothingTorn(3s);
    EXPECT_TRUE(printed.empty());
    std::printf("%s: %zu of %zu bills marked\n", c.name, cups.site.Marked().size(),
                cups.site.ids.size());
    cups.ExpectJournalKeptAndPrintable(printed);
  }
}

// A job the server received whole leaves no journal; one whose stop signal
// handed it in whole neither.
TEST(CupsJournalTest, JobHandedInLeavesNoJournal) {
  JournalSite cups(Scaled(200, 50));
  if (!cups.WhyNot().empty()) GTEST_SKIP() << cups.WhyNot();
  const Ended whole = RunToEnd(cups.Job());
  EXPECT_EQ(whole.status, 0) << whole.output;
  EXPECT_EQ(cups.site.Marked(), cups.site.ids);
  EXPECT_EQ(Entries(cups.journals()), std::vector<std::string>{});

  JournalSite stopped(Scaled(3000, 300));
  if (!stopped.WhyNot().empty()) GTEST_SKIP() << stopped.WhyNot();
  Ended run;
  {
    Child child(stopped.Job());
    stopped.WaitForMarks(child, 3);
    ASSERT_TRUE(child.Running());
    ::kill(child.pid(), SIGTERM);
    run.status = child.WaitAtMost(30s);
    run.output = child.Output();
  }
  EXPECT_EQ(run.status, 5) << run.output;
  EXPECT_EQ(Entries(stopped.journals()), std::vector<std::string>{});
  const std::vector<std::string> marked = stopped.site.Marked();
  EXPECT_LT(marked.size(), stopped.site.ids.size());
  EXPECT_EQ(MarkPromiseBroken(stopped.printer.WaitFor(1, 30s), marked), "");
}

// A stop signal while the server is stalled: the end of the document goes
// out and no answer comes within the grace, so the server is not known to
// hold the job. The run ends at once all the same, and the journal keeps
// every marked bill's slip: the server, killed and started afresh, has
// forgotten the job, and nothing of it ever printed. The next run reports
// the journal, and its command prints what was lost.
TEST(CupsJournalTest, StopSignalWhileTheServerIsStalledKeepsTheJournal) {
  JournalSite cups(Scaled(3000, 200));
  if (!cups.WhyNot().empty()) GTEST_SKIP() << cups.WhyNot();
  Ended run;
  double seconds = 0;
  {
    Child child(cups.Job("2"));
    cups.WaitForMarks(child, 40);
    ASSERT_TRUE(child.Running()) << "the job ended before the server could be stopped";
    cups.server.Pause();
    ::kill(child.pid(), SIGTERM);
    const auto sent = Clock::now();
    run.status = child.WaitAtMost(30s);
    seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    run.output = child.Output();
  }
  const size_t marked = cups.site.Marked().size();
  const std::vector<std::string> left = cups.Journals();
  ASSERT_TRUE(cups.server.Restart());
  std::printf("SIGTERM with the server stopped: ended in %.2f s with status %d, %zu of %zu "
              "bills marked, %zu journal(s) kept\n",
              seconds, run.status, marked, cups.site.ids.size(), left.size());
  EXPECT_LT(seconds, 1.0);
  EXPECT_GT(marked, 0u);
  EXPECT_LT(marked, cups.site.ids.size());
  ASSERT_EQ(left.size(), 1u) << run.output;
  const std::vector<std::string> printed = cups.ExpectNothingTorn(2s);
  EXPECT_TRUE(printed.empty());
  cups.ExpectJournalKeptAndPrintable(printed);
}

// A journal folder the user cannot write: nothing is printed or marked, and
// the report says which folder and what to mend.
TEST(CupsJournalTest, UnwritableJournalFolderStopsTheJobBeforeItPrints) {
  // Root writes every folder: it runs the program as nobody.
  const bool root = ::geteuid() == 0;
  if (root && !CannotRunAsNobody().empty()) GTEST_SKIP() << CannotRunAsNobody();
  JournalSite cups(3);
  if (!cups.WhyNot().empty()) GTEST_SKIP() << cups.WhyNot();
  ASSERT_EQ(::mkdir(cups.journals().c_str(), 0555), 0);
  Launch job = cups.Job();
  if (root) {
    cups.site.OpenToNobody();
    job.as_nobody = true;
  }
  const Ended run = RunToEnd(job);
  ::chmod(cups.journals().c_str(), 0755);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("Ocorreu o erro 70 - Permissão negada: '" + cups.journals() + "'"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("adduser USUARIO banslip"), std::string::npos) << run.output;
  EXPECT_TRUE(cups.site.Marked().empty());
  EXPECT_TRUE(cups.printer.WaitFor(1, 2s).empty());
}

}  // namespace
}  // namespace banslip::reliability
