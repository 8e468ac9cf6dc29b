// A raw print path: one named job of bytes for a named printer, in seven steps
// and a flush.
//
// Results follow the spooler's habit: nonzero for success, zero for failure.
// Nothing here throws and nothing prints; a failed step only shows in its
// result. Calls on a handle that was never opened (0) fail with result 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace banslip {

using PrinterHandle = std::intptr_t;  // 0: no printer

class Spooler {
 public:
  virtual ~Spooler() = default;

  // Nonzero, with `*handle` set, when a printer of that name exists; zero (and
  // `*handle` 0) otherwise.
  virtual int32_t OpenPrinter(const std::string& printer_name, PrinterHandle* handle) = 0;
  // Starts the one job, named `document_name`, whose bytes follow. Returns the
  // job number, or 0.
  virtual int32_t StartDocPrinter(PrinterHandle handle, const std::string& document_name) = 0;
  virtual int32_t StartPagePrinter(PrinterHandle handle) = 0;
  // Appends `bytes` to the job, in call order, unchanged. `*written` receives
  // the count taken. The spooler may hold what it took and pass it on later:
  // a failure to pass it on shows at FlushJob or EndDocPrinter.
  virtual int32_t WritePrinter(PrinterHandle handle, std::string_view bytes, int32_t* written) = 0;
  // Passes on whatever the spooler still holds of the job, and tells whether
  // the job still stands whole: nonzero when every byte written so far has
  // left the program for the printer's side and the job can still be ended;
  // zero otherwise, and without a started document.
  virtual int32_t FlushJob(PrinterHandle handle) = 0;
  virtual int32_t EndPagePrinter(PrinterHandle handle) = 0;
  // Completes the job and hands it to the printer.
  virtual int32_t EndDocPrinter(PrinterHandle handle) = 0;
  // Releases the handle; a job not ended is abandoned.
  virtual int32_t ClosePrinter(PrinterHandle handle) = 0;
};

}  // namespace banslip
