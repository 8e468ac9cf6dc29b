/*
 * Runs a private cupsd by way of a start and a stop shell script, and drives it with signals, the
 * CUPS client library and shell commands. The constructor builds both command lines once: Restart
 * runs the start line again, and Stop empties the stop line so that a second call does nothing.
 * Signals go only to a process that Pid() has matched to this folder. CupsSite ties the pieces
 * together: the listener's port goes into the server's queue, and the server's socket into the
 * environment of the program under test.
 */
#include "tests/support/print_server.h"

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>
#include <utility>

#include "tests/support/files.h"
#include "tests/support/log_file.h"
#include "tests/support/office.h"
#include "tests/support/printed_jobs.h"
#include "values/failure.h"

namespace banslip::testing {

using Clock = std::chrono::steady_clock;

namespace {

// `text` as one word of a shell command line.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped quote
  // and opens it again: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

PrivatePrintServer::PrivatePrintServer(const std::string& folder, int port, std::string queue)
    : folder_(folder), port_(port), queue_(std::move(queue)) {
  const std::string script = std::string(BANSLIP_SOURCE_DIR) + "/tests/cups/";
  // Standard error joins the output read below, so that a failed start leaves its reason in
  // why_not_.
  start_ = Settings() + " sh " + script + "start-cupsd.sh 2>&1";
  stop_ = Settings() + " sh " + script + "stop-cupsd.sh >/dev/null 2>&1";
  FILE* out = ::popen(start_.c_str(), "r");
  std::string text;
  char buffer[512];
  while (out != nullptr && std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
  // pclose waits for the script and gives its status. The -1 sends a popen that failed down the
  // same failure path.
  const int status = out != nullptr ? ::pclose(out) : -1;
  const std::string mark = "export CUPS_SERVER=";
  const size_t at = text.find(mark);
  if (status != 0 || at == std::string::npos) {
    why_not_ = text.empty() ? "start-cupsd.sh failed" : text;
    return;
  }
  // The socket is the rest of the marked line. With the 19-character mark at 0 and the line end at
  // 26, the 7 characters from 19 are taken; with no line end the length is huge and substr cuts it
  // at the end of the text.
  socket_ = text.substr(at + mark.size(), text.find('\n', at) - at - mark.size());
}

PrivatePrintServer::~PrivatePrintServer() {
  Resume();
  Stop();
}

pid_t PrivatePrintServer::Pid() const {
  const std::string pid_text = ReadFile(folder_ + "/cupsd.pid");
  // Text that does not begin with a number gives 0, which the tests below treat as no daemon.
  const pid_t pid = static_cast<pid_t>(std::atol(pid_text.c_str()));
  // Only our own daemon, never a process that reused its number.
  const std::string cmdline = pid > 0 ? ReadFile("/proc/" + std::to_string(pid) + "/cmdline") : "";
  std::error_code ignored;
  // On an error canonical() gives an empty path. Without the check for that, the search would be
  // for "/conf/cupsd.conf" alone and could match another cupsd.
  const std::string real_folder = std::filesystem::canonical(folder_, ignored).string();
  if (pid > 0 && !real_folder.empty() &&
      cmdline.find(real_folder + "/conf/cupsd.conf") != std::string::npos) {
    return pid;
  }
  return 0;
}

void PrivatePrintServer::Pause() {
  if (const pid_t pid = Pid(); pid > 0) {
    ::kill(pid, SIGSTOP);
    // kill() returns before the stop has necessarily taken effect; without this wait the daemon
    // might still answer after Pause returns.
    WaitUntilStopped(pid);
    paused_ = true;
  }
}

void PrivatePrintServer::Resume() {
  if (!paused_) return;
  if (const pid_t pid = Pid(); pid > 0) ::kill(pid, SIGCONT);
  paused_ = false;
}

// Reuses the socket path read by the constructor. start_ ends in 2>&1, so the >/dev/null added
// after it silences only the standard output, and the script's errors still show.
bool PrivatePrintServer::Restart() {
  // Clears paused_ too, which would otherwise be carried over to the new daemon.
  Resume();
  const pid_t pid = Pid();
  if (pid <= 0) return false;
  ::kill(pid, SIGKILL);
  // A killed process that nobody has reaped still answers signal 0, but its command line is gone,
  // so Pid() gives 0 and the loop ends.
  while (::kill(pid, 0) == 0 && Pid() == pid) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The start script sees no daemon running and sets one up afresh.
  return std::system((start_ + " >/dev/null").c_str()) == 0;
}

int PrivatePrintServer::Command(const std::string& command) const {
  // `command` is left unquoted so that the shell splits it into words. The result is the raw wait
  // status: 0 for success, but 256 for an exit status of 1.
  return std::system(("CUPS_SERVER=" + ShellQuoted(socket_) + " " + command + " >/dev/null 2>&1").c_str());
}

int PrivatePrintServer::EndedJobState(int id, std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  int state = 0;
  for (;;) {
    // Each round connects afresh, waiting up to 5000 ms, so the call can outlast `timeout`.
    http_t* http = httpConnect2(socket_.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                                5000, nullptr);
    if (http != nullptr) {
      cups_job_t* jobs = nullptr;
      const int count = cupsGetJobs2(http, &jobs, queue_.c_str(), 0, CUPS_WHICHJOBS_ALL);
      for (int i = 0; i < count; ++i) {
        if (jobs[i].id == id) state = jobs[i].state;
      }
      cupsFreeJobs(count, jobs);
      httpClose(http);
    }
    // The deadline is looked at after the query, so even a zero timeout asks once. A round that
    // fails or no longer lists the job keeps the last state seen.
    if (state >= IPP_JSTATE_CANCELED || Clock::now() > deadline) return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void PrivatePrintServer::Stop() {
  if (stop_.empty()) return;
  socket_.clear();
  // Must come before the script, which clears the folder Pid() reads.
  if (const pid_t pid = Pid(); pid > 0) ::kill(pid, SIGKILL);
  if (std::system(stop_.c_str()) != 0) std::printf("stop-cupsd.sh failed\n");
  stop_.clear();
}

std::string PrivatePrintServer::Settings() const {
  return "BANSLIP_CUPSD_DIR=" + ShellQuoted(folder_) + " BANSLIP_CUPS_QUEUE=" +
         ShellQuoted(queue_) + " BANSLIP_CUPS_PORT=" + std::to_string(port_);
}

const std::string kSendFailure = "Ocorreu o erro " + std::to_string(err::kDeviceIoError) + " - ";

// Members are built in the order they are declared, so the port and the folder exist before the
// server starts; in reverse, the server is gone before either of them.
CupsSite::CupsSite(int bills) : site(bills), server(ServerFolder(site), printer.port()) {
  WriteFile(site.settings(), testing::Settings(PrivatePrintServer::kQueue));
  // SQLite keeps this mode in the database file, so the program started later gets it as well.
  site.host.sql().Execute("PRAGMA journal_mode = WAL");
}

// Called while `server` is being initialized, so the folder is opened to other users before the
// daemon starts.
std::string CupsSite::ServerFolder(const Installation& site) {
  ::chmod(site.folder.path().c_str(), 0755);
  return site.folder.File("cupsd");
}

std::string CupsSite::WhyNot() const {
  if (!printer.error().empty()) return "cannot listen: " + printer.error();
  if (!server.why_not().empty()) return "no print server: " + server.why_not();
  return "";
}

Launch CupsSite::Job(const std::string& wait_limit) const {
  Launch job = site.Job();
  job.environment.erase("BANSLIP_SPOOL_DIR");
  job.environment["CUPS_SERVER"] = server.socket();
  if (!wait_limit.empty()) job.environment["BANSLIP_CUPS_TIMEOUT"] = wait_limit;
  return job;
}

// Gives up after 60 seconds and does not tell why it returned, so the caller has to check the
// marks itself.
void CupsSite::WaitForMarks(Child& child, size_t count) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (child.Running() && Clock::now() < deadline && site.Marked().size() < count) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int CupsSite::ReportedJob(const Ended& run) {
  EXPECT_EQ(run.status, 1) << run.output;
  const LogFile log = ReadLog(site.log());
  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(log.faults.empty()) << log.faults.front();
  if (log.lines.empty()) {
    ADD_FAILURE() << "nothing logged; output: " << run.output;
    return 0;
  }
  const std::string& line = log.lines.front();
  EXPECT_NE(line.find(kSendFailure), std::string::npos) << line;
  EXPECT_NE(line.find(std::string("fila '") + PrivatePrintServer::kQueue + "'"), std::string::npos)
      << line;
  std::smatch job;
  // "trabalho 12" gives 12.
  if (std::regex_search(line, job, std::regex("trabalho ([0-9]+)"))) return std::stoi(job[1]);
  return 0;
}

// Order counts as well as membership: of the bills 1, 2, 3 the marks 1, 2 pass and 1, 3 fail. No
// marks at all also pass.
void CupsSite::ExpectMarkedPrefix(const std::vector<std::string>& marked) {
  EXPECT_LT(marked.size(), site.ids.size()) << "every bill marked, the job lost";
  EXPECT_EQ(marked, std::vector<std::string>(site.ids.begin(), site.ids.begin() + marked.size()));
}

std::vector<std::string> CupsSite::ExpectNothingTorn(std::chrono::milliseconds wait) {
  // Returns at the first job, or empty once `wait` has passed; no job at all counts as nothing
  // torn.
  const std::vector<std::string> received = printer.WaitFor(1, wait);
  EXPECT_EQ(MarkPromiseBroken(received, {}), "");
  return received;
}

}  // namespace banslip::testing
