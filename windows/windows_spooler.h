// Spooler on the Windows spooler: each printer is a Windows printer (local,
// or shared as \\SERVER\PRINTER), each document one RAW job, whose bytes the
// spooler hands to the printer's port unchanged: the printer must have a
// driver that takes raw jobs (a dot-matrix model's, or "Generic / Text Only"
// only if it is never asked to draw: see the README).
//
// Open opens the printer (OpenPrinterW) and starts the document
// (StartDocPrinterW with the RAW data type, StartPagePrinter). Writes are
// gathered in memory and written to the job (WritePrinter) at Flush, at
// Commit, or when a good deal has gathered. Flush then asks the spooler for
// the job's state (GetJobW): a job deleted (by an operator, in the printer's
// queue), in error or no longer known no longer stands, as a cancelled CUPS
// job, and the job breaks with that failure. Commit ends the page and the
// document (EndPagePrinter, EndDocPrinter): the spooler then prints it. A
// job destroyed without a commit, or broken, is aborted (AbortPrinter), so
// that no part of it is printed.
//
// Each of those calls may wait on a print server (a shared printer's, or
// the CUPS server Wine hands the job to at EndDocPrinter), and Windows cuts
// none of them short: each runs on a thread of the job's own
// (windows/spooler_thread.h), and the job waits for it at most the wait
// limit given at construction and, once a stop request is seen, at most
// kGraceAfterInterruption after it. A call that does not answer by then is
// left to its thread, and the step fails: 57, naming the printer, the job
// and the limit, or 18 (InterruptedWait) when a stop request ended the
// wait. The job then never calls on that printer again: what the stuck call
// holds is closed by its thread, should it ever return (aborted first,
// unless the call was the end of the document). An EndDocPrinter that did
// not answer is neither handed in nor aborted: the server may have the
// whole job, and only a later question (Fate) can tell.
//
// Every failure names the printer and, once there is one, the job. A job is
// used from one thread; it does not need its WindowsSpooler.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/interruption_watch.h"
#include "platform/spooler.h"

namespace banslip {

class WindowsSpooler : public Spooler {
 public:
  // `wait_limit`: the longest any one call on the spooler is waited for; at
  // least a millisecond. `interruptions` (may be null) must outlive every
  // job.
  explicit WindowsSpooler(std::chrono::milliseconds wait_limit,
                          InterruptionWatch* interruptions = nullptr);

  // No job when there is no such printer or it cannot be opened (the failure
  // says Windows' reason); a job broken from the start when the spooler
  // would not start the document, or did not answer.
  OpenedJob Open(const std::string& printer_name, const std::string& document_name) override;
  // Opens and closes the printer: nothing when Windows knows it.
  std::optional<Failure> Check(const std::string& printer_name) override;
  // The local printers and the connections to shared ones (EnumPrintersW);
  // none when the spooler does not answer within the wait limit.
  std::vector<std::string> Printers() override;
  // GetJobW on the printer (windows/job_status.h tells the status). A job
  // the spooler does not know is kUnknown: Windows forgets a job once it is
  // printed, and Wine's spooler keeps its jobs in the process that made them.
  JobFateAnswer Fate(const std::string& printer_name, const ServerJob& job) override;

 private:
  std::chrono::milliseconds wait_limit_;
  InterruptionWatch* interruptions_;
};

}  // namespace banslip
