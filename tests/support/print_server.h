// A print server and a printer of a test's own, for the tests that run the
// programs through CUPS: a private cupsd (from the scripts the CUPS tests use,
// tests/cups/start-cupsd.sh) with one raw queue that sends its jobs to a port
// on this machine, a listener on that port keeping the bytes of every job
// that reaches it, and an installation that prints through them (CupsSite).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/installation.h"
#include "tests/support/printer_listener.h"
#include "tests/support/run_program.h"

namespace banslip::testing {

// A print server of the test's own in `folder` (the shared one of the test
// run must not be stopped under other tests), with the raw queue `queue`
// (kQueue unless given) sending to `port` on 127.0.0.1.
class PrivatePrintServer {
 public:
  static constexpr const char* kQueue = "BANSLIP_FALHAS";

  // By default nobody listens on the port: the jobs never get past the server.
  explicit PrivatePrintServer(const std::string& folder, int port = 9139,
                              std::string queue = kQueue);
  ~PrivatePrintServer();
  PrivatePrintServer(const PrivatePrintServer&) = delete;
  PrivatePrintServer& operator=(const PrivatePrintServer&) = delete;

  const std::string& why_not() const { return why_not_; }  // empty when running
  const std::string& socket() const { return socket_; }
  const std::string& queue() const { return queue_; }
  // Where the server keeps the documents of its jobs (d<job>-001...).
  std::string spool() const { return folder_ + "/spool"; }

  // The daemon's process, or 0 when it is not ours or not running.
  pid_t Pid() const;

  // Stops the daemon in its tracks (SIGSTOP): it keeps its connections and
  // answers nothing until Resume.
  void Pause();
  void Resume();

  // Kills the daemon (SIGKILL) and starts a fresh one in the same folder, as
  // after a crash: the jobs it had not yet written down are gone, and the
  // numbers start again. False when it did not come back.
  bool Restart();

  // Runs a CUPS command (`cancel -a ...`) against this server; its status.
  int Command(const std::string& command) const;

  // The state of job `id` once it has ended (IPP_JSTATE_CANCELED or later),
  // or its state when `timeout` passed first; 0 when the server does not know
  // it.
  int EndedJobState(int id, std::chrono::milliseconds timeout) const;

  // Ends the server at once, as a crash would (a server asked to stop waits
  // for the jobs it is receiving), then clears its folder.
  // The script is run whenever a start was tried: a start that failed half
  // way may have left the daemon running.
  void Stop();

 private:
  std::string Settings() const;

  std::string folder_;
  int port_;
  std::string queue_;
  std::string start_;
  std::string stop_;
  std::string socket_;
  std::string why_not_;
  bool paused_ = false;
};

// How the report of a send that failed begins.
extern const std::string kSendFailure;

// An installation printing through a print server of its own, whose queue
// sends to a listener; the host's file in WAL mode, so that watching the
// marks never holds the program up.
class CupsSite {
 public:
  explicit CupsSite(int bills);

  // The server's folder in the installation's; the server runs its backend as
  // another user, who must be able to reach it.
  static std::string ServerFolder(const Installation& site);

  // Why the test cannot run here, or empty.
  std::string WhyNot() const;

  // The whole list through the print server, waiting on it at most
  // `wait_limit` seconds at a time (the installation's own bound when empty).
  Launch Job(const std::string& wait_limit = "") const;

  // Waits until `count` bills are marked or the program ends.
  void WaitForMarks(Child& child, size_t count);

  // The one log line of a run stopped by the print server, with the job it
  // names (0 when it names none).
  int ReportedJob(const Ended& run);

  // The marked bills are the first ones of the list, and there are fewer of
  // them than bills.
  void ExpectMarkedPrefix(const std::vector<std::string>& marked);

  // No part of a lost job reaches the printer: whatever arrives holds whole
  // slips only. The jobs that arrived.
  std::vector<std::string> ExpectNothingTorn(std::chrono::milliseconds wait);

  PrinterListener printer;  // first: the server's queue sends to its port
  Installation site;
  PrivatePrintServer server;
};

}  // namespace banslip::testing
