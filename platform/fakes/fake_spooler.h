// Spooler that keeps every call in memory: the printers that exist, and per
// job its name, bytes, flushes and whether it was ended. Writes can be told to
// fail; a test that needs another step to fail overrides it.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/spooler.h"

namespace banslip {

class FakeSpooler : public Spooler {
 public:
  struct Job {
    std::string printer;
    std::string document_name;
    std::string bytes;
    std::vector<int32_t> write_counts;  // the count of each write, in order
    std::vector<size_t> flushes;        // the job's size at each FlushJob
    bool page_started = false;
    bool page_ended = false;
    bool ended = false;
    bool closed = false;
  };

  explicit FakeSpooler(std::set<std::string> printers = {"EPSON LX-300"})
      : printers(std::move(printers)) {}

  int32_t OpenPrinter(const std::string& printer_name, PrinterHandle* handle) override;
  int32_t StartDocPrinter(PrinterHandle handle, const std::string& document_name) override;
  int32_t StartPagePrinter(PrinterHandle handle) override;
  int32_t WritePrinter(PrinterHandle handle, std::string_view bytes, int32_t* written) override;
  int32_t FlushJob(PrinterHandle handle) override;
  int32_t EndPagePrinter(PrinterHandle handle) override;
  int32_t EndDocPrinter(PrinterHandle handle) override;
  int32_t ClosePrinter(PrinterHandle handle) override;

  std::set<std::string> printers;  // names that OpenPrinter accepts (exactly)
  bool fail_writes = false;        // WritePrinter answers 0 and keeps nothing
  std::vector<Job> jobs;           // one per successful OpenPrinter
  std::vector<std::string> calls;  // step names, in call order

 private:
  Job* JobFor(PrinterHandle handle);
};

}  // namespace banslip
