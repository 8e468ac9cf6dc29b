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
  // hand it in whole (see each spooler), and answers its failure all the same;
  // a job broken only by a wait a stop signal cut short (18) answers 18 only
  // once it was handed in, and else why it was not (57).
  std::optional<Failure> Commit() {
    if (!committed_) {
      committed_ = true;
      std::optional<Failure> completed = Complete();
      if (!handed_in_ && failure_ && failure_->number == err::kUserInterrupt) {
        // An interrupted wait stands for a job handed in as far as it stood
        // whole: one that was not handed in after all ends with why not.
        Failure why = completed.value_or(*failure_);
        if (why.number == err::kUserInterrupt) why = NotHandedIn(why);
        failure_ = std::move(why);
      } else {
        Keep(std::move(completed));
      }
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
  // What tells this job apart, on the printer's side, from a later job that
  // is given the same number (a print server that lost its records numbers
  // its jobs from 1 again): letters and digits only; empty where the
  // printer's side gives nothing of the kind.
  virtual std::string Stamp() const { return {}; }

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
  static Failure NotHandedIn(const Failure& interrupted) {
    return Failure{err::kDeviceIoError,
                   "Erro de E/S do dispositivo: o trabalho de impressão não foi entregue: " +
                       interrupted.description};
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

// What became of a job the printer's side was given by an earlier run, as
// the printer's side tells it now.
enum class JobFate {
  kUnknown,     // it cannot tell: no answer, no such job, no record kept
  kPrinted,     // it completed the job: printed
  kHeldWhole,   // it holds the whole job and will print it (or is printing it)
  kNotPrinted,  // it never had the job whole, or dropped it before printing any of it
};

// A job on the printer's side as an earlier run recorded it: its Number and
// its Stamp.
struct ServerJob {
  int64_t number = 0;  // 0: none recorded
  std::string stamp;
  bool operator==(const ServerJob&) const = default;
};

struct JobFateAnswer {
  JobFate fate = JobFate::kUnknown;
  // What the printer's side said, in the operator's words, to go after the
  // job's number ("concluído pelo servidor de impressão em 04/01/2027
  // 10:12", "cancelado antes de ser impresso", "o servidor não respondeu").
  std::string said;
};

// A job an earlier run left on this machine, whose printer never got it
// whole: the bills of its whole slips are marked.
struct PendingJob {
  std::string path;     // the file, as this system reaches it
  std::string printer;  // the printer (or queue) it is for
  int64_t slips = 0;    // whole slips in it, the bills of each marked (the last one possibly not)
  int64_t bytes = 0;    // the bytes that hold them
  // One short line, in Portuguese, that says what it is and the command that
  // hands it in.
  std::string line;
};

// What handing in a pending job came to.
enum class HandInResult {
  kHandedIn,      // the printer's side now holds its whole slips; the file is gone
  kNothingToDo,   // no such pending job (handed in already, or never one), or
                  // another run holds it; nothing was changed
  kCheckPaper,    // the printer's side cannot tell whether it printed it: the
                  // operator must look at the paper first; nothing was changed
  kFailed,        // it could not be handed in; the file is as it was
};

struct HandInOutcome {
  HandInResult result = HandInResult::kFailed;
  // What was done, or why not, in the operator's words; for kFailed the
  // number is the failure's (a Failure's number and description).
  Failure said;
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

  // What became of the job `job` (its PrintJob::Number and Stamp) that an
  // earlier run gave the printer `printer_name`. A job of that number whose
  // stamp is another one is not that job: kUnknown. A spooler whose
  // printer's side keeps no record of jobs answers kUnknown. Waits as Open
  // does, and changes nothing.
  virtual JobFateAnswer Fate(const std::string& printer_name, const ServerJob& job) {
    (void)printer_name;
    (void)job;
    return {JobFate::kUnknown, "a impressora não guarda o registro dos trabalhos"};
  }

  // The jobs earlier runs left on this machine for any printer of this
  // installation, whose slips wait to be handed in; sorted by path. A spooler
  // that keeps nothing on this machine has none. One whose printer's side
  // says it printed or holds the job whole waits for nothing: it is removed
  // on the way, as the next job's opening removes it.
  virtual std::vector<PendingJob> Pending() { return {}; }

  // Hands in the pending job in the file `path` (as Pending names it, or as
  // an operator types it), exactly once: its whole slips go to its printer,
  // and only once the printer's side holds them all is the file removed (or
  // named as a finished job). `paper_checked`: the operator has looked at the
  // paper and found its slips unprinted, so a job whose fate the printer's
  // side cannot tell is handed in all the same.
  virtual HandInOutcome HandIn(const std::string& path, bool paper_checked) {
    (void)paper_checked;
    return {HandInResult::kNothingToDo,
            Failure{err::kPathNotFound,
                    "Caminho não encontrado: '" + path +
                        "' não é um trabalho pendente desta instalação: as impressoras dela não "
                        "guardam trabalhos neste computador"}};
  }
};

}  // namespace banslip
