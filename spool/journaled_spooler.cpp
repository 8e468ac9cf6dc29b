#include "spool/journaled_spooler.h"

#include <optional>
#include <utility>

#include "values/text.h"

namespace banslip {

namespace {

// What a journal left behind is, as its report words it.
constexpr char kJournalLeftover[] =
    "a cópia local de um trabalho de impressão que o servidor de impressão não recebeu inteiro "
    "(uma execução encerrada à força, uma queda de energia, um trabalho cancelado ou parado, um "
    "servidor perdido) está na pasta das cópias";

// The queue's part of a journal's name: what a file name can hold of it.
std::string JournalStem(const std::string& queue, std::string_view forbidden) {
  std::string stem = queue;
  for (char& c : stem) {
    if (c == '/' || c == '\\' || forbidden.find(c) != std::string_view::npos) c = '_';
  }
  return stem;
}

// The queue's part of the journal named `name`
// (".<queue>-<process>-<random>.part"); empty when the name is not a journal's.
std::string StemOfJournal(const std::string& name) {
  const size_t extension = sizeof(kHiddenJobExtension) - 1;
  if (name.size() <= 1 + extension) return "";
  const std::string stem = name.substr(1, name.size() - 1 - extension);
  const size_t random = stem.rfind('-');
  if (random == std::string::npos || random == 0) return "";
  const size_t process = stem.rfind('-', random - 1);
  if (process == std::string::npos || process == 0) return "";
  return stem.substr(0, process);
}

// Why no journal can be kept in its folder (`why` names it), and what mends it.
Failure NoJournal(Failure why, const std::string& permission_advice) {
  why.description +=
      ": a cópia local do trabalho de impressão, que guarda os bloquetos até que o servidor de "
      "impressão os tenha recebido, não pôde ser criada nessa pasta; nenhum bloqueto foi "
      "impresso nem marcado";
  // The usual cause, as for the log: a user the installation has not let
  // write there yet.
  if (why.number == err::kPermissionDenied) why.description += permission_advice;
  return why;
}

// One job on the printer's side and its journal.
class JournaledPrintJob : public PrintJob {
 public:
  // A job broken from the start by `why`, with no job on the printer's side.
  explicit JournaledPrintJob(Failure why) { Break(std::move(why)); }

  // `job` with the journal `file`, named `name` in `folder`, shown as `path`;
  // `queue` is the journal's printer.
  JournaledPrintJob(std::unique_ptr<PrintJob> job, std::string queue, std::string stem,
                    const SpoolFiles& files, std::string folder_path,
                    std::unique_ptr<JobFolder> folder, CreatedJobFile created,
                    LeftoverInstruction instruction)
      : job_(std::move(job)),
        queue_(std::move(queue)),
        stem_(std::move(stem)),
        folder_path_(std::move(folder_path)),
        folder_(std::move(folder)),
        file_(std::move(created.file)),
        name_(std::move(created.name)),
        path_(files.Join(folder_path_, name_)),
        identity_(file_->Identity()),
        instruction_(std::move(instruction)) {
    ReportLeftovers(files);
    for (const Failure& notice : job_->notices()) Notify(notice);
    if (job_->failure()) Break(*job_->failure());
  }

  ~JournaledPrintJob() override {
    // Abandoned: no page of it counts as printed.
    if (!committed()) Remove();
  }

  int64_t Number() const override { return job_ != nullptr ? job_->Number() : 0; }

 protected:
  std::optional<Failure> Send(std::string_view bytes) override {
    gathered_.append(bytes);
    return std::nullopt;
  }

  std::optional<Failure> PassOn() override {
    if (std::optional<Failure> failure = WriteGathered()) return failure;
    if (std::optional<Failure> unsynced = file_->Sync(false)) return JournalFailed(*unsynced);
    whole_ = written_;
    // Only pages on the disk go out: the printer's side never holds a page
    // the journal could lose.
    std::optional<Failure> sent = job_->Write(gathered_);
    gathered_.clear();
    if (!sent) sent = job_->Flush();
    if (sent) return Lost(std::move(*sent));
    return std::nullopt;
  }

  std::optional<Failure> Complete() override {
    if (job_ == nullptr) return std::nullopt;  // broken from the start
    std::optional<Failure> failure;
    if (!broken()) failure = PassOn();
    job_->Commit();
    if (job_->handed_in()) {
      HandedIn();
      Remove();
      return failure;
    }
    if (!failure) failure = job_->failure();
    if (whole_.pages == 0) {
      Remove();
      return failure;
    }
    // The pages of marked bills stay, and the failure says where.
    if (written_.bytes != whole_.bytes && !file_->Truncate(whole_.bytes)) written_ = whole_;
    file_->Sync(false);
    Failure kept = failure.value_or(Failure{
        err::kDeviceIoError,
        "Erro de E/S do dispositivo: o servidor de impressão não recebeu o trabalho inteiro"});
    if (!told_) kept.description += WhereItStays();
    // Closing releases the lock: from now on the journal is a leftover, which
    // the next job on the printer reports.
    file_.reset();
    return kept;
  }

 private:
  // Every journal of this printer whose job no longer runs.
  void ReportLeftovers(const SpoolFiles& files) {
    for (const std::string& name : HiddenJobFiles(folder_->Names())) {
      if (name == name_ || !SameIgnoringCase(StemOfJournal(name), stem_)) continue;
      if (std::optional<Failure> left =
              LeftoverJob(*folder_, name, files.Join(folder_path_, name), queue_, instruction_,
                          kJournalLeftover)) {
        Notify(std::move(*left));
      }
    }
  }

  // Writes the pages gathered to the journal.
  std::optional<Failure> WriteGathered() {
    if (std::optional<Failure> failure = AppendCounted(*file_, gathered_, &written_)) {
      return JournalFailed(*failure);
    }
    return std::nullopt;
  }

  // The journal could not keep the pages gathered (`why`), which therefore
  // never reach the printer's side; the pages before them still do, at
  // Commit.
  Failure JournalFailed(Failure why) {
    gathered_.clear();
    why.description +=
        ": a cópia local do trabalho de impressão não pôde ser gravada; o bloqueto não foi "
        "enviado ao servidor de impressão";
    return why;
  }

  // The job on the printer's side failed with `why`. Unless the stop signal
  // that cut its wait short still lets it hand the job in (18), it never
  // prints: `why` then tells where the pages are kept.
  Failure Lost(Failure why) {
    if (why.number != err::kUserInterrupt && whole_.pages > 0) {
      why.description += WhereItStays();
      told_ = true;
    }
    return why;
  }

  std::string WhereItStays() const {
    return ". O servidor de impressão não imprimirá o trabalho; os seus bloquetos ficam na cópia "
           "local '" +
           path_ + "' (" + std::to_string(whole_.bytes) + " bytes). " +
           WholePagesReport(whole_, queue_, path_, instruction_);
  }

  // Removes the journal, and only it: never a file put at its name since.
  void Remove() {
    if (file_ == nullptr) return;
    if (folder_->IdentityOf(name_) == identity_) folder_->Remove(name_);
    file_.reset();
  }

  std::unique_ptr<PrintJob> job_;  // on the printer's side; null: broken from the start
  std::string queue_;
  std::string stem_;  // the queue's part of its journals' names
  std::string folder_path_;
  std::unique_ptr<JobFolder> folder_;
  std::unique_ptr<JobFile> file_;  // the journal, open (and locked) until the job ends
  std::string name_;
  std::string path_;
  FileIdentity identity_;
  LeftoverInstruction instruction_;
  std::string gathered_;       // taken, not yet in the journal
  WholePages written_;  // the bytes in the journal, and the form feeds in them
  WholePages whole_;    // the same synced at the last Flush that reached the journal
  bool told_ = false;          // a failure has said where the journal stays
};

}  // namespace

JournaledSpooler::JournaledSpooler(std::unique_ptr<Spooler> spooler, std::string journal_folder,
                                   std::shared_ptr<SpoolFiles> files, JournalRules rules)
    : spooler_(std::move(spooler)),
      journal_folder_(std::move(journal_folder)),
      files_(std::move(files)),
      rules_(std::move(rules)) {}

std::optional<Failure> JournaledSpooler::Check(const std::string& printer_name) {
  if (std::optional<Failure> why = spooler_->Check(printer_name)) return why;
  if (rules_.queue_of(printer_name).empty()) return std::nullopt;
  if (std::optional<Failure> why = files_->CanMakeFilesIn(journal_folder_, true)) {
    return NoJournal(std::move(*why), rules_.permission_advice);
  }
  return std::nullopt;
}

OpenedJob JournaledSpooler::Open(const std::string& printer_name,
                                 const std::string& document_name) {
  const std::string queue = rules_.queue_of(printer_name);
  if (queue.empty()) return spooler_->Open(printer_name, document_name);
  // Made when missing, as the log's folder is.
  OpenedFolder opened = files_->OpenFolder(journal_folder_, true);
  if (opened.folder == nullptr) {
    return {std::make_unique<JournaledPrintJob>(
                NoJournal(std::move(opened.failure), rules_.permission_advice)),
            {}};
  }
  // The reports name the folder where it is (a link in the program's folder
  // leads to the package's shared one).
  const std::string folder = opened.folder->CurrentPath();
  const std::string stem = JournalStem(queue, files_->ForbiddenInNames());
  // Every member of the group that shares the folder may hand a journal in,
  // whoever's run made it: the command cuts it back and moves it.
  CreatedJobFile created = opened.folder->Create(stem, true);
  std::optional<Failure> unmade;
  if (created.file == nullptr) {
    unmade = std::move(created.failure);
  } else if ((unmade = opened.folder->Sync())) {
    // Its name on the disk at once (one sync a job), so that a power cut
    // does not lose the whole journal of a job whose pages count as printed.
    opened.folder->Remove(created.name);
    created.file.reset();
  }
  if (unmade) {
    return {std::make_unique<JournaledPrintJob>(
                NoJournal(std::move(*unmade), rules_.permission_advice)),
            {}};
  }
  OpenedJob job = spooler_->Open(printer_name, document_name);
  if (job.job == nullptr) {
    opened.folder->Remove(created.name);
    return job;
  }
  return {std::make_unique<JournaledPrintJob>(std::move(job.job), queue, stem, *files_, folder,
                                              std::move(opened.folder), std::move(created),
                                              rules_.instruction),
          {}};
}

}  // namespace banslip
