// Spooler on plain folders: each printer is a folder, each finished job a file
// in it, for a program (or a person) that hands the files to the real printer.
//
// Writes are gathered in memory and reach the job's file at FlushJob, at
// EndDocPrinter, or when a good deal has gathered: a slip of some thirty small
// writes then costs one system call instead of thirty.
//
// A printer exists when a folder of its name stands directly in the spool
// folder; letter case is ignored (an exact match wins when two folders differ
// only in case). StartDocPrinter opens a hidden file (".<name>-....part") in the
// printer's folder; EndDocPrinter flushes it to disk and gives it its final name
// "<document name>-NNNNNN.prn", NNNNNN being one more than the highest number of
// that document name in the folder (six digits at least). A finished job never
// replaces another file, also when several programs finish jobs at once, and
// never shows under its final name before it is complete. A job that is not
// ended (ClosePrinter first, or the object destroyed) leaves no file behind; a
// hidden file left by a killed process is ignored by whoever reads the jobs.
//
// The document name is made safe for a file name: '/', '\', control characters
// and a leading '.' become '_', an empty name becomes "_", a long one is cut.
//
// Handles belong to one FolderSpooler; it is used from one thread.
#pragma once

#include <map>
#include <string>

#include "platform/spooler.h"

namespace banslip {

class FolderSpooler : public Spooler {
 public:
  explicit FolderSpooler(std::string spool_folder);
  ~FolderSpooler() override;  // abandons every job not ended
  FolderSpooler(const FolderSpooler&) = delete;
  FolderSpooler& operator=(const FolderSpooler&) = delete;

  int32_t OpenPrinter(const std::string& printer_name, PrinterHandle* handle) override;
  // Creates the hidden file; 0 when it cannot be created or a document was
  // already started on the handle. The job number answered is per handle, not
  // the final file number (unknown until the job ends).
  int32_t StartDocPrinter(PrinterHandle handle, const std::string& document_name) override;
  int32_t StartPagePrinter(PrinterHandle handle) override;  // 1 while a document is open
  // 1 when all bytes were taken; 0 without an open document, or once the job
  // is known to be broken: a write to its file failed, or the file has been
  // removed from the folder (nothing is taken then, and `*written` is 0).
  int32_t WritePrinter(PrinterHandle handle, std::string_view bytes, int32_t* written) override;
  // Writes what was gathered to the job's file; 1 when every byte so far is in
  // the file and the file is still in the folder, 0 otherwise.
  int32_t FlushJob(PrinterHandle handle) override;
  int32_t EndPagePrinter(PrinterHandle handle) override;  // 1 while a document is open
  // 1 when the job stands under its final name; 0 when nothing was started, the
  // job was already ended, or it could not be flushed or named (the hidden file
  // is then removed at ClosePrinter).
  int32_t EndDocPrinter(PrinterHandle handle) override;
  // Removes the hidden file of a job not ended; 0 for an unknown handle.
  int32_t ClosePrinter(PrinterHandle handle) override;

 private:
  struct Job {
    std::string folder;         // the printer's folder
    std::string document_name;  // made safe for a file name
    std::string temp_path;      // the hidden file; empty before StartDoc
    int fd = -1;                // open while the document is being written
    std::string gathered;       // taken, not yet in the file
    bool broken = false;        // a write failed or the file was removed
    bool ended = false;
  };

  Job* Find(PrinterHandle handle);
  // Writes `job.gathered` to the file; false once the job is broken.
  static bool Flush(Job& job);
  static void Abandon(Job& job);

  std::string spool_folder_;
  std::map<PrinterHandle, Job> jobs_;
  PrinterHandle last_handle_ = 0;
};

}  // namespace banslip
