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
// Every failure is 57, names the printer and, once there is one, the job.
// A job is used from one thread; it does not need its WindowsSpooler.
#pragma once

#include <string>
#include <vector>

#include "platform/spooler.h"

namespace banslip {

class WindowsSpooler : public Spooler {
 public:
  // No job when there is no such printer or it cannot be opened (the failure
  // says Windows' reason); a job broken from the start when the spooler
  // would not start the document.
  OpenedJob Open(const std::string& printer_name, const std::string& document_name) override;
  // Opens and closes the printer: nothing when Windows knows it.
  std::optional<Failure> Check(const std::string& printer_name) override;
  // The local printers and the connections to shared ones (EnumPrintersW).
  std::vector<std::string> Printers() override;
};

}  // namespace banslip
