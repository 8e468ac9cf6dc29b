// A print server and a printer of a test's own, for the tests that run the
// programs through CUPS: a private cupsd (from the scripts the CUPS tests use)
// with one raw queue that sends its jobs to a port on this machine, a
// listener on that port keeping the bytes of every job that reaches it, and
// an installation that prints through them (CupsSite).
#pragma once

#include <arpa/inet.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <regex>

#include "tests/reliability/reliability.h"
#include "tests/support/printer_listener.h"

namespace banslip::reliability {

using testing::PrinterListener;

// A print server of the test's own in `folder` (the shared one of the test
// run must not be stopped under other tests), with the raw queue kQueue
// sending to `port` on 127.0.0.1.
class PrivatePrintServer {
 public:
  static constexpr const char* kQueue = "BANSLIP_FALHAS";

  // By default nobody listens on the port: the jobs never get past the server.
  explicit PrivatePrintServer(const std::string& folder, int port = 9139)
      : folder_(folder), port_(port) {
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
  ~PrivatePrintServer() {
    Resume();
    Stop();
  }
  PrivatePrintServer(const PrivatePrintServer&) = delete;
  PrivatePrintServer& operator=(const PrivatePrintServer&) = delete;

  const std::string& why_not() const { return why_not_; }  // empty when running
  const std::string& socket() const { return socket_; }
  // Where the server keeps the documents of its jobs (d<job>-001...).
  std::string spool() const { return folder_ + "/spool"; }

  // The daemon's process, or 0 when it is not ours or not running.
  pid_t Pid() const {
    const std::string pid_text = ReadFile(folder_ + "/cupsd.pid");
    const pid_t pid = static_cast<pid_t>(std::atol(pid_text.c_str()));
    // Only our own daemon, never a process that reused its number.
    const std::string cmdline =
        pid > 0 ? ReadFile("/proc/" + std::to_string(pid) + "/cmdline") : "";
    std::error_code ignored;
    const std::string real_folder = std::filesystem::canonical(folder_, ignored).string();
    if (pid > 0 && !real_folder.empty() &&
        cmdline.find(real_folder + "/conf/cupsd.conf") != std::string::npos) {
      return pid;
    }
    return 0;
  }

  // Stops the daemon in its tracks (SIGSTOP): it keeps its connections and
  // answers nothing until Resume.
  void Pause() {
    if (const pid_t pid = Pid(); pid > 0) {
      ::kill(pid, SIGSTOP);
      WaitUntilStopped(pid);
      paused_ = true;
    }
  }
  void Resume() {
    if (!paused_) return;
    if (const pid_t pid = Pid(); pid > 0) ::kill(pid, SIGCONT);
    paused_ = false;
  }

  // Runs a CUPS command (`cancel -a ...`) against this server; its status.
  int Command(const std::string& command) const {
    return std::system(("CUPS_SERVER='" + socket_ + "' " + command + " >/dev/null 2>&1").c_str());
  }

  // The state of job `id` once it has ended (IPP_JSTATE_CANCELED or later),
  // or its state when `timeout` passed first; 0 when the server does not know
  // it.
  int EndedJobState(int id, std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    int state = 0;
    for (;;) {
      http_t* http = httpConnect2(socket_.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                                  5000, nullptr);
      if (http != nullptr) {
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(http, &jobs, kQueue, 0, CUPS_WHICHJOBS_ALL);
        for (int i = 0; i < count; ++i) {
          if (jobs[i].id == id) state = jobs[i].state;
        }
        cupsFreeJobs(count, jobs);
        httpClose(http);
      }
      if (state >= IPP_JSTATE_CANCELED || Clock::now() > deadline) return state;
      std::this_thread::sleep_for(50ms);
    }
  }

  // Ends the server at once, as a crash would (a server asked to stop waits
  // for the jobs it is receiving), then clears its folder.
  // The script is run whenever a start was tried: a start that failed half
  // way may have left the daemon running.
  void Stop() {
    if (stop_.empty()) return;
    socket_.clear();
    if (const pid_t pid = Pid(); pid > 0) ::kill(pid, SIGKILL);
    if (std::system(stop_.c_str()) != 0) std::printf("stop-cupsd.sh failed\n");
    stop_.clear();
  }

 private:
  std::string Settings() const {
    return "BANSLIP_CUPSD_DIR='" + folder_ + "' BANSLIP_CUPS_QUEUE=" + kQueue +
           " BANSLIP_CUPS_PORT=" + std::to_string(port_);
  }

  std::string folder_;
  int port_;
  std::string start_;
  std::string stop_;
  std::string socket_;
  std::string why_not_;
  bool paused_ = false;
};

// How the report of a send that failed begins.
inline const std::string kSendFailure =
    "Ocorreu o erro " + std::to_string(err::kDeviceIoError) + " - ";

// An installation printing through a print server of its own, whose queue
// sends to a listener; the host's file in WAL mode, so that watching the
// marks never holds the program up.
class CupsSite {
 public:
  explicit CupsSite(int bills) : site(bills), server(ServerFolder(site), printer.port()) {
    WriteFile(site.settings(), Settings(PrivatePrintServer::kQueue));
    site.host.sql().Execute("PRAGMA journal_mode = WAL");
  }

  // The server's folder in the installation's; the server runs its backend as
  // another user, who must be able to reach it.
  static std::string ServerFolder(const Installation& site) {
    ::chmod(site.folder.path().c_str(), 0755);
    return site.folder.File("cupsd");
  }

  // Why the test cannot run here, or empty.
  std::string WhyNot() const {
    if (!printer.error().empty()) return "cannot listen: " + printer.error();
    if (!server.why_not().empty()) return "no print server: " + server.why_not();
    return "";
  }

  // The whole list through the print server, waiting on it at most
  // `wait_limit` seconds at a time (the installation's own bound when empty).
  Launch Job(const std::string& wait_limit = "") const {
    Launch job = site.Job();
    job.environment.erase("BANSLIP_SPOOL_DIR");
    job.environment["CUPS_SERVER"] = server.socket();
    if (!wait_limit.empty()) job.environment["BANSLIP_CUPS_TIMEOUT"] = wait_limit;
    return job;
  }

  // Waits until `count` bills are marked or the program ends.
  void WaitForMarks(Child& child, size_t count) {
    const auto deadline = Clock::now() + 60s;
    while (child.Running() && Clock::now() < deadline && site.Marked().size() < count) {
      std::this_thread::sleep_for(1ms);
    }
  }

  // The one log line of a run stopped by the print server, with the job it
  // names (0 when it names none).
  int ReportedJob(const Ended& run) {
    EXPECT_EQ(run.status, 1) << run.output;
    const LogFile log = ReadLog(site.log());
    EXPECT_TRUE(log.faults.empty()) << log.faults.front();
    if (log.lines.empty()) {
      ADD_FAILURE() << "nothing logged; output: " << run.output;
      return 0;
    }
    const std::string& line = log.lines.front();
    EXPECT_NE(line.find(kSendFailure), std::string::npos) << line;
    EXPECT_NE(line.find(std::string("fila '") + PrivatePrintServer::kQueue + "'"),
              std::string::npos)
        << line;
    std::smatch job;
    if (std::regex_search(line, job, std::regex("trabalho ([0-9]+)"))) return std::stoi(job[1]);
    return 0;
  }

  // The marked bills are the first ones of the list, and there are fewer of
  // them than bills.
  void ExpectMarkedPrefix(const std::vector<std::string>& marked) {
    EXPECT_LT(marked.size(), site.ids.size()) << "every bill marked, the job lost";
    EXPECT_EQ(marked, std::vector<std::string>(site.ids.begin(), site.ids.begin() + marked.size()));
  }

  // No part of a lost job reaches the printer: whatever arrives holds whole
  // slips only. The jobs that arrived.
  std::vector<std::string> ExpectNothingTorn(std::chrono::milliseconds wait) {
    const std::vector<std::string> received = printer.WaitFor(1, wait);
    EXPECT_EQ(MarkPromiseBroken(received, {}), "");
    return received;
  }

  PrinterListener printer;  // first: the server's queue sends to its port
  Installation site;
  PrivatePrintServer server;
};

}  // namespace banslip::reliability
