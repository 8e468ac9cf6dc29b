#include "platform/cups_spooler.h"

#include <cups/cups.h>
#include <sys/socket.h>

namespace banslip {

struct CupsSpooler::Job {
  std::string queue;       // the destination's name as the server knows it
  http_t* http = nullptr;  // this handle's own connection: a document streams on it
  int job_id = 0;          // 0 before StartDocPrinter
  bool streaming = false;  // document started, not yet finished
  bool write_failed = false;
  bool ended = false;

  // A job not completed must not print: drop the unfinished request, then ask
  // the server (on another connection) to cancel the job.
  void Cancel() {
    if (streaming && http != nullptr) {
      httpClose(http);
      http = nullptr;
    }
    streaming = false;
    if (job_id != 0 && !ended) cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), job_id, 0);
    ended = true;  // nothing more happens to this job
  }

  ~Job() {
    if (job_id != 0 && !ended) Cancel();
    if (http != nullptr) httpClose(http);
  }
};

namespace {

// Characters that no CUPS queue name holds; refused before the name goes into
// a request URI. '/' stays: it separates a destination's instance.
bool CanBeDestination(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b <= ' ' || b == 0x7F || c == '#' || c == '?' || c == '\\' || c == '"' || c == '\'') {
      return false;
    }
  }
  return true;
}

bool Succeeded(ipp_status_t status) {
  return status < IPP_STATUS_REDIRECTION_OTHER_SITE;
}

}  // namespace

CupsSpooler::CupsSpooler() = default;

CupsSpooler::~CupsSpooler() = default;

CupsSpooler::Job* CupsSpooler::Find(PrinterHandle handle) {
  const auto it = jobs_.find(handle);
  return it == jobs_.end() ? nullptr : it->second.get();
}

int32_t CupsSpooler::OpenPrinter(const std::string& printer_name, PrinterHandle* handle) {
  *handle = 0;
  if (!CanBeDestination(printer_name)) return 0;
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer_name.c_str(), nullptr);
  if (dest == nullptr) return 0;
  auto job = std::make_unique<Job>();
  job->queue = dest->name;
  cupsFreeDests(1, dest);

  job->http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000,
                           nullptr);
  if (job->http == nullptr) return 0;

  *handle = ++last_handle_;
  jobs_[*handle] = std::move(job);
  return 1;
}

int32_t CupsSpooler::StartDocPrinter(PrinterHandle handle, const std::string& document_name) {
  Job* job = Find(handle);
  if (job == nullptr || job->job_id != 0) return 0;
  job->job_id = cupsCreateJob(job->http, job->queue.c_str(), document_name.c_str(), 0, nullptr);
  if (job->job_id == 0) return 0;
  // The only document of the job (last_document 1): when it is complete the
  // job is complete.
  if (cupsStartDocument(job->http, job->queue.c_str(), job->job_id, document_name.c_str(),
                        CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
    job->Cancel();
    return 0;
  }
  job->streaming = true;
  return job->job_id;
}

int32_t CupsSpooler::StartPagePrinter(PrinterHandle handle) {
  const Job* job = Find(handle);
  return job != nullptr && job->streaming ? 1 : 0;
}

int32_t CupsSpooler::WritePrinter(PrinterHandle handle, std::string_view bytes, int32_t* written) {
  *written = 0;
  Job* job = Find(handle);
  if (job == nullptr || !job->streaming || job->write_failed) return 0;
  // libcups takes a write of length 0 as the end of the request body: the
  // rest of the job would be lost.
  if (bytes.empty()) return 1;
  if (cupsWriteRequestData(job->http, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
    job->write_failed = true;
    return 0;
  }
  *written = static_cast<int32_t>(bytes.size());
  return 1;
}

int32_t CupsSpooler::FlushJob(PrinterHandle handle) {
  Job* job = Find(handle);
  if (job == nullptr || !job->streaming || job->write_failed) return 0;
  // libcups keeps small writes in its buffer; they are taken once the server
  // has them.
  if (httpFlushWrite(job->http) < 0) {
    job->write_failed = true;
    return 0;
  }
  return 1;
}

int32_t CupsSpooler::EndPagePrinter(PrinterHandle handle) {
  return StartPagePrinter(handle);
}

int32_t CupsSpooler::EndDocPrinter(PrinterHandle handle) {
  Job* job = Find(handle);
  if (job == nullptr || !job->streaming) return 0;
  // Bytes lost in the middle would print as garbage: better no job at all.
  if (job->write_failed) {
    job->Cancel();
    return 0;
  }
  job->streaming = false;
  if (!Succeeded(cupsFinishDocument(job->http, job->queue.c_str()))) {
    job->Cancel();
    return 0;
  }
  job->ended = true;
  return 1;
}

int32_t CupsSpooler::ClosePrinter(PrinterHandle handle) {
  // The job's destructor cancels what was not ended and closes the connection.
  return jobs_.erase(handle) == 1 ? 1 : 0;
}

}  // namespace banslip
