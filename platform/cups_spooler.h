// Spooler on CUPS: each printer is a CUPS destination, each document one raw job.
//
// The server is the one libcups chooses (CUPS_SERVER, then the client
// configuration). OpenPrinter asks the server for the destination and opens a
// connection of its own for the handle. StartDocPrinter creates one job titled
// with the document name and starts its one raw document
// ("application/vnd.cups-raw": the queue passes the bytes on unchanged);
// WritePrinter streams the bytes to the server in call order (libcups may
// hold small writes until FlushJob or the end of the job); EndDocPrinter
// completes the document, and only then does the server print the job.
// ClosePrinter (or the destructor) on a job not ended cancels it, so that no
// part of it is printed.
//
// Handles belong to one CupsSpooler; it is used from one thread.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/spooler.h"

namespace banslip {

class CupsSpooler : public Spooler {
 public:
  CupsSpooler();
  ~CupsSpooler() override;  // cancels every job not ended
  CupsSpooler(const CupsSpooler&) = delete;
  CupsSpooler& operator=(const CupsSpooler&) = delete;

  // 0 when the server has no destination of that name, cannot be reached, or
  // the name holds characters no CUPS destination can have.
  int32_t OpenPrinter(const std::string& printer_name, PrinterHandle* handle) override;
  // The CUPS job id; 0 when the job could not be created and started, or a
  // document was already started on the handle.
  int32_t StartDocPrinter(PrinterHandle handle, const std::string& document_name) override;
  int32_t StartPagePrinter(PrinterHandle handle) override;  // 1 while a document is open
  // 1 when libcups took the bytes; 0 without an open document or when the
  // connection failed (the job is then cancelled at EndDocPrinter). An empty
  // write sends nothing and answers 1.
  int32_t WritePrinter(PrinterHandle handle, std::string_view bytes, int32_t* written) override;
  // 1 when every byte written so far went to the server; 0 without an open
  // document or once a write or this flush failed.
  int32_t FlushJob(PrinterHandle handle) override;
  int32_t EndPagePrinter(PrinterHandle handle) override;  // 1 while a document is open
  // 1 when the server accepted the whole document; 0 otherwise, and the job is
  // then cancelled rather than printed incomplete.
  int32_t EndDocPrinter(PrinterHandle handle) override;
  // Cancels a job not ended and closes the connection; 0 for an unknown handle.
  int32_t ClosePrinter(PrinterHandle handle) override;

 private:
  struct Job;

  Job* Find(PrinterHandle handle);

  std::map<PrinterHandle, std::unique_ptr<Job>> jobs_;
  PrinterHandle last_handle_ = 0;
};

}  // namespace banslip
