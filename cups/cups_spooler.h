// Spooler on CUPS: each printer is a CUPS queue, each document one raw job.
//
// The server is the one libcups chooses (CUPS_SERVER, then the client
// configuration). Open asks the server for the queue on a connection of the
// job's own, then creates there one job titled with the document name and
// starts its one raw document ("application/vnd.cups-raw": the queue passes
// the bytes on unchanged); Write streams the bytes to the server in call order
// (libcups may hold small writes until Flush or Commit); Commit completes the
// document, and only then does the server print the job. A job destroyed
// without a commit, or broken before it, is cancelled, so that no part of it
// is printed. The job's Number is the CUPS job id, and its Stamp the digits
// of its job-uuid (asked once the job is created), by which Fate tells it
// from a later job that a server which lost its records numbers the same.
//
// The server may drop the job while it streams in (an operator's cancel, a
// queue that aborts or stops its jobs): Flush and Commit ask the server for the
// job's state, one small Get-Job-Attributes request on a second connection of
// the job, and a job the server cancelled, aborted or stopped no longer stands.
// Fate asks the same of an earlier run's job.
//
// No exchange with the server (connecting, the lookup, each request with its
// answer, each write, the flush) waits longer than the wait limit given at
// construction. A server that lets it run out (stopped, hung) fails the step
// that waited, and the job breaks as on any failed send. The cancel that
// follows, on a fresh connection, then waits at most a second: a server that
// is only slow still gets it, one that has stopped does not hold the run up
// (it never completes the cut-off document, so the job does not print).
//
// A stop signal (InterruptionWatch) bounds every one of those waits by the
// grace after it (platform/interruption_watch.h); a step whose wait it ended
// fails as interrupted (18). A job broken only that way after its last
// whole flush, its stream intact, is still handed in on Commit, within the
// grace: it holds every slip whose bill a mark promises. Only the server's
// own answer to the end of the document hands it in; should none come by
// then, the job is left to the server, never cancelled (a cancel could only
// lose those slips), and is not handed in. A write the signal cut
// short in the middle of the document loses the job, as any failed write
// does (57).
//
// Every failure names the queue and, once there is one, the job. A job is used
// from one thread; it does not need its CupsSpooler.
#pragma once

#include <chrono>
#include <string>

#include "platform/interruption_watch.h"
#include "platform/spooler.h"

namespace banslip {

class CupsSpooler : public Spooler {
 public:
  // `wait_limit`: the longest any one wait on the server may last; at least a
  // millisecond. `interruptions` (may be null) must outlive every job.
  explicit CupsSpooler(std::chrono::milliseconds wait_limit,
                       InterruptionWatch* interruptions = nullptr);

  // No job when the server cannot be reached, has no destination of that
  // name, or the name holds characters no CUPS destination can have. A server
  // that takes the connection but does not answer within the wait limit may
  // have the printer: the job is then broken from the start by that failure.
  // So is a job the server would not create or start.
  OpenedJob Open(const std::string& printer_name, const std::string& document_name) override;
  // The queue looked up as Open does (one request), and accepting jobs.
  std::optional<Failure> Check(const std::string& printer_name) override;
  // One Get-Job-Attributes request, within the wait limit (and the grace
  // after a stop signal); what the server's answer means is in
  // cups_job_record.h. Unknown, with why, when the server cannot be reached,
  // does not answer, has no such job, or has it for another queue.
  JobFateAnswer Fate(const std::string& printer_name, const ServerJob& job) override;
  // One CUPS-Get-Printers request, within the wait limit.
  std::vector<std::string> Printers() override;

 private:
  std::chrono::milliseconds wait_limit_;
  InterruptionWatch* interruptions_;
};

}  // namespace banslip
