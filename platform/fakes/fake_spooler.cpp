#include "platform/fakes/fake_spooler.h"

namespace banslip {

FakeSpooler::Job* FakeSpooler::JobFor(PrinterHandle handle) {
  if (handle <= 0 || static_cast<size_t>(handle) > jobs.size()) return nullptr;
  Job& job = jobs[static_cast<size_t>(handle) - 1];
  return job.closed ? nullptr : &job;
}

int32_t FakeSpooler::OpenPrinter(const std::string& printer_name, PrinterHandle* handle) {
  calls.push_back("OpenPrinter");
  *handle = 0;
  if (printers.count(printer_name) == 0) return 0;
  Job job;
  job.printer = printer_name;
  jobs.push_back(std::move(job));
  *handle = static_cast<PrinterHandle>(jobs.size());
  return 1;
}

int32_t FakeSpooler::StartDocPrinter(PrinterHandle handle, const std::string& document_name) {
  calls.push_back("StartDocPrinter");
  Job* job = JobFor(handle);
  if (job == nullptr) return 0;
  job->document_name = document_name;
  return static_cast<int32_t>(handle);
}

int32_t FakeSpooler::StartPagePrinter(PrinterHandle handle) {
  calls.push_back("StartPagePrinter");
  Job* job = JobFor(handle);
  if (job == nullptr) return 0;
  job->page_started = true;
  return 1;
}

int32_t FakeSpooler::WritePrinter(PrinterHandle handle, std::string_view bytes, int32_t* written) {
  calls.push_back("WritePrinter");
  *written = 0;
  Job* job = JobFor(handle);
  if (job == nullptr || fail_writes) return 0;
  job->bytes.append(bytes);
  job->write_counts.push_back(static_cast<int32_t>(bytes.size()));
  *written = static_cast<int32_t>(bytes.size());
  return 1;
}

int32_t FakeSpooler::FlushJob(PrinterHandle handle) {
  calls.push_back("FlushJob");
  Job* job = JobFor(handle);
  if (job == nullptr) return 0;
  job->flushes.push_back(job->bytes.size());
  return 1;
}

int32_t FakeSpooler::EndPagePrinter(PrinterHandle handle) {
  calls.push_back("EndPagePrinter");
  Job* job = JobFor(handle);
  if (job == nullptr) return 0;
  job->page_ended = true;
  return 1;
}

int32_t FakeSpooler::EndDocPrinter(PrinterHandle handle) {
  calls.push_back("EndDocPrinter");
  Job* job = JobFor(handle);
  if (job == nullptr) return 0;
  job->ended = true;
  return 1;
}

int32_t FakeSpooler::ClosePrinter(PrinterHandle handle) {
  calls.push_back("ClosePrinter");
  Job* job = JobFor(handle);
  if (job == nullptr) return 0;
  job->closed = true;
  return 1;
}

}  // namespace banslip
