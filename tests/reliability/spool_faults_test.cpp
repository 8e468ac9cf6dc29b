// The way to the printer failing before or during a list-mode job: the spool
// folder or the printer's folder missing or removed, a printer folder the
// program may not write, the print server missing or stopped in the middle.
// No crash, and no bill marked after its slip stopped getting through.
//
// What cannot be helped: bills are marked one by one as their slips are
// handed to the spooler, while the job reaches the printer only when it is
// ended. A job lost in the middle therefore leaves the bills before the loss
// marked; the loss is reported (a log line, exit status 1) so that the
// operator knows to print them again.
#include <gtest/gtest.h>

#include "tests/reliability/reliability.h"

namespace banslip::reliability {
namespace {

const std::string kSendFailure = "Ocorreu o erro " + std::to_string(err::kDeviceIoError) + " - ";

// The run ended silently, as for a printer that cannot be opened, and left
// nothing behind.
void ExpectSilentEnd(const Installation& site, const Ended& run) {
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_EQ(run.output, "");
  EXPECT_FALSE(Exists(site.folder.File("app/LOGs")));
}

// The run stopped at a failed send: one log line for it, the bills before it
// marked, the bill it was printing and all after it not.
void ExpectStoppedAtTheLoss(Installation& site, const Ended& run, size_t at_least_marked) {
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find(kSendFailure), std::string::npos) << run.output;
  const LogFile log = ReadLog(site.log());
  EXPECT_TRUE(log.faults.empty()) << log.faults.front();
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find(kSendFailure), std::string::npos) << log.lines[0];
  const std::vector<std::string> marked = site.Marked();
  EXPECT_GE(marked.size(), at_least_marked);
  EXPECT_LT(marked.size(), site.ids.size()) << "every bill marked, the job lost";
  EXPECT_EQ(marked, std::vector<std::string>(site.ids.begin(), site.ids.begin() + marked.size()));
  std::printf("send lost: %zu of %zu bills marked before the loss was seen\n", marked.size(),
              site.ids.size());
}

TEST(SpoolFaultTest, MissingSpoolFolderEndsSilently) {
  const struct {
    const char* name;
    std::function<void(const Installation&)> remove;
  } cases[] = {
      {"printer folder", [](const Installation& site) { std::filesystem::remove(site.printer()); }},
      {"spool folder", [](const Installation& site) { std::filesystem::remove_all(site.spool()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation site(3);
    c.remove(site);
    ExpectSilentEnd(site, RunToEnd(site.Job()));
    EXPECT_TRUE(site.Marked().empty());
    EXPECT_FALSE(Exists(site.printer())) << "nothing may be created in its place";
  }
}

TEST(SpoolFaultTest, PrinterFolderRemovedDuringTheJobStopsTheMarks) {
  Installation site(Scaled(200, 40));
  Child child(site.Job());
  ASSERT_TRUE(site.WaitForSlips(child, 4)) << child.Output();
  std::filesystem::remove_all(site.printer());
  Ended run;
  run.status = child.WaitAtMost(60s);
  run.output = child.Output();
  ExpectStoppedAtTheLoss(site, run, 3);
  EXPECT_FALSE(Exists(site.printer())) << "no job may reappear";
}

TEST(SpoolFaultTest, PrinterFolderThatCannotBeWrittenMarksNothing) {
  Installation site(3);
  const bool as_nobody = ::geteuid() == 0;
  if (as_nobody) {
    const std::string why = CannotRunAsNobody();
    if (!why.empty()) GTEST_SKIP() << "root writes any folder, and " << why;
    site.OpenToNobody();
  }
  ASSERT_EQ(::chmod(site.printer().c_str(), 0555), 0);
  Launch job = site.Job();
  job.as_nobody = as_nobody;
  const Ended run = RunToEnd(job);
  ExpectStoppedAtTheLoss(site, run, 0);
  EXPECT_TRUE(site.Marked().empty());
  EXPECT_TRUE(Entries(site.printer()).empty());
}

TEST(SpoolFaultTest, PrintServerMissingEndsSilently) {
  Installation site(3);
  Launch job = site.Job();
  job.environment.erase("BANSLIP_SPOOL_DIR");
  job.environment["CUPS_SERVER"] = site.folder.File("no-server.sock");
  ExpectSilentEnd(site, RunToEnd(job));
  EXPECT_TRUE(site.Marked().empty());
}

// A print server of this test's own (the shared one of the test run must not
// be stopped under other tests), from the scripts the CUPS tests use.
class PrivatePrintServer {
 public:
  explicit PrivatePrintServer(const std::string& folder) : folder_(folder) {
    const std::string script = std::string(BANSLIP_SOURCE_DIR) + "/tests/printer/cups/";
    start_ = Settings() + " sh " + script + "start-cupsd.sh 2>&1";
    stop_ = Settings() + " sh " + script + "stop-cupsd.sh >/dev/null 2>&1";
    FILE* out = ::popen(start_.c_str(), "r");
    std::string text;
    char buffer[512];
    while (out != nullptr && std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
    const int status = out != nullptr ? ::pclose(out) : -1;
    const std::string mark = "export CUPS_SERVER=";
    const size_t at = text.find(mark);
    if (status != 0 || at == std::string::npos) {
      why_not_ = text.empty() ? "start-cupsd.sh failed" : text;
      return;
    }
    socket_ = text.substr(at + mark.size(), text.find('\n', at) - at - mark.size());
  }
  ~PrivatePrintServer() { Stop(); }

  const std::string& why_not() const { return why_not_; }  // empty when running
  const std::string& socket() const { return socket_; }
  static constexpr const char* kQueue = "BANSLIP_FALHAS";

  // Ends the server at once, as a crash would (a server asked to stop waits
  // for the jobs it is receiving), then clears its folder.
  // The script is run whenever a start was tried: a start that failed half
  // way may have left the daemon running.
  void Stop() {
    if (stop_.empty()) return;
    socket_.clear();
    const std::string pid_text = ReadFile(folder_ + "/cupsd.pid");
    const pid_t pid = static_cast<pid_t>(std::atol(pid_text.c_str()));
    // Only our own daemon, never a process that reused its number.
    const std::string cmdline =
        pid > 0 ? ReadFile("/proc/" + std::to_string(pid) + "/cmdline") : "";
    std::error_code ignored;
    const std::string real_folder = std::filesystem::canonical(folder_, ignored).string();
    if (pid > 0 && !real_folder.empty() &&
        cmdline.find(real_folder + "/conf/cupsd.conf") != std::string::npos) {
      ::kill(pid, SIGKILL);
    }
    if (std::system(stop_.c_str()) != 0) std::printf("stop-cupsd.sh failed\n");
    stop_.clear();
  }

 private:
  std::string Settings() const {
    // Nobody listens on the port: the jobs never get past the server.
    return "BANSLIP_CUPSD_DIR='" + folder_ + "' BANSLIP_CUPS_QUEUE=" + kQueue +
           " BANSLIP_CUPS_PORT=9139";
  }

  std::string folder_;
  std::string start_;
  std::string stop_;
  std::string socket_;
  std::string why_not_;
};

TEST(SpoolFaultTest, PrintServerStoppedDuringTheJobStopsTheMarks) {
  Installation site(Scaled(200, 40));
  PrivatePrintServer server(site.folder.File("cupsd"));
  if (!server.why_not().empty()) GTEST_SKIP() << "no print server: " << server.why_not();
  WriteFile(site.settings(), Settings(PrivatePrintServer::kQueue));
  site.host.sql().Execute("PRAGMA journal_mode = WAL");
  Launch job = site.Job();
  job.environment.erase("BANSLIP_SPOOL_DIR");
  job.environment["CUPS_SERVER"] = server.socket();
  Child child(job);

  // Stop the server once a few bills are through. The host's file is in WAL
  // mode here, so that watching the marks never holds the program up.
  const auto deadline = Clock::now() + 60s;
  while (child.Running() && Clock::now() < deadline && site.Marked().size() < 3) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(child.Running()) << "the job ended before the server could be stopped";
  server.Stop();
  Ended run;
  run.status = child.WaitAtMost(60s);
  run.output = child.Output();
  ExpectStoppedAtTheLoss(site, run, 3);
}

}  // namespace
}  // namespace banslip::reliability
