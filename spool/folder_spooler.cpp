#include "spool/folder_spooler.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "values/text.h"

namespace banslip {

namespace {

constexpr size_t kMaxDocumentName = 128;  // bytes; leaves room for the suffixes in NAME_MAX
constexpr char kJobExtension[] = ".prn";
constexpr int kMaxNamingTries = 10000;
// Bytes gathered before they go to the file unasked: many slips.
constexpr size_t kMaxGathered = 64 * 1024;

// The document name comes from the caller: it must name one file in the
// printer's folder and nothing else, and the finished job must not be hidden.
std::string SafeDocumentName(const std::string& name, std::string_view forbidden) {
  std::string safe = name;
  for (char& c : safe) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '/' || c == '\\' ||
        forbidden.find(c) != std::string_view::npos) {
      c = '_';
    }
  }
  if (safe.size() > kMaxDocumentName) {
    size_t cut = kMaxDocumentName;
    // Never cut a UTF-8 sequence in two.
    while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) --cut;
    safe.resize(cut);
  }
  if (safe.empty()) return "_";
  if (safe[0] == '.') safe[0] = '_';
  return safe;
}

// Highest NNNNNN among "<document>-NNNNNN.prn" in `names`; 0 when none.
int64_t HighestJobNumber(const std::vector<std::string>& names, const std::string& document) {
  int64_t highest = 0;
  const std::string prefix = document + "-";
  const size_t extension = sizeof(kJobExtension) - 1;
  for (const std::string_view name : names) {
    if (name.size() < prefix.size() + 6 + extension || !name.starts_with(prefix) ||
        !name.ends_with(kJobExtension)) {
      continue;
    }
    const std::string_view digits =
        name.substr(prefix.size(), name.size() - prefix.size() - extension);
    if (digits.size() > 15) continue;  // not one of ours; would not fit
    int64_t number = 0;
    bool all_digits = true;
    for (char c : digits) {
      if (c < '0' || c > '9') {
        all_digits = false;
        break;
      }
      number = number * 10 + (c - '0');
    }
    if (all_digits && number > highest) highest = number;
  }
  return highest;
}

std::string JobFileName(const std::string& document, int64_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return document + "-" + digits + kJobExtension;
}

Failure NoSuchPrinter(const std::string& spool_folder, const std::string& printer_name) {
  return Failure{err::kPathNotFound, "Caminho não encontrado: não há pasta da impressora '" +
                                         printer_name + "' em '" + spool_folder + "'"};
}

// One job: the hidden file and the bytes gathered for it.
class FolderPrintJob : public PrintJob {
 public:
  FolderPrintJob(std::shared_ptr<SpoolFiles> files, std::string folder, std::string printer,
                 const std::string& document_name, LeftoverInstruction instruction)
      : files_(std::move(files)),
        folder_(std::move(folder)),
        printer_(std::move(printer)),
        document_name_(SafeDocumentName(document_name, files_->ForbiddenInNames())),
        instruction_(std::move(instruction)) {
    OpenedFolder opened = files_->OpenFolder(folder_, false);
    if (opened.folder == nullptr) {
      BreakFromTheStart(opened.failure);
      return;
    }
    held_ = std::move(opened.folder);
    ReportLeftovers();
    CreatedJobFile created = held_->Create(document_name_, false);
    if (created.file == nullptr) {
      BreakFromTheStart(created.failure);
      return;
    }
    file_ = std::move(created.file);
    temp_name_ = std::move(created.name);
    identity_ = file_->Identity();
    temp_path_ = files_->Join(folder_, temp_name_);
    // Its name on the disk at once (one sync a job), so that a power cut does
    // not lose the whole file of a job whose slips count as printed.
    if (std::optional<Failure> unsynced = held_->Sync()) BreakFromTheStart(*unsynced);
  }
  ~FolderPrintJob() override { Remove(); }

  int64_t Number() const override { return number_; }

 protected:
  std::optional<Failure> Send(std::string_view bytes) override {
    gathered_.append(bytes);
    if (gathered_.size() >= kMaxGathered) return WriteGathered();
    return std::nullopt;
  }

  std::optional<Failure> PassOn() override {
    if (std::optional<Failure> failure = WriteGathered()) return failure;
    // What passes on here may count as printed once this answers: it must
    // outlive a power cut, as the mark made after it does.
    if (std::optional<Failure> unsynced = file_->Sync(false)) return unsynced;
    if (std::optional<Failure> away = Stranded()) {
      // Commit can no longer hand the job in; what the pages flushed before
      // stand for must not be lost with it.
      stranded_ = true;
      if (whole_.pages > 0) away->description += WhereItStays();
      return away;
    }
    whole_ = written_;
    return std::nullopt;
  }

  std::optional<Failure> Complete() override {
    if (file_ == nullptr) return std::nullopt;  // never started: broken from the start
    // Its failure has told where the file stays.
    if (stranded_) return LeaveBehind(Failure{err::kPathNotFound, ""});
    // What reached the file up to the last whole page is named even after a
    // failed write, as a spooler prints what it was given; the job driver has
    // reported the failure. The half page after it would print as half a form
    // and make its middle the printer's top of form for the next job.
    std::optional<Failure> failure = broken() ? std::nullopt : WriteGathered();
    if (broken() || failure) {
      if (whole_.bytes == 0) {
        Remove();
        return failure;
      }
      if (std::optional<Failure> uncut = file_->Truncate(whole_.bytes)) return LeaveBehind(*uncut);
      written_ = whole_;
    }
    // The job must be whole on disk before it can be seen under its final name.
    if (std::optional<Failure> unsynced = file_->Sync(true)) return LeaveBehind(*unsynced);
    if (std::optional<Failure> away = Stranded()) return LeaveBehind(std::move(*away));

    int64_t number = HighestJobNumber(held_->Names(), document_name_);
    for (int attempt = 0; attempt < kMaxNamingTries; ++attempt) {
      ++number;
      const std::string final_name = JobFileName(document_name_, number);
      bool taken = false;
      std::optional<Failure> unnamed = held_->Rename(temp_name_, final_name, &taken);
      if (taken) continue;  // another program took this number first
      if (unnamed) return LeaveBehind(std::move(*unnamed));
      // The lock goes only now: until its final name the file is a live job's.
      file_.reset();
      temp_name_.clear();
      temp_path_.clear();
      number_ = number;
      HandedIn();
      if (std::optional<Failure> unsynced = held_->Sync()) {
        return Failure{err::kDeviceIoError,
                       "Erro de E/S do dispositivo: o trabalho foi entregue como '" +
                           files_->Join(folder_, final_name) +
                           "', mas a pasta da impressora não pôde ser gravada no disco (" +
                           unsynced->description +
                           "): uma queda de energia ainda pode desfazer a entrega"};
      }
      return failure;
    }
    return LeaveBehind(Failure{err::kDeviceIoError,
                               "Erro de E/S do dispositivo: não há número livre para o trabalho "
                               "na pasta da impressora '" +
                                   folder_ + "'"});
  }

 private:
  void BreakFromTheStart(const Failure& why) {
    Remove();
    Break(Failure{err::kDeviceIoError,
                  "Erro de E/S do dispositivo: o trabalho de impressão não pôde ser criado "
                  "na pasta da impressora: " +
                      why.description});
  }

  // Every hidden file that a dead writer left in the printer's folder.
  void ReportLeftovers() {
    for (const std::string& name : HiddenJobFiles(held_->Names())) {
      if (std::optional<Failure> left =
              LeftoverJob(*held_, name, files_->Join(folder_, name), printer_, instruction_,
                          kSpoolLeftover)) {
        Notify(std::move(*left));
      }
    }
  }

  // Writes what was gathered to the file; the failure that broke the job.
  std::optional<Failure> WriteGathered() {
    std::optional<Failure> failure = AppendCounted(*file_, gathered_, &written_);
    // What could not be written is dropped: a later flush must not put it
    // after bytes that follow it.
    gathered_.clear();
    if (failure) return failure;
    // A job file removed meanwhile (its printer folder deleted, say) still
    // takes writes, but they can never reach the printer.
    if (file_->Removed()) return Removed();
    return std::nullopt;
  }

  Failure Removed() const {
    return Failure{err::kDeviceIoError,
                   "Erro de E/S do dispositivo: o arquivo do trabalho foi removido da pasta da "
                   "impressora '" +
                       folder_ + "'"};
  }

  // Why the file no longer stands where Commit would name it: the same file
  // at its hidden name in the folder it was made in, which is still the
  // folder at the printer's path and still takes files. Nothing while it does.
  std::optional<Failure> Stranded() const {
    if (file_->Removed()) return Removed();
    if (!held_->StillAtItsPath()) {
      return Failure{err::kPathNotFound, "Caminho não encontrado: a pasta da impressora '" +
                                             folder_ +
                                             "' foi movida, trocada ou apagada durante o trabalho"};
    }
    if (held_->IdentityOf(temp_name_) != identity_) {
      return Failure{err::kPathNotFound, "Caminho não encontrado: o arquivo do trabalho '" +
                                             temp_path_ +
                                             "' foi movido ou trocado durante o trabalho"};
    }
    if (std::optional<Failure> refused = files_->CanMakeFilesIn(folder_, false)) {
      refused->description += ": a pasta da impressora deixou de aceitar o trabalho";
      return refused;
    }
    return std::nullopt;
  }

  // The name of the job's file in the folder it was made in, also after
  // someone renamed it there; nothing when it is no longer there.
  std::optional<std::string> NameInFolder() const {
    if (!temp_name_.empty() && held_->IdentityOf(temp_name_) == identity_) return temp_name_;
    for (const std::string& name : held_->Names()) {
      if (held_->IdentityOf(name) == identity_) return name;
    }
    return std::nullopt;
  }

  // Where the file stays when it is not handed in, and what its whole pages
  // are; for a file whose whole pages count as printed.
  std::string WhereItStays() const {
    const std::string pages = std::to_string(whole_.pages) + " bloqueto(s) inteiro(s)";
    const std::optional<std::string> name = NameInFolder();
    if (!name) {
      // Taken out of its folder by someone else: the program cannot tell where to.
      return ". O trabalho não será entregue: o seu arquivo, com " + pages +
             " cujas duplicatas já estão marcadas como impressas (a última talvez não), foi "
             "levado da pasta onde foi criado para um lugar que o programa não conhece";
    }
    const std::string where = files_->Join(held_->CurrentPath(), *name);
    return ". O trabalho não será entregue e fica em '" + where + "' (" +
           std::to_string(whole_.bytes) + " bytes). " +
           WholePagesReport(whole_, printer_, where, instruction_);
  }

  // The job cannot be handed in, for `why`. A file whose flushed pages may
  // count as printed stays where it is, cut back to them and synced, its lock
  // released; `why` then says where and how to hand it in. Any other goes.
  Failure LeaveBehind(Failure why) {
    if (whole_.pages == 0 || file_->Removed()) {
      Remove();
      return why;
    }
    if (written_.bytes != whole_.bytes && !file_->Truncate(whole_.bytes)) written_ = whole_;
    file_->Sync(false);
    why.description += WhereItStays();
    // Closing releases the lock: from now on the file is a leftover, which
    // the next job on the printer reports.
    file_.reset();
    gathered_.clear();
    temp_name_.clear();
    temp_path_.clear();
    return why;
  }

  // Removes the job's file, and only it: also from a folder moved meanwhile
  // or under a name given it meanwhile, never a file put at its name since.
  void Remove() {
    if (file_ == nullptr) return;
    if (const std::optional<std::string> name = NameInFolder()) held_->Remove(*name);
    file_.reset();
    gathered_.clear();
    temp_name_.clear();
    temp_path_.clear();
  }

  std::shared_ptr<SpoolFiles> files_;
  std::string folder_;         // the printer's folder
  std::string printer_;        // its name in the spool folder
  std::string document_name_;  // made safe for a file name
  LeftoverInstruction instruction_;
  std::unique_ptr<JobFolder> held_;  // the folder the file was made in
  std::string temp_name_;  // the hidden file's name, until it has its final one
  std::string temp_path_;  // the same, in the printer's folder
  std::unique_ptr<JobFile> file_;  // open while the document is being written
  FileIdentity identity_;
  std::string gathered_;       // taken, not yet in the file
  WholePages written_;      // the bytes in the file, and the form feeds in them
  WholePages whole_;        // the same at the last Flush that succeeded
  bool stranded_ = false;      // a Flush found the file no longer where it is handed in
  int64_t number_ = 0;         // of the final name
};

}  // namespace

FolderSpooler::FolderSpooler(std::string spool_folder, std::shared_ptr<SpoolFiles> files,
                             LeftoverInstruction instruction)
    : spool_folder_(std::move(spool_folder)),
      files_(std::move(files)),
      instruction_(std::move(instruction)) {}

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
                                           document_name, instruction_),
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

}  // namespace banslip
