#include "spool/folder_spooler.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "spool/durable_job_file.h"
#include "spool/job_names.h"
#include "values/text.h"

namespace banslip {

namespace {

// Bytes gathered before they go to the file unasked: many slips.
constexpr size_t kMaxGathered = 64 * 1024;

Failure NoSuchPrinter(const std::string& spool_folder, const std::string& printer_name) {
  return Failure{err::kPathNotFound, "Caminho não encontrado: não há pasta da impressora '" +
                                         printer_name + "' em '" + spool_folder + "'"};
}

// One job: the hidden file and the bytes gathered for it.
class FolderPrintJob : public PrintJob {
 public:
  FolderPrintJob(std::shared_ptr<SpoolFiles> files, std::string folder, std::string printer,
                 const std::string& document_name, HandInCommand command,
                 std::optional<Failure> notice)
      : files_(files),
        folder_(std::move(folder)),
        printer_(std::move(printer)),
        document_name_(SafeDocumentName(document_name, files->ForbiddenInNames())),
        command_(std::move(command)),
        file_(files) {
    if (notice) Notify(std::move(*notice));
    OpenedFolder opened = files_->OpenFolder(folder_, false);
    if (opened.folder == nullptr) {
      BreakFromTheStart(opened.failure);
      return;
    }
    if (std::optional<Failure> unmade =
            file_.Start(std::move(opened.folder), folder_, document_name_, ServerJob{}, false)) {
      BreakFromTheStart(*unmade);
    }
  }

  int64_t Number() const override { return number_; }

 protected:
  std::optional<Failure> Send(std::string_view bytes) override {
    file_.Gather(bytes);
    if (file_.gathered_size() >= kMaxGathered) return WriteGathered();
    return std::nullopt;
  }

  std::optional<Failure> PassOn() override {
    if (std::optional<Failure> failure = WriteGathered()) return failure;
    // What passes on here may count as printed once this answers: it must
    // outlive a power cut, as the mark made after it does.
    if (std::optional<Failure> unsynced = file_.SyncBytes()) return unsynced;
    if (std::optional<Failure> away = file_.WhyNotWhereHandedIn(folder_)) {
      // Commit can no longer hand the job in; what the pages flushed before
      // stand for must not be lost with it.
      file_.Strand();
      if (file_.whole().pages > 0) away->description += WhereItStays();
      return away;
    }
    file_.MarkWhole();
    return std::nullopt;
  }

  std::optional<Failure> Complete() override {
    if (file_.state() == DurableState::kNone) return std::nullopt;  // broken from the start
    // Its failure has told where the file stays.
    if (file_.state() == DurableState::kStranded) {
      file_.Keep();
      return std::nullopt;
    }
    // What reached the file up to the last whole page is named even after a
    // failed write, as a spooler prints what it was given; the job driver has
    // reported the failure. The half page after it would print as half a form
    // and make its middle the printer's top of form for the next job.
    std::optional<Failure> failure = broken() ? std::nullopt : WriteGathered();
    if (broken() || failure) {
      if (file_.whole().bytes == 0) {
        file_.Remove();
        return failure;
      }
      if (std::optional<Failure> uncut = file_.CutBackToWhole()) return LeaveBehind(*uncut);
    }
    // The job must be whole on disk before it can be seen under its final name.
    if (std::optional<Failure> unsynced = file_.SyncAll()) return LeaveBehind(*unsynced);
    if (std::optional<Failure> away = file_.WhyNotWhereHandedIn(folder_)) {
      return LeaveBehind(std::move(*away));
    }
    int64_t number = 0;
    std::string final_name;
    if (std::optional<Failure> unnamed =
            file_.NameAsFinished(document_name_, &number, &final_name)) {
      return LeaveBehind(std::move(*unnamed));
    }
    // The lock goes only now: until its final name the file is a live job's.
    file_.Release();
    number_ = number;
    HandedIn();
    if (std::optional<Failure> unsynced = file_.SyncFolder()) {
      return Failure{err::kDeviceIoError,
                     "Erro de E/S do dispositivo: o trabalho foi entregue como '" +
                         files_->Join(folder_, final_name) +
                         "', mas a pasta da impressora não pôde ser gravada no disco (" +
                         unsynced->description +
                         "): uma queda de energia ainda pode desfazer a entrega"};
    }
    return failure;
  }

 private:
  void BreakFromTheStart(const Failure& why) {
    Break(Failure{err::kDeviceIoError,
                  "Erro de E/S do dispositivo: o trabalho de impressão não pôde ser criado "
                  "na pasta da impressora: " +
                      why.description});
  }

  // Writes what was gathered to the file; the failure that broke the job.
  std::optional<Failure> WriteGathered() {
    if (std::optional<Failure> failure = file_.WriteGathered()) return failure;
    // A job file removed meanwhile (its printer folder deleted, say) still
    // takes writes, but they can never reach the printer.
    if (file_.FileRemoved()) return file_.WhyNotWhereHandedIn(folder_);
    return std::nullopt;
  }

  // Where the file stays when it is not handed in, and what its whole pages
  // are; for a file whose whole pages count as printed.
  std::string WhereItStays() const {
    const WholePages& whole = file_.whole();
    const std::string where = file_.WhereItStands();
    if (where.empty()) {
      // Taken out of its folder by someone else: the program cannot tell where to.
      return ". O trabalho não será entregue: o seu arquivo, com " + std::to_string(whole.pages) +
             " bloqueto(s) inteiro(s) cujas duplicatas já estão marcadas como impressas (a última "
             "talvez não), foi levado da pasta onde foi criado para um lugar que o programa não "
             "conhece";
    }
    std::string words = ". O trabalho não será entregue e fica em ";
    if (file_.folder()->StillAtItsPath())
      return words + KeptWords(where, whole, printer_, command_);
    // Handed in only from the printer's folder, where its number is given.
    const std::string back = files_->Join(folder_, *file_.NameInFolder());
    return words + LeftoverFacts(where, whole.bytes, whole, printer_) +
           "; para entregá-los, leve-o de volta para a pasta da impressora '" + folder_ +
           "' e então " + command_(back, false);
  }

  // The job cannot be handed in, for `why`. A file whose flushed pages may
  // count as printed stays where it is, cut back to them and synced, its lock
  // released; `why` then says where and how to hand it in. Any other goes.
  Failure LeaveBehind(Failure why) {
    const std::string stays = file_.whole().pages > 0 && !file_.FileRemoved() ? WhereItStays() : "";
    if (file_.Keep()) why.description += stays;
    return why;
  }

  std::shared_ptr<SpoolFiles> files_;
  std::string folder_;         // the printer's folder
  std::string printer_;        // its name in the spool folder
  std::string document_name_;  // made safe for a file name
  HandInCommand command_;
  DurableJobFile file_;
  int64_t number_ = 0;  // of the final name
};

}  // namespace

FolderSpooler::FolderSpooler(std::string spool_folder, std::shared_ptr<SpoolFiles> files,
                             HandInCommand command)
    : spool_folder_(std::move(spool_folder)),
      files_(std::move(files)),
      command_(std::move(command)) {}

std::optional<Failure> FolderSpooler::Find(const std::string& printer_name,
                                           std::string* found) const {
  if (printer_name.empty()) return NoSuchPrinter(spool_folder_, printer_name);
  std::vector<std::string> folders;
  if (std::optional<Failure> why = files_->Folders(spool_folder_, &folders)) {
    why->description +=
        " (a pasta de impressão, onde se procura a pasta da impressora '" + printer_name + "')";
    return why;
  }
  std::erase_if(folders,
                [&](const std::string& name) { return !SameIgnoringCase(name, printer_name); });
  // Two printers that differ only in case, neither named exactly: no guess.
  const std::optional<size_t> chosen = PickIgnoringCase(folders, printer_name);
  if (!chosen && folders.size() > 1) {
    std::string names;
    for (const std::string& name : folders) names += (names.empty() ? "'" : ", '") + name + "'";
    return Failure{err::kPathNotFound,
                   "Caminho não encontrado: a impressora '" + printer_name +
                       "' pode ser qualquer das pastas " + names + " em '" + spool_folder_ +
                       "', que diferem só em maiúsculas e minúsculas: renomeie uma "
                       "delas ou escreva o nome exato em Nome"};
  }
  if (!chosen) return NoSuchPrinter(spool_folder_, printer_name);
  *found = folders[*chosen];
  return std::nullopt;
}

OpenedJob FolderSpooler::Open(const std::string& printer_name, const std::string& document_name) {
  std::string found;
  if (std::optional<Failure> why = Find(printer_name, &found)) return {nullptr, std::move(*why)};
  return {std::make_unique<FolderPrintJob>(files_, files_->Join(spool_folder_, found), found,
                                           document_name, command_, PendingNotice(Pending(), {})),
          {}};
}

std::optional<Failure> FolderSpooler::Check(const std::string& printer_name) {
  std::string found;
  if (std::optional<Failure> why = Find(printer_name, &found)) return why;
  // A job makes its file in the printer's folder as the user who runs it.
  return files_->CanMakeFilesIn(files_->Join(spool_folder_, found), false);
}

std::vector<std::string> FolderSpooler::Printers() {
  std::vector<std::string> names;
  if (files_->Folders(spool_folder_, &names)) return {};
  // Hidden folders are never printers a settings file would name.
  std::erase_if(names, [](const std::string& name) { return name.starts_with('.'); });
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<PendingJob> FolderSpooler::Pending() {
  std::vector<PendingJob> pending;
  for (const std::string& printer : Printers()) {
    const std::string folder = files_->Join(spool_folder_, printer);
    OpenedFolder opened = files_->OpenFolder(folder, false);
    if (opened.folder == nullptr) continue;
    for (const Leftover& leftover : FindLeftovers(*opened.folder, *files_, folder)) {
      pending.push_back(PendingOf(leftover, printer, "", false, command_));
    }
  }
  std::sort(pending.begin(), pending.end(),
            [](const PendingJob& a, const PendingJob& b) { return a.path < b.path; });
  return pending;
}

HandInOutcome FolderSpooler::HandIn(const std::string& path, bool) {
  const SplitPath split = SplitAtLastSeparator(path);
  const std::optional<HiddenJob> hidden = ReadHiddenJobName(split.name);
  OpenedFolder there = files_->OpenFolder(split.folder, false);
  if (!hidden || there.folder == nullptr) {
    return Outcome(HandInResult::kNothingToDo, err::kPathNotFound,
                   "Caminho não encontrado: '" + path +
                       "' não é um trabalho pendente desta instalação (os dela são os arquivos "
                       "ocultos .*.part das pastas das impressoras em '" +
                       spool_folder_ + "')");
  }
  std::string printer;
  for (const std::string& name : Printers()) {
    OpenedFolder folder = files_->OpenFolder(files_->Join(spool_folder_, name), false);
    if (folder.folder != nullptr && folder.folder->Identity() == there.folder->Identity()) {
      printer = name;
      break;
    }
  }
  if (printer.empty()) {
    return Outcome(HandInResult::kNothingToDo, err::kPathNotFound,
                   "Caminho não encontrado: '" + path + "' não está numa pasta de impressora de '" +
                       spool_folder_ +
                       "': leve-o para a pasta da impressora a que se destina, em '" +
                       spool_folder_ + "', e entregue-o de lá");
  }
  const std::string folder = files_->Join(spool_folder_, printer);
  DurableJobFile file(files_);
  std::optional<Failure> unread;
  const ClaimResult claim = file.Claim(std::move(there.folder), folder, split.name, &unread);
  if (std::optional<HandInOutcome> refused =
          Unclaimed(claim, unread, path, "trabalho pendente", "grava")) {
    return *refused;
  }
  if (file.whole().pages == 0) {
    // No bill can have been marked for a slip it never held whole.
    file.Remove();
    return Outcome(HandInResult::kNothingToDo, 0,
                   "'" + path +
                       "' não continha nenhum bloqueto inteiro, nem duplicata marcada "
                       "por ele: foi removido");
  }
  const WholePages whole = file.whole();
  std::optional<Failure> failed = file.CutBackToWhole();
  if (!failed) failed = file.SyncAll();
  int64_t number = 0;
  std::string final_name;
  if (!failed) failed = file.NameAsFinished(hidden->stem, &number, &final_name);
  if (failed) return {HandInResult::kFailed, *failed};
  file.Release();
  const std::string finished = files_->Join(folder, final_name);
  std::string words = "os " + std::to_string(whole.pages) + " bloqueto(s) inteiro(s) de '" + path +
                      "' estão agora no trabalho '" + finished + "' da impressora '" + printer +
                      "'";
  if (std::optional<Failure> unsynced = file.SyncFolder()) {
    words += ", mas a pasta da impressora não pôde ser gravada no disco (" + unsynced->description +
             "): uma queda de energia ainda pode desfazer a entrega";
  }
  return Outcome(HandInResult::kHandedIn, 0, words);
}

}  // namespace banslip
