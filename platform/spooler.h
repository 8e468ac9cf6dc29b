// A raw print path: one named job of bytes for a named printer.
//
// `Spooler::Open` finds the printer and starts the job; the job takes bytes in
// call order, passes them on at each flush, and is handed to the printer when
// committed. A job destroyed without a commit is abandoned: no part of it
// reaches the printer.
//
// Failures are values: every step answers the failure that broke the job, or
// nothing while the job stands. Once a step failed the job is broken for good:
// it takes nothing more, and every later step answers that first failure, the
// one that tells why. Nothing here throws and nothing prints.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "values/failure.h"

namespace banslip {

class PrintJob {
 public:
  virtual ~PrintJob() = default;  // a job not committed is abandoned
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  // Appends `bytes` to the job, unchanged, after those written before. The
  // spooler may hold what it took and pass it on later: a failure to pass it
  // on shows at the next Flush or at Commit.
  std::optional<Failure> Write(std::string_view bytes) {
    if (committed_ && !failure_) return Ended();
    if (!failure_) Keep(Send(bytes));
    return failure_;
  }
  // Passes on whatever the spooler still holds of the job. Nothing when every
  // byte written so far has left the program for the printer's side and the
  // job can still be committed.
  std::optional<Failure> Flush() {
    if (committed_ && !failure_) return Ended();
    if (!failure_) Keep(PassOn());
    return failure_;
  }
  // Completes the job and hands it to the printer; once only (a second commit
  // answers the first one's outcome). Nothing when the printer's side holds
  // the whole job. A broken job is handed in only as far as the spooler can
  // hand it in whole (see each spooler), and answers its failure all the same.
  std::optional<Failure> Commit() {
    if (!committed_) {
      committed_ = true;
      Keep(Complete());
    }
    return failure_;
  }

  // True once a Commit handed the job in: the printer's side holds it, whole
  // (a broken job: as far as it stood whole), and no longer needs the
  // program. False before, and when the commit could not tell.
  bool handed_in() const { return handed_in_; }
  // The failure that broke the job; nothing while it stands.
  const std::optional<Failure>& failure() const { return failure_; }
  // What the printer's side told on opening that the operator must know of
  // (a job an earlier run left unfinished, say). The job stands all the same.
  const std::vector<Failure>& notices() const { return notices_; }
  // The spooler's number for the job, as the printer's side shows it; 0 while
  // it has none.
  virtual int64_t Number() const = 0;

 protected:
  PrintJob() = default;

  // The steps each spooler gives; each answers the failure it met. Send and
  // PassOn are called only while the job stands, Complete once, also on a
  // broken job.
  virtual std::optional<Failure> Send(std::string_view bytes) = 0;
  virtual std::optional<Failure> PassOn() = 0;
  virtual std::optional<Failure> Complete() = 0;

  // For the spooler, while it opens the job: `failure` breaks it from the
  // start (the first one kept), `notice` is told with it.
  void Break(Failure failure) {
    if (!failure_) failure_ = std::move(failure);
  }
  void Notify(Failure notice) { notices_.push_back(std::move(notice)); }
  // For Complete: the printer's side holds the job (see handed_in).
  void HandedIn() { handed_in_ = true; }
  bool broken() const { return failure_.has_value(); }
  bool committed() const { return committed_; }

 private:
  // Defined here, not in a source of their own: the spooler modules carry
  // what they need of this class.
  void Keep(std::optional<Failure> failure) {
    if (failure) Break(std::move(*failure));
  }
  static Failure Ended() {
    return Failure{err::kDeviceIoError,
                   "Erro de E/S do dispositivo: o trabalho de impressão já foi entregue"};
  }

  std::optional<Failure> failure_;
  std::vector<Failure> notices_;
  bool committed_ = false;
  bool handed_in_ = false;
};

// A job, or why the printer cannot be opened.
struct OpenedJob {
  std::unique_ptr<PrintJob> job;  // null when the printer cannot be opened
  Failure failure;                // why, when `job` is null
};

class Spooler {
 public:
  virtual ~Spooler() = default;

  // Opens the printer named `printer_name` and starts on it the one job named
  // `document_name`. No job, with the failure saying why, when the printer
  // does not exist or the printer's side cannot be reached. A printer that
  // exists but cannot take the job (or may exist: the printer's side did not
  // answer) gives a job broken from the start, carrying why.
  virtual OpenedJob Open(const std::string& printer_name, const std::string& document_name) = 0;

  // Finds the printer `printer_name` as Open does and tells whether it would
  // take a job now, without starting one: nothing when it would, else why
  // not (as Open would tell it). Nothing is printed, kept or left behind.
  virtual std::optional<Failure> Check(const std::string& printer_name) = 0;

  // The names of the printers Open can find, sorted; empty when there are
  // none or they cannot be listed. For telling whoever named a printer that
  // does not exist which ones do.
  virtual std::vector<std::string> Printers() = 0;
};

}  // namespace banslip
