#include "spool/journaled_spooler.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "spool/durable_job_file.h"
#include "spool/job_names.h"
#include "values/text.h"

namespace banslip {

namespace {

// The document a journal is handed in under, as the programs name theirs.
constexpr char kHandInDocument[] = "Tavlo";
// Bytes of a journal read and sent at a time.
constexpr size_t kSendSize = 1 << 20;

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

bool ServerHasIt(JobFate fate) {
  return fate == JobFate::kPrinted || fate == JobFate::kHeldWhole;
}

// One job on the printer's side and its journal.
class JournaledPrintJob : public PrintJob {
 public:
  // A job broken from the start by `why`, with no job on the printer's side.
  JournaledPrintJob(std::shared_ptr<SpoolFiles> files, Failure why, std::optional<Failure> notice,
                    const std::vector<Failure>& told = {})
      : file_(files) {
    if (notice) Notify(std::move(*notice));
    for (const Failure& each : told) Notify(each);
    Break(std::move(why));
  }

  // `job`, opened on the printer's side for `queue`, with its journal made in
  // `folder`; a journal that cannot be made abandons `job`.
  JournaledPrintJob(std::shared_ptr<SpoolFiles> files, std::unique_ptr<PrintJob> job,
                    std::string queue, std::unique_ptr<JobFolder> folder, const std::string& stem,
                    const JournalRules& rules, std::optional<Failure> notice)
      : job_(std::move(job)), queue_(std::move(queue)), command_(rules.command), file_(files) {
    if (notice) Notify(std::move(*notice));
    for (const Failure& told : job_->notices()) Notify(told);
    const std::string shown = folder->CurrentPath();
    // Every member of the group that shares the folder may hand a journal in,
    // whoever's run made it.
    if (std::optional<Failure> unmade = file_.Start(
            std::move(folder), shown, stem, ServerJob{job_->Number(), job_->Stamp()}, true)) {
      // Abandoned: that job never prints.
      job_.reset();
      Break(NoJournal(std::move(*unmade), rules.permission_advice));
    }
  }

  int64_t Number() const override { return job_ != nullptr ? job_->Number() : 0; }

 protected:
  std::optional<Failure> Send(std::string_view bytes) override {
    file_.Gather(bytes);
    return std::nullopt;
  }

  std::optional<Failure> PassOn() override {
    std::string taken;
    if (std::optional<Failure> failure = file_.WriteGathered(&taken))
      return JournalFailed(*failure);
    if (std::optional<Failure> unsynced = file_.SyncBytes()) return JournalFailed(*unsynced);
    file_.MarkWhole();
    // Only pages on the disk go out: the printer's side never holds a page
    // the journal could lose.
    std::optional<Failure> sent = job_->Write(taken);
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
      file_.Remove();
      return failure;
    }
    if (!failure) failure = job_->failure();
    if (file_.whole().pages == 0) {
      file_.Remove();
      return failure;
    }
    // The pages of marked bills stay, and the failure says where.
    Failure kept = failure.value_or(Failure{
        err::kDeviceIoError,
        "Erro de E/S do dispositivo: o servidor de impressão não recebeu o trabalho inteiro"});
    if (!told_) kept.description += WhereItWaits();
    file_.Keep();
    return kept;
  }

 private:
  // The journal could not keep the pages gathered (`why`), which therefore
  // never reach the printer's side; the pages before them still do, at
  // Commit.
  Failure JournalFailed(Failure why) {
    why.description +=
        ": a cópia local do trabalho de impressão não pôde ser gravada; o bloqueto não foi "
        "enviado ao servidor de impressão";
    return why;
  }

  // The job on the printer's side failed with `why`. Unless the stop signal
  // that cut its wait short still lets it hand the job in (18), it never
  // prints: `why` then tells where the pages are kept.
  Failure Lost(Failure why) {
    if (why.number != err::kUserInterrupt && file_.whole().pages > 0) {
      why.description += WhereItStays();
      told_ = true;
    }
    return why;
  }

  // For a job the printer's side did not confirm it holds: it may have
  // dropped it, or hold it all the same (an end of document that went out
  // unanswered). The hand-in asks it first.
  std::string WhereItWaits() const {
    return ". O servidor de impressão não confirmou que tem o trabalho inteiro; os seus "
           "bloquetos ficam na cópia local " +
           KeptWords(file_.path(), file_.whole(), queue_, command_);
  }

  std::string WhereItStays() const {
    return ". O servidor de impressão não imprimirá o trabalho; os seus bloquetos ficam na cópia "
           "local " +
           KeptWords(file_.path(), file_.whole(), queue_, command_);
  }

  std::unique_ptr<PrintJob> job_;  // on the printer's side; null: broken from the start
  std::string queue_;
  HandInCommand command_;
  DurableJobFile file_;  // the journal
  bool told_ = false;    // a failure has said where the journal stays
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
  const Survey survey = Look();
  std::optional<Failure> notice = PendingNotice(survey.pending, survey.removed);
  OpenedJob job = spooler_->Open(printer_name, document_name);
  if (job.job == nullptr) return job;
  // Broken from the start, the job sends nothing: no page of it to keep.
  if (job.job->failure()) {
    if (!notice) return job;
    return {std::make_unique<JournaledPrintJob>(files_, *job.job->failure(), std::move(notice),
                                                job.job->notices()),
            {}};
  }
  // Made when missing, as the log's folder is.
  OpenedFolder opened = files_->OpenFolder(journal_folder_, true);
  if (opened.folder == nullptr) {
    job.job.reset();  // abandoned: it never prints
    return {std::make_unique<JournaledPrintJob>(
                files_, NoJournal(std::move(opened.failure), rules_.permission_advice),
                std::move(notice)),
            {}};
  }
  return {std::make_unique<JournaledPrintJob>(
              files_, std::move(job.job), queue, std::move(opened.folder),
              JournalStem(queue, files_->ForbiddenInNames()), rules_, std::move(notice)),
          {}};
}

std::string JournaledSpooler::PrinterOfStem(const std::string& stem,
                                            const std::vector<std::string>& printers) const {
  std::vector<std::string> stems;
  for (const std::string& printer : printers) {
    const std::string queue = rules_.queue_of(printer);
    stems.push_back(queue.empty() ? "" : JournalStem(queue, files_->ForbiddenInNames()));
  }
  std::vector<std::string> fitting;
  for (const std::string& each : stems) {
    if (!each.empty() && SameIgnoringCase(each, stem)) fitting.push_back(each);
  }
  const std::optional<size_t> chosen = PickIgnoringCase(fitting, stem);
  if (!chosen) return "";
  for (size_t i = 0; i < stems.size(); ++i) {
    if (stems[i] == fitting[*chosen]) return printers[i];
  }
  return "";
}

bool JournaledSpooler::RemoveUnheld(const std::string& name) {
  OpenedFolder opened = files_->OpenFolder(journal_folder_, false);
  if (opened.folder == nullptr) return false;
  DurableJobFile journal(files_);
  std::optional<Failure> unread;
  if (journal.Claim(std::move(opened.folder), journal_folder_, name, &unread) !=
      ClaimResult::kClaimed) {
    return false;
  }
  journal.Remove();
  return true;
}

JournaledSpooler::Survey JournaledSpooler::Look() {
  Survey survey;
  OpenedFolder opened = files_->OpenFolder(journal_folder_, false);
  if (opened.folder == nullptr) return survey;
  const std::string shown = opened.folder->CurrentPath();
  const std::vector<Leftover> leftovers = FindLeftovers(*opened.folder, *files_, shown);
  if (leftovers.empty()) return survey;
  const std::vector<std::string> printers = spooler_->Printers();
  for (const Leftover& leftover : leftovers) {
    const HiddenJob hidden = ReadHiddenJobName(leftover.name).value_or(HiddenJob{});
    const std::string printer = PrinterOfStem(hidden.stem, printers);
    const std::string shown_printer = printer.empty() ? hidden.stem : printer;
    if (printer.empty()) {
      survey.pending.push_back(PendingOf(
          leftover, shown_printer,
          "nenhuma impressora desta instalação imprime na fila '" + hidden.stem + "' agora", true,
          rules_.command));
      continue;
    }
    if (hidden.server_job.number == 0) {
      survey.pending.push_back(PendingOf(leftover, printer,
                                         "a cópia não registra o número do trabalho no servidor de "
                                         "impressão",
                                         true, rules_.command));
      continue;
    }
    const std::string job = "o trabalho " + std::to_string(hidden.server_job.number);
    const JobFateAnswer answer = spooler_->Fate(printer, hidden.server_job);
    if (ServerHasIt(answer.fate)) {
      if (RemoveUnheld(leftover.name)) {
        survey.removed.push_back("'" + leftover.path +
                                 "': removida, o servidor de impressão já tem " + job + " (" +
                                 answer.said + ")");
      }
      continue;
    }
    const bool never = answer.fate == JobFate::kNotPrinted;
    survey.pending.push_back(
        PendingOf(leftover, printer,
                  (never ? "o servidor de impressão nunca recebeu inteiro " + job
                         : "o servidor de impressão não sabe dizer se imprimiu " + job) +
                      " (" + answer.said + ")",
                  !never, rules_.command));
  }
  return survey;
}

std::vector<PendingJob> JournaledSpooler::Pending() {
  std::vector<PendingJob> pending = Look().pending;
  std::sort(pending.begin(), pending.end(),
            [](const PendingJob& a, const PendingJob& b) { return a.path < b.path; });
  return pending;
}

HandInOutcome JournaledSpooler::HandIn(const std::string& path, bool paper_checked) {
  const SplitPath split = SplitAtLastSeparator(path);
  const std::optional<HiddenJob> hidden = ReadHiddenJobName(split.name);
  OpenedFolder there = files_->OpenFolder(split.folder, false);
  OpenedFolder journals = files_->OpenFolder(journal_folder_, false);
  if (!hidden || there.folder == nullptr || journals.folder == nullptr ||
      there.folder->Identity() != journals.folder->Identity()) {
    const std::string where =
        journals.folder != nullptr ? journals.folder->CurrentPath() : journal_folder_;
    return Outcome(HandInResult::kNothingToDo, err::kPathNotFound,
                   "Caminho não encontrado: '" + path +
                       "' não é uma cópia local pendente desta instalação: as cópias locais são "
                       "os arquivos ocultos .*.part da pasta '" +
                       where + "'; uma que esteja em outro lugar deve voltar para lá");
  }
  const std::string shown = journals.folder->CurrentPath();
  DurableJobFile journal(files_);
  std::optional<Failure> unread;
  const ClaimResult claim = journal.Claim(std::move(there.folder), shown, split.name, &unread);
  if (std::optional<HandInOutcome> refused =
          Unclaimed(claim, unread, path, "cópia local pendente", "imprime")) {
    return *refused;
  }
  const WholePages whole = journal.whole();
  if (whole.pages == 0) {
    journal.Remove();
    return Outcome(HandInResult::kNothingToDo, 0,
                   "'" + path +
                       "' não continha nenhum bloqueto inteiro, nem duplicata marcada "
                       "por ele: foi removida");
  }
  const std::string printer = PrinterOfStem(hidden->stem, spooler_->Printers());
  if (printer.empty()) {
    return Outcome(HandInResult::kFailed, err::kPathNotFound,
                   "Caminho não encontrado: nenhuma impressora desta instalação imprime na fila '" +
                       hidden->stem + "' da cópia local '" + path + "'; nada foi feito");
  }
  if (hidden->server_job.number > 0) {
    const std::string job = "o trabalho " + std::to_string(hidden->server_job.number);
    const JobFateAnswer answer = spooler_->Fate(printer, hidden->server_job);
    if (ServerHasIt(answer.fate)) {
      journal.Remove();
      return Outcome(HandInResult::kNothingToDo, 0,
                     "O servidor de impressão já tem " + job + " da impressora '" + printer +
                         "' (" + answer.said + "): a cópia local '" + path + "' foi removida");
    }
    if (answer.fate != JobFate::kNotPrinted && !paper_checked) {
      return Outcome(HandInResult::kCheckPaper, 0,
                     "O servidor de impressão não sabe dizer se imprimiu " + job +
                         " da impressora '" + printer + "' (" + answer.said +
                         "): confira o papel; se os bloquetos não estiverem lá, " +
                         rules_.command(path, true));
    }
  } else if (!paper_checked) {
    return Outcome(HandInResult::kCheckPaper, 0,
                   "A cópia local '" + path +
                       "' não registra o número do seu trabalho no servidor de impressão, que "
                       "talvez já o tenha impresso: confira o papel; se os bloquetos não "
                       "estiverem lá, " +
                       rules_.command(path, true));
  }

  OpenedJob opened = spooler_->Open(printer, kHandInDocument);
  if (opened.job == nullptr) return {HandInResult::kFailed, opened.failure};
  if (opened.job->failure()) return {HandInResult::kFailed, *opened.job->failure()};
  // Named after the new job before a byte of it goes out: killed from here
  // on, the journal's next fate is that job's.
  const std::string renamed =
      WithServerJob(journal.name(), ServerJob{opened.job->Number(), opened.job->Stamp()});
  if (renamed != journal.name()) {
    bool taken = false;
    std::optional<Failure> unnamed = journal.Rename(renamed, &taken);
    if (!unnamed) unnamed = journal.SyncFolder();
    if (unnamed) return {HandInResult::kFailed, *unnamed};
  }
  std::optional<Failure> failure;
  std::string bytes;
  // Only the whole pages: the torn tail stays in the journal, never sent.
  for (int64_t at = 0; at < whole.bytes && !failure;) {
    const size_t wanted = static_cast<size_t>(std::min<int64_t>(whole.bytes - at, kSendSize));
    failure = journal.Read(at, wanted, &bytes);
    if (!failure && bytes.size() != wanted) {
      failure = Failure{err::kDeviceIoError, "Erro de E/S do dispositivo: a cópia local '" + path +
                                                 "' encolheu enquanto era entregue"};
    }
    if (!failure) failure = opened.job->Write(bytes);
    at += static_cast<int64_t>(wanted);
  }
  if (!failure) failure = opened.job->Flush();
  const std::optional<Failure> committed = opened.job->Commit();
  if (!failure) failure = committed;
  const std::string kept = files_->Join(shown, journal.name());
  if (!opened.job->handed_in()) {
    Failure why = failure.value_or(Failure{
        err::kDeviceIoError,
        "Erro de E/S do dispositivo: o servidor de impressão não recebeu o trabalho inteiro"});
    why.description += ". A cópia local fica em '" + kept + "'";
    return {HandInResult::kFailed, why};
  }
  const int64_t number = opened.job->Number();
  journal.Remove();
  return Outcome(HandInResult::kHandedIn, 0,
                 "os " + std::to_string(whole.pages) + " bloqueto(s) inteiro(s) de '" + path +
                     "' foram para a impressora '" + printer + "' como o trabalho " +
                     std::to_string(number) + "; a cópia local foi removida");
}

}  // namespace banslip
