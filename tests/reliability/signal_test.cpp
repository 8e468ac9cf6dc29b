// SIGTERM, SIGHUP and SIGINT sent to a running list-mode job, at random
// moments of a long list, through the spool folder and through a print
// server. The job must stop between two bills and still hand in its job: the
// bill being printed is finished and marked, or left unmarked; every marked
// bill's slip is in the job handed in, which ends with a whole slip; one log
// line names the signal and the count; the exit status is 5. The same holds,
// within a second, for a job caught waiting on another party (a lock another
// user holds, a silent print or database server, a terminal that takes no
// more), whatever bound that wait has.
#include <arpa/inet.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <functional>
#include <memory>

#include "tests/reliability/reliability.h"
#include "tests/support/print_server.h"
#include "tests/support/screen.h"
#ifdef BANSLIP_TEST_POSTGRES
#include "tests/support/pg_office.h"
#endif

namespace banslip::reliability {
namespace {

constexpr int kInterrompido = 5;
constexpr int kComFalhas = 1;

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
  // The other window tests press OK in whatever box they find on the display.
  const testing::ScreenLock screen(display);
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

// ---- a signal while the job waits -------------------------------------------

// A job caught waiting on another party when the signal comes, each with the
// longest bound there is on that wait, so that only the signal can end it.
class WaitScene {
 public:
  virtual ~WaitScene() = default;
  // Why the scene cannot run here; empty when it can.
  virtual std::string WhyNot() { return ""; }
  virtual Launch Job() = 0;
  // Brings the running job into its wait; false when that cannot be seen.
  virtual bool Hold(Child& child) = 0;
  // Lets the other party go on again once the run has ended, and waits until
  // it has done with whatever the run left it.
  virtual void Release(Child& child) = 0;
  virtual const std::vector<std::string>& Ids() const = 0;
  virtual std::vector<std::string> Marked() = 0;
  // The bytes of every job that reached the printer's side whole, and what
  // it holds that is not (a hidden spool file left, say).
  virtual std::vector<std::string> JobsHandedIn() = 0;
  virtual std::vector<std::string> LeftOver() { return {}; }
  virtual std::string LogFile() const = 0;
  // The bill in hand is printed and its mark sent, to a party that may still
  // carry it out once it wakes.
  virtual bool MarkMayFollow() const { return false; }
  // The end of the job went out to a party that never confirmed it: the job
  // is not handed in, and its slips stay in a journal (LeftOver) whose
  // command the run names. The run ends as a failed job, not an interrupted
  // one.
  virtual bool JobUnconfirmed() const { return false; }
};

// Waits until `holds` says yes (a minute at most) or the program ends.
template <class Holds>
bool WaitUntil(Child& child, Holds holds) {
  const auto deadline = Clock::now() + 60s;
  while (child.Running() && Clock::now() < deadline) {
    if (holds()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

// The host's file: another user takes its write lock between two marks.
class SqliteLock : public WaitScene {
 public:
  SqliteLock() : site_(Scaled(200, 40)), other_(site_.host.path(), Installation::kSenha) {}
  Launch Job() override {
    Launch job = site_.Job();
    job.environment["BANSLIP_DB_LOCK_WAIT"] = "600";
    return job;
  }
  bool Hold(Child& child) override {
    if (!site_.WaitForSlips(child, 3) || !LockBetweenUpdates(other_, {&child})) return false;
    // The next slip is printed, and its mark waits for the lock.
    std::this_thread::sleep_for(300ms);
    return child.Running();
  }
  void Release(Child&) override { other_.Execute("ROLLBACK"); }
  const std::vector<std::string>& Ids() const override { return site_.ids; }
  std::vector<std::string> Marked() override { return site_.Marked(); }
  std::vector<std::string> JobsHandedIn() override { return site_.HandedInJobs(); }
  std::vector<std::string> LeftOver() override { return FilesStarting(site_.printer(), "."); }
  std::string LogFile() const override { return site_.log(); }

 private:
  Installation site_;
  SqlConnection other_;
};

// The print server stops answering (SIGSTOP) in the middle of the job.
class SilentPrintServer : public WaitScene {
 public:
  SilentPrintServer() : cups_(Scaled(300, 40)) {}
  std::string WhyNot() override { return cups_.WhyNot(); }
  Launch Job() override { return cups_.Job("3600"); }
  bool Hold(Child& child) override {
    cups_.WaitForMarks(child, 3);
    if (!child.Running()) return false;
    cups_.server.Pause();
    std::this_thread::sleep_for(300ms);
    return child.Running();
  }
  void Release(Child&) override {
    cups_.server.Resume();
    received_ = cups_.printer.WaitFor(1, 10s);
  }
  const std::vector<std::string>& Ids() const override { return cups_.site.ids; }
  std::vector<std::string> Marked() override { return cups_.site.Marked(); }
  std::vector<std::string> JobsHandedIn() override { return received_; }
  std::vector<std::string> LeftOver() override {
    std::vector<std::string> journals;
    for (const std::string& file : FilesStarting(cups_.site.app() + "/Copias", ".")) {
      journals.push_back(ReadFile(file));
    }
    return journals;
  }
  std::string LogFile() const override { return cups_.site.log(); }
  bool JobUnconfirmed() const override { return true; }

 private:
  CupsSite cups_;
  std::vector<std::string> received_;
};

// Standard error is a pipe nobody reads any more: each message box waits for
// it.
class TerminalTakingNothing : public WaitScene {
 public:
  TerminalTakingNothing() : site_(3) {
    list_ = {site_.ids[0], site_.ids[1]};
    // Enough boxes ("A duplicata NADA não foi encontrada ...") to fill a pipe.
    list_.insert(list_.end(), 3000, "NADA");
    list_.push_back(site_.ids[2]);
  }
  Launch Job() override {
    Launch job = site_.Job(list_);
    job.output_unread = true;
    return job;
  }
  bool Hold(Child& child) override {
    size_t before = 0;
    return WaitUntil(child, [&] {
      const size_t now = child.UnreadBytes();
      const bool still = now > 4096 && now == before;
      before = now;
      if (!still) std::this_thread::sleep_for(100ms);
      return still;
    });
  }
  void Release(Child& child) override { child.ReadOutput(); }
  const std::vector<std::string>& Ids() const override { return site_.ids; }
  std::vector<std::string> Marked() override { return site_.Marked(); }
  std::vector<std::string> JobsHandedIn() override { return site_.HandedInJobs(); }
  std::vector<std::string> LeftOver() override { return FilesStarting(site_.printer(), "."); }
  std::string LogFile() const override { return site_.log(); }

 private:
  Installation site_;
  std::vector<std::string> list_;
};

#ifdef BANSLIP_TEST_POSTGRES
// The host's database on the PostgreSQL test server.
class PgScene : public WaitScene {
 public:
  explicit PgScene(int bills) {
    if (!testing::TestServer()) return;
    office_ = std::make_unique<PgOffice>(bills);
    station_ = std::make_unique<Workstation>(office_->folder, "ws");
  }
  std::string WhyNot() override {
    if (office_ != nullptr || testing::InCi()) return "";
    return "no PostgreSQL test server (BANSLIP_TEST_PG)";
  }
  Launch Job() override {
    Launch job = office_->Job(*station_, office_->ids);
    job.environment["BANSLIP_DB_LOCK_WAIT"] = "600";
    return job;
  }
  const std::vector<std::string>& Ids() const override { return office_->ids; }
  std::vector<std::string> Marked() override {
    std::vector<std::string> marked;
    for (const auto& [id, mark] : PgMarks(office_->host.sql())) {
      if (!IsNull(mark.banco) || !IsNull(mark.data)) marked.push_back(id);
    }
    return marked;
  }
  std::vector<std::string> JobsHandedIn() override {
    std::vector<std::string> jobs;
    for (const std::string& job : FilesStarting(station_->printer(), "Tavlo-")) {
      jobs.push_back(ReadFile(job));
    }
    return jobs;
  }
  std::vector<std::string> LeftOver() override { return FilesStarting(station_->printer(), "."); }
  std::string LogFile() const override { return station_->log(); }

 protected:
  std::unique_ptr<PgOffice> office_;
  std::unique_ptr<Workstation> station_;
};

// The server's processes that serve the program stop answering (SIGSTOP).
class SilentDatabaseServer : public PgScene {
 public:
  SilentDatabaseServer() : PgScene(Scaled(80, 20)) {}
  bool Hold(Child& child) override {
    const auto slips = [&] {
      const auto jobs = FilesStarting(station_->printer(), ".Tavlo-");
      const std::string bytes = jobs.empty() ? "" : ReadFile(jobs[0]);
      return std::count(bytes.begin(), bytes.end(), '\f');
    };
    if (!WaitUntil(child, [&] { return slips() >= 3; })) return false;
    stopped_ = ProgramBackends(*office_);
    for (const int pid : stopped_) ::kill(pid, SIGSTOP);
    std::this_thread::sleep_for(300ms);
    return child.Running() && stopped_.size() == 2;
  }
  void Release(Child&) override {
    for (const int pid : stopped_) ::kill(pid, SIGCONT);
    EXPECT_TRUE(ProgramBackendsGone(*office_));
  }
  bool MarkMayFollow() const override { return true; }

 private:
  std::vector<int> stopped_;
};

// The database server takes the connection and never answers it: a
// listener that accepts and says nothing, named by the connection file with
// the longest wait for a connection there is.
class SilentServerAtConnection : public WaitScene {
 public:
  SilentServerAtConnection() : site_(3) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      why_not_ = std::string("cannot listen: ") + std::strerror(errno);
    }
    WriteFile(connection_file(), "host=127.0.0.1 port=" + std::to_string(ntohs(address.sin_port)) +
                                     " dbname=erp user=cobranca connect_timeout=600\n");
  }
  ~SilentServerAtConnection() override {
    if (accepted_ >= 0) ::close(accepted_);
    ::close(listener_);
  }
  std::string WhyNot() override { return why_not_; }
  Launch Job() override {
    Launch job = site_.Job();
    job.arguments = {ListCommand(connection_file(), site_.settings(), site_.ids)};
    return job;
  }
  bool Hold(Child& child) override {
    pollfd incoming{listener_, POLLIN, 0};
    if (::poll(&incoming, 1, 60000) != 1) return false;
    accepted_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    std::this_thread::sleep_for(300ms);
    return accepted_ >= 0 && child.Running();
  }
  void Release(Child&) override {}
  const std::vector<std::string>& Ids() const override { return site_.ids; }
  std::vector<std::string> Marked() override { return {}; }  // no database was reached
  std::vector<std::string> JobsHandedIn() override { return site_.HandedInJobs(); }
  std::vector<std::string> LeftOver() override { return FilesStarting(site_.printer(), "."); }
  std::string LogFile() const override { return site_.log(); }

 private:
  std::string connection_file() const { return site_.folder.File("Erp.pgconn"); }

  Installation site_;
  int listener_ = -1;
  int accepted_ = -1;
  std::string why_not_;
};

// Another user of the office holds a bill's row; the program waits to mark
// it.
class LockedRow : public PgScene {
 public:
  LockedRow() : PgScene(6) {
    if (office_ != nullptr) held_ = office_->host.HoldBill(office_->ids[2]);
  }
  bool Hold(Child& child) override {
    return WaitUntil(child, [&] {
      return office_->host.sql().QueryValue(
                 "SELECT count(*)::text FROM pg_stat_activity WHERE datname = "
                 "current_database() AND application_name = 'banslip' AND "
                 "wait_event_type = 'Lock'") != Value("0");
    });
  }
  void Release(Child&) override {
    // The server drops the statement it was running for the program once it
    // finds the connection closed; only then may the row go, or the mark
    // would still be written.
    EXPECT_TRUE(ProgramBackendsGone(*office_));
    held_.reset();
  }

 private:
  std::unique_ptr<testing::HeldBill> held_;
};
#endif

// A job waiting on another party (a lock, a silent server, a terminal) with
// the longest bound there is: SIGTERM ends it within a second, as at a signal
// between two slips (status 5, one log line, the bills before marked, the
// slips printed handed in); the bill whose mark the wait left unconfirmed is
// named, and its mark, if any, keeps the promise. A print server that never
// confirmed the end of the job has not been handed it for sure: the job ends
// as failed (1), its journal kept and named in a second line.
// Whether a wait cut short leaves a bill printed and its mark unconfirmed.
enum class BillInHand { kNone, kNamed, kEither };

TEST(SignalTest, SignalDuringAWaitEndsTheJobWithinASecond) {
  const struct {
    const char* name;
    std::function<std::unique_ptr<WaitScene>()> make;
    BillInHand bill_in_hand;
  } cases[] = {
      {"a write lock held on the host's file", [] { return std::make_unique<SqliteLock>(); },
       BillInHand::kNamed},
      {"a print server that stopped answering",
       [] { return std::make_unique<SilentPrintServer>(); }, BillInHand::kNamed},
      {"a terminal that takes no more boxes",
       [] { return std::make_unique<TerminalTakingNothing>(); }, BillInHand::kNone},
#ifdef BANSLIP_TEST_POSTGRES
      // Caught reading the next bill, or waiting for the mark before it.
      {"a database server that stopped answering",
       [] { return std::make_unique<SilentDatabaseServer>(); }, BillInHand::kEither},
      {"a database server that never answers the connection",
       [] { return std::make_unique<SilentServerAtConnection>(); }, BillInHand::kNone},
      {"a bill's row held on the database server", [] { return std::make_unique<LockedRow>(); },
       BillInHand::kNamed},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<WaitScene> scene = c.make();
    if (const std::string why = scene->WhyNot(); !why.empty()) {
      std::printf("%s: skipped, %s\n", c.name, why.c_str());
      continue;
    }
    Child child(scene->Job());
    ASSERT_TRUE(scene->Hold(child)) << "the job never waited: " << child.Output();
    const auto sent = Clock::now();
    ::kill(child.pid(), SIGTERM);
    const int status = child.WaitAtMost(30s);
    const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    scene->Release(child);
    EXPECT_EQ(status, scene->JobUnconfirmed() ? kComFalhas : kInterrompido) << child.Output();
    EXPECT_LT(seconds, 1.0);

    const std::vector<std::string> jobs = scene->JobsHandedIn();
    const std::vector<std::string> marked = scene->Marked();
    const std::vector<std::string>& ids = scene->Ids();
    EXPECT_EQ(MarkPromiseBroken(jobs, marked), "");
    EXPECT_EQ(marked, std::vector<std::string>(ids.begin(), ids.begin() + marked.size()))
        << "the marked bills are the first of the list";
    const std::vector<std::string> left = scene->LeftOver();
    if (scene->JobUnconfirmed()) {
      // Kept whatever the party did once it woke: only its word, asked by a
      // later run, lets the journal go.
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(MarkPromiseBroken(left, marked), "");
    } else {
      EXPECT_TRUE(left.empty()) << left.front();
    }
    size_t slips = 0;
    for (const std::string& job : jobs) slips += CompleteSlips(job).size();
    EXPECT_LT(slips, ids.size()) << "the signal came after the last bill";

    const LogFile log = ReadLog(scene->LogFile());
    EXPECT_TRUE(log.faults.empty()) << log.faults.front();
    ASSERT_EQ(log.lines.size(), scene->JobUnconfirmed() ? 2u : 1u) << child.Output();
    if (scene->JobUnconfirmed()) {
      EXPECT_NE(log.lines[1].find("não confirmou que tem o trabalho inteiro"), std::string::npos)
          << log.lines[1];
      EXPECT_NE(log.lines[1].find("banslip_handin"), std::string::npos) << log.lines[1];
    }
    const std::string& line = log.lines[0];
    EXPECT_NE(line.find(Interrupted(SIGTERM, slips)), std::string::npos) << line;
    const size_t clause = line.find(" foi impresso, mas a marca da duplicata não foi confirmada");
    if (c.bill_in_hand != BillInHand::kEither) {
      EXPECT_EQ(clause != std::string::npos, c.bill_in_hand == BillInHand::kNamed) << line;
    }
    if (clause != std::string::npos && slips > 0) {
      // The bill in hand is the last one printed; it is not marked, unless
      // the party that was waited for carried its mark out after the run.
      EXPECT_NE(line.find("o bloqueto da duplicata " + ids[slips - 1] + " foi impresso"),
                std::string::npos)
          << line;
      EXPECT_TRUE(marked.size() == slips - 1 || (scene->MarkMayFollow() && marked.size() == slips))
          << marked.size() << " marked of " << slips << " printed";
    } else {
      EXPECT_EQ(marked.size(), slips);
    }
    std::printf("%s: the run ended %.3f s after SIGTERM, %zu of %zu bills marked\n", c.name,
                seconds, marked.size(), ids.size());
  }
}

}  // namespace
}  // namespace banslip::reliability
