#include "spool/durable_job_file.h"

#include <utility>

namespace banslip {

namespace {
constexpr int kMaxNamingTries = 10000;
}  // namespace

DurableJobFile::~DurableJobFile() {
  if (state_ == DurableState::kWriting || state_ == DurableState::kStranded) Remove();
  Close();
}

void DurableJobFile::Close() {
  adopted_ = nullptr;
  file_.reset();
  gathered_.clear();
}

std::optional<Failure> DurableJobFile::Start(std::unique_ptr<JobFolder> folder,
                                             std::string shown_folder, const std::string& stem,
                                             const ServerJob& server_job, bool shared) {
  if (state_ != DurableState::kNone) return std::nullopt;
  CreatedJobFile created = folder->Create(stem, server_job, shared);
  if (created.file == nullptr) return std::move(created.failure);
  folder_ = std::move(folder);
  shown_folder_ = std::move(shown_folder);
  file_ = std::move(created.file);
  name_ = std::move(created.name);
  path_ = files_->Join(shown_folder_, name_);
  identity_ = file_->Identity();
  state_ = DurableState::kWriting;
  if (std::optional<Failure> unsynced = folder_->Sync()) {
    Remove();
    state_ = DurableState::kNone;
    return unsynced;
  }
  return std::nullopt;
}

ClaimResult DurableJobFile::Claim(std::unique_ptr<JobFolder> folder, std::string shown_folder,
                                  const std::string& name, std::optional<Failure>* failure) {
  if (state_ != DurableState::kNone) return ClaimResult::kFailed;
  AdoptedJobFile adopted = folder->Adopt(name);
  if (adopted.held) return ClaimResult::kHeld;
  if (adopted.file == nullptr) {
    *failure = std::move(adopted.failure);
    return ClaimResult::kMissing;
  }
  // Another hand-in that opened the file before this one may have named it
  // a finished job since, or removed it: the name no longer leads to it.
  if (folder->IdentityOf(name) != adopted.file->Identity() || adopted.file->Removed()) {
    return ClaimResult::kMissing;
  }
  const PageCount counted = adopted.file->CountWholePages();
  if (counted.unread) {
    *failure = counted.unread;
    return ClaimResult::kFailed;
  }
  folder_ = std::move(folder);
  shown_folder_ = std::move(shown_folder);
  adopted_ = adopted.file.get();
  size_ = adopted.file->Size();
  identity_ = adopted.file->Identity();
  file_ = std::move(adopted.file);
  name_ = name;
  path_ = files_->Join(shown_folder_, name_);
  whole_ = counted.whole;
  written_ = {counted.whole.pages, size_};
  state_ = DurableState::kClaimed;
  return ClaimResult::kClaimed;
}

std::optional<Failure> DurableJobFile::WriteGathered(std::string* taken) {
  if (state_ != DurableState::kWriting) {
    gathered_.clear();
    return std::nullopt;
  }
  const int64_t before = written_.bytes;
  std::optional<Failure> failure = AppendCounted(*file_, gathered_, &written_);
  if (taken != nullptr) *taken = gathered_.substr(0, static_cast<size_t>(written_.bytes - before));
  gathered_.clear();
  return failure;
}

std::optional<Failure> DurableJobFile::SyncBytes() {
  if (!Open()) return std::nullopt;
  return file_->Sync(false);
}

void DurableJobFile::Strand() {
  if (state_ == DurableState::kWriting) state_ = DurableState::kStranded;
}

bool DurableJobFile::Keep() {
  if (state_ != DurableState::kWriting && state_ != DurableState::kStranded) return false;
  if (whole_.pages == 0 || file_->Removed()) {
    Remove();
    return false;
  }
  if (written_.bytes != whole_.bytes && !file_->Truncate(whole_.bytes)) written_ = whole_;
  file_->Sync(false);
  // Closing releases the lock: from now on the file is a leftover, which the
  // next run reports.
  Close();
  state_ = DurableState::kKept;
  return true;
}

void DurableJobFile::Remove() {
  if (!Open()) return;
  if (const std::optional<std::string> name = NameInFolder()) folder_->Remove(*name);
  Close();
  state_ = DurableState::kGone;
}

void DurableJobFile::Release() {
  if (!Open()) return;
  Close();
  state_ = DurableState::kGone;
}

std::optional<Failure> DurableJobFile::CutBackToWhole() {
  if (!Open() || written_.bytes == whole_.bytes) return std::nullopt;
  if (std::optional<Failure> uncut = file_->Truncate(whole_.bytes)) return uncut;
  written_ = whole_;
  return std::nullopt;
}

std::optional<Failure> DurableJobFile::SyncAll() {
  if (!Open()) return std::nullopt;
  return file_->Sync(true);
}

std::optional<Failure> DurableJobFile::SyncFolder() {
  if (folder_ == nullptr) return std::nullopt;
  return folder_->Sync();
}

std::optional<Failure> DurableJobFile::Rename(const std::string& to, bool* taken) {
  *taken = false;
  if (!Open()) return std::nullopt;
  if (std::optional<Failure> unnamed = folder_->Rename(name_, to, taken)) return unnamed;
  name_ = to;
  return std::nullopt;
}

std::optional<Failure> DurableJobFile::NameAsFinished(const std::string& document, int64_t* number,
                                                      std::string* final_name) {
  int64_t next = HighestJobNumber(folder_->Names(), document);
  for (int attempt = 0; attempt < kMaxNamingTries; ++attempt) {
    ++next;
    bool taken = false;
    std::optional<Failure> unnamed = Rename(FinishedJobName(document, next), &taken);
    if (taken) continue;  // another program took this number first
    if (unnamed) return unnamed;
    *number = next;
    *final_name = name_;
    return std::nullopt;
  }
  return Failure{err::kDeviceIoError,
                 "Erro de E/S do dispositivo: não há número livre para o trabalho na pasta da "
                 "impressora '" +
                     shown_folder_ + "'"};
}

std::optional<Failure> DurableJobFile::Read(int64_t offset, size_t size, std::string* bytes) {
  bytes->clear();
  if (adopted_ == nullptr) return std::nullopt;
  return adopted_->Read(offset, size, bytes);
}

std::optional<Failure> DurableJobFile::WhyNotWhereHandedIn(
    const std::string& printer_folder) const {
  if (!Open()) return std::nullopt;
  if (file_->Removed()) {
    return Failure{err::kDeviceIoError,
                   "Erro de E/S do dispositivo: o arquivo do trabalho foi removido da pasta da "
                   "impressora '" +
                       printer_folder + "'"};
  }
  const Failure moved{err::kPathNotFound, "Caminho não encontrado: a pasta da impressora '" +
                                             printer_folder +
                                             "' foi movida, trocada ou apagada durante o trabalho"};
  if (!folder_->StillAtItsPath()) return moved;
  if (folder_->IdentityOf(name_) != identity_) {
    return Failure{err::kPathNotFound, "Caminho não encontrado: o arquivo do trabalho '" + path_ +
                                           "' foi movido ou trocado durante o trabalho"};
  }
  if (std::optional<Failure> refused = files_->CanMakeFilesIn(printer_folder, false)) {
    // Moved while it was being looked at: that is the cause to tell, not the
    // path that no longer leads to it.
    if (!folder_->StillAtItsPath()) return moved;
    refused->description += ": a pasta da impressora deixou de aceitar o trabalho";
    return refused;
  }
  return std::nullopt;
}

bool DurableJobFile::FileRemoved() const {
  return Open() && file_->Removed();
}

std::optional<std::string> DurableJobFile::NameInFolder() const {
  if (folder_ == nullptr) return std::nullopt;
  if (!name_.empty() && folder_->IdentityOf(name_) == identity_) return name_;
  for (const std::string& name : folder_->Names()) {
    if (folder_->IdentityOf(name) == identity_) return name;
  }
  return std::nullopt;
}

std::string DurableJobFile::WhereItStands() const {
  const std::optional<std::string> name = NameInFolder();
  if (!name) return "";
  return files_->Join(folder_->CurrentPath(), *name);
}

}  // namespace banslip
