#include "posix/folder_spooler.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "posix/hidden_job_file.h"
#include "posix/shell_quote.h"
#include "values/text.h"

namespace banslip {

namespace {

constexpr size_t kMaxDocumentName = 128;  // bytes; leaves room for the suffixes in NAME_MAX
constexpr char kJobExtension[] = ".prn";
constexpr int kMaxNamingTries = 10000;
// Bytes gathered before they go to the file unasked: many slips.
constexpr size_t kMaxGathered = 64 * 1024;
constexpr char kFormFeed = '\f';

bool IsFolder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The document name comes from the caller: it must name one file in the
// printer's folder and nothing else, and the finished job must not be hidden.
std::string SafeDocumentName(const std::string& name) {
  std::string safe = name;
  for (char& c : safe) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '/' || c == '\\') c = '_';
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

// Highest NNNNNN among "<document>-NNNNNN.prn" in `folder`; 0 when none.
int64_t HighestJobNumber(const std::string& folder, const std::string& document) {
  int64_t highest = 0;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  const std::string prefix = document + "-";
  const size_t extension = sizeof(kJobExtension) - 1;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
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
  ::closedir(dir);
  return highest;
}

std::string JobFileName(const std::string& document, int64_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return document + "-" + digits + kJobExtension;
}

// Gives `from` the name `to` unless `to` exists; never replaces a file.
// Answers 0 or an errno value (EEXIST when the name is taken).
int MoveWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // A file system without the atomic rename: a hard link fails just as safely
  // when the name is taken.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// Where the folder open on `fd` stands now, as the kernel names it (moved
// meanwhile, its new place); `otherwise` when the system cannot tell.
std::string CurrentPath(int fd, const std::string& otherwise) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char target[4096];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  if (n <= 0 || static_cast<size_t>(n) == sizeof target || target[0] != '/') return otherwise;
  const std::string path(target, static_cast<size_t>(n));
  return path.ends_with(" (deleted)") ? otherwise : path;
}

bool SameFile(const struct stat& a, dev_t dev, ino_t ino) {
  return a.st_dev == dev && a.st_ino == ino;
}

Failure NoSuchPrinter(const std::string& spool_folder, const std::string& printer_name) {
  return Failure{err::kPathNotFound, "Caminho não encontrado: não há pasta da impressora '" +
                                         printer_name + "' em '" + spool_folder + "'"};
}

// One job: the hidden file and the bytes gathered for it.
class FolderPrintJob : public PrintJob {
 public:
  FolderPrintJob(std::string folder, std::string printer, const std::string& document_name,
                 LeftoverInstruction instruction)
      : folder_(std::move(folder)),
        printer_(std::move(printer)),
        document_name_(SafeDocumentName(document_name)),
        instruction_(std::move(instruction)) {
    ReportLeftovers();
    struct stat folder_info;
    folder_fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd_ >= 0 && ::fstat(folder_fd_, &folder_info) == 0) {
      folder_dev_ = folder_info.st_dev;
      folder_ino_ = folder_info.st_ino;
      // 0666 and the umask, as any other file the user makes; the reader of
      // the jobs may be another account.
      fd_ = CreateLockedHiddenFile(folder_fd_, document_name_, 0666, &temp_name_);
    }
    struct stat file_info;
    if (fd_ < 0 || ::fstat(fd_, &file_info) != 0) {
      BreakFromTheStart(errno);
      return;
    }
    file_dev_ = file_info.st_dev;
    file_ino_ = file_info.st_ino;
    temp_path_ = folder_ + "/" + temp_name_;
    // Its name on the disk at once (one sync a job), so that a power cut does
    // not lose the whole file of a job whose slips count as printed.
    if (const int error = SyncFolder(folder_fd_)) BreakFromTheStart(error);
  }
  ~FolderPrintJob() override {
    Remove();
    if (folder_fd_ >= 0) ::close(folder_fd_);
  }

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
    if (::fdatasync(fd_) != 0) return FailureFromErrno(errno, temp_path_);
    if (std::optional<Failure> away = Stranded()) {
      // Commit can no longer hand the job in; what the pages flushed before
      // stand for must not be lost with it.
      stranded_ = true;
      if (whole_pages_ > 0) away->description += WhereItStays();
      return away;
    }
    whole_ = written_;
    whole_pages_ = pages_written_;
    return std::nullopt;
  }

  std::optional<Failure> Complete() override {
    if (fd_ < 0) return std::nullopt;  // never started: broken from the start
    // Its failure has told where the file stays.
    if (stranded_) return LeaveBehind(Failure{err::kPathNotFound, ""});
    // What reached the file up to the last whole page is named even after a
    // failed write, as a spooler prints what it was given; the job driver has
    // reported the failure. The half page after it would print as half a form
    // and make its middle the printer's top of form for the next job.
    std::optional<Failure> failure = broken() ? std::nullopt : WriteGathered();
    if (broken() || failure) {
      if (whole_ == 0) {
        Remove();
        return failure;
      }
      if (::ftruncate(fd_, whole_) != 0) return LeaveBehind(FailureFromErrno(errno, temp_path_));
      written_ = whole_;
      pages_written_ = whole_pages_;
    }
    // The job must be whole on disk before it can be seen under its final name.
    if (::fsync(fd_) != 0) return LeaveBehind(FailureFromErrno(errno, temp_path_));
    if (std::optional<Failure> away = Stranded()) return LeaveBehind(std::move(*away));

    int64_t number = HighestJobNumber(folder_, document_name_);
    for (int attempt = 0; attempt < kMaxNamingTries; ++attempt) {
      ++number;
      const std::string final_path = folder_ + "/" + JobFileName(document_name_, number);
      const int error = MoveWithoutReplacing(temp_path_, final_path);
      if (error == EEXIST) continue;  // another program took this number first
      if (error != 0) return LeaveBehind(FailureFromErrno(error, final_path));
      // The lock goes only now: until its final name the file is a live job's.
      ::close(fd_);
      fd_ = -1;
      temp_name_.clear();
      temp_path_.clear();
      number_ = number;
      HandedIn();
      if (const int unsynced = SyncFolder(folder_fd_)) {
        return Failure{err::kDeviceIoError,
                       "Erro de E/S do dispositivo: o trabalho foi entregue como '" + final_path +
                           "', mas a pasta da impressora não pôde ser gravada no disco (" +
                           FailureFromErrno(unsynced, folder_).description +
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
  void BreakFromTheStart(int error) {
    const Failure why = FailureFromErrno(error, folder_);
    Remove();
    Break(Failure{err::kDeviceIoError,
                  "Erro de E/S do dispositivo: o trabalho de impressão não pôde ser criado "
                  "na pasta da impressora: " +
                      why.description});
  }

  // Every hidden file that a dead writer left in the printer's folder.
  void ReportLeftovers() {
    for (const std::string& name : HiddenJobFiles(folder_)) {
      if (std::optional<Failure> left =
              LeftoverJob(folder_, printer_, name, instruction_, kSpoolLeftover)) {
        Notify(std::move(*left));
      }
    }
  }

  // Writes what was gathered to the file; the failure that broke the job.
  std::optional<Failure> WriteGathered() {
    std::optional<Failure> failure;
    size_t done = 0;
    while (done < gathered_.size()) {
      const ssize_t n = ::write(fd_, gathered_.data() + done, gathered_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure = FailureFromErrno(n < 0 ? errno : ENOSPC, temp_path_);
        break;
      }
      done += static_cast<size_t>(n);
      written_ += n;
    }
    for (const char *p = gathered_.data(), *end = p + done;
         (p = static_cast<const char*>(std::memchr(p, kFormFeed, end - p))) != nullptr; ++p) {
      ++pages_written_;
    }
    // What could not be written is dropped: a later flush must not put it
    // after bytes that follow it.
    gathered_.clear();
    if (failure) return failure;
    // A job file removed meanwhile (its printer folder deleted, say) still
    // takes writes, but they can never reach the printer.
    struct stat info;
    if (::fstat(fd_, &info) == 0 && info.st_nlink == 0) return Removed();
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
    struct stat file;
    if (::fstat(fd_, &file) != 0) return FailureFromErrno(errno, temp_path_);
    if (file.st_nlink == 0) return Removed();
    struct stat folder;
    if (::stat(folder_.c_str(), &folder) != 0 || !SameFile(folder, folder_dev_, folder_ino_)) {
      return Failure{err::kPathNotFound, "Caminho não encontrado: a pasta da impressora '" +
                                             folder_ +
                                             "' foi movida, trocada ou apagada durante o trabalho"};
    }
    struct stat named;
    if (::fstatat(folder_fd_, temp_name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(named, file_dev_, file_ino_)) {
      return Failure{err::kPathNotFound, "Caminho não encontrado: o arquivo do trabalho '" +
                                             temp_path_ +
                                             "' foi movido ou trocado durante o trabalho"};
    }
    if (::faccessat(AT_FDCWD, folder_.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
      Failure refused = FailureFromErrno(errno, folder_);
      refused.description += ": a pasta da impressora deixou de aceitar o trabalho";
      return refused;
    }
    return std::nullopt;
  }

  // The name of the job's file in the folder it was made in, also after
  // someone renamed it there; nothing when it is no longer there.
  std::optional<std::string> NameInFolder() const {
    struct stat named;
    if (!temp_name_.empty() &&
        ::fstatat(folder_fd_, temp_name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(named, file_dev_, file_ino_)) {
      return temp_name_;
    }
    const int listing = ::openat(folder_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (dir == nullptr) {
      if (listing >= 0) ::close(listing);
      return std::nullopt;
    }
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_ino == file_ino_ &&
          ::fstatat(folder_fd_, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          SameFile(named, file_dev_, file_ino_)) {
        found = entry->d_name;
        break;
      }
    }
    ::closedir(dir);
    return found;
  }

  // Where the file stays when it is not handed in, and what its whole pages
  // are; for a file whose whole pages count as printed.
  std::string WhereItStays() const {
    const std::string pages = std::to_string(whole_pages_) + " bloqueto(s) inteiro(s)";
    const std::optional<std::string> name = NameInFolder();
    if (!name) {
      // Taken out of its folder by someone else: the program cannot tell where to.
      return ". O trabalho não será entregue: o seu arquivo, com " + pages +
             " cujas duplicatas já estão marcadas como impressas (a última talvez não), foi "
             "levado da pasta onde foi criado para um lugar que o programa não conhece";
    }
    const std::string where = CurrentPath(folder_fd_, folder_) + "/" + *name;
    return ". O trabalho não será entregue e fica em '" + where + "' (" + std::to_string(whole_) +
           " bytes). " + WholePagesReport({whole_pages_, whole_}, printer_, where, instruction_);
  }

  // The job cannot be handed in, for `why`. A file whose flushed pages may
  // count as printed stays where it is, cut back to them and synced, its lock
  // released; `why` then says where and how to hand it in. Any other goes.
  Failure LeaveBehind(Failure why) {
    struct stat info;
    if (whole_pages_ == 0 || ::fstat(fd_, &info) != 0 || info.st_nlink == 0) {
      Remove();
      return why;
    }
    if (written_ != whole_ && ::ftruncate(fd_, whole_) == 0) written_ = whole_;
    ::fdatasync(fd_);
    why.description += WhereItStays();
    // Closing releases the lock: from now on the file is a leftover, which
    // the next job on the printer reports.
    ::close(fd_);
    fd_ = -1;
    gathered_.clear();
    temp_name_.clear();
    temp_path_.clear();
    return why;
  }

  // Removes the job's file, and only it: also from a folder moved meanwhile
  // or under a name given it meanwhile, never a file put at its name since.
  void Remove() {
    if (fd_ < 0) return;
    if (const std::optional<std::string> name = NameInFolder()) {
      ::unlinkat(folder_fd_, name->c_str(), 0);
    }
    ::close(fd_);
    fd_ = -1;
    gathered_.clear();
    temp_name_.clear();
    temp_path_.clear();
  }

  std::string folder_;         // the printer's folder
  std::string printer_;        // its name in the spool folder
  std::string document_name_;  // made safe for a file name
  LeftoverInstruction instruction_;
  int folder_fd_ = -1;  // the folder the file was made in
  dev_t folder_dev_ = 0;
  ino_t folder_ino_ = 0;
  std::string temp_name_;  // the hidden file's name, until it has its final one
  std::string temp_path_;  // the same, in the printer's folder
  int fd_ = -1;            // open while the document is being written
  dev_t file_dev_ = 0;
  ino_t file_ino_ = 0;
  std::string gathered_;       // taken, not yet in the file
  off_t written_ = 0;          // bytes in the file
  int64_t pages_written_ = 0;  // form feeds in the file
  off_t whole_ = 0;            // bytes in the file at the last Flush that succeeded
  int64_t whole_pages_ = 0;    // form feeds in them
  bool stranded_ = false;      // a Flush found the file no longer where it is handed in
  int64_t number_ = 0;         // of the final name
};

}  // namespace

std::string SpoolFolderInstruction(const std::string& spool_folder, const std::string& printer,
                                   const std::string& path, int64_t whole_bytes) {
  const std::string file = FromRoot(path);
  // ".Tavlo-1234-5678.part" is handed in as "Tavlo-1234-5678-recuperado.prn":
  // a name no program gives, so it takes no other job's place or number.
  std::string name = file.substr(file.rfind('/') + 1);
  if (name.starts_with('.')) name.erase(0, 1);
  if (name.ends_with(kHiddenJobExtension))
    name.resize(name.size() - (sizeof kHiddenJobExtension - 1));
  const std::string handed_in =
      FromRoot(spool_folder) + "/" + printer + "/" + name + "-recuperado" + kJobExtension;
  // What the report puts after it (an exclamation mark, the routine in the
  // log) falls into a comment: the line runs as copied, to its end.
  return "execute: truncate -s " + std::to_string(whole_bytes) + " -- " + QuotedForShell(file) +
         " && mv -n -- " + QuotedForShell(file) + " " + QuotedForShell(handed_in) +
         " && echo entregue #";
}

FolderSpooler::FolderSpooler(std::string spool_folder, LeftoverInstruction instruction)
    : spool_folder_(std::move(spool_folder)), instruction_(std::move(instruction)) {
  if (!instruction_) {
    instruction_ = [spool = spool_folder_](const std::string& printer, const std::string& path,
                                           int64_t whole_bytes) {
      return SpoolFolderInstruction(spool, printer, path, whole_bytes);
    };
  }
}

std::optional<Failure> FolderSpooler::Find(const std::string& printer_name,
                                           std::string* found) const {
  if (printer_name.empty()) return NoSuchPrinter(spool_folder_, printer_name);
  DIR* dir = ::opendir(spool_folder_.c_str());
  if (dir == nullptr) {
    Failure why = FailureFromErrno(errno, spool_folder_);
    why.description +=
        " (a pasta de impressão, onde se procura a pasta da impressora '" + printer_name + "')";
    return why;
  }
  std::vector<std::string> folders;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // "." and ".." are folders too, but never printers.
    if (name == "." || name == ".." || !SameIgnoringCase(name, printer_name)) continue;
    if (IsFolder(spool_folder_ + "/" + name)) folders.push_back(name);
  }
  ::closedir(dir);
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
  return {std::make_unique<FolderPrintJob>(spool_folder_ + "/" + found, found, document_name,
                                           instruction_),
          {}};
}

std::optional<Failure> FolderSpooler::Check(const std::string& printer_name) {
  std::string found;
  if (std::optional<Failure> why = Find(printer_name, &found)) return why;
  // A job makes its file in the printer's folder as the user who runs it.
  const std::string folder = spool_folder_ + "/" + found;
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return FailureFromErrno(errno, folder);
  }
  return std::nullopt;
}

std::vector<std::string> FolderSpooler::Printers() {
  std::vector<std::string> names;
  DIR* dir = ::opendir(spool_folder_.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // Hidden folders are never printers a settings file would name.
    if (name.starts_with('.')) continue;
    if (IsFolder(spool_folder_ + "/" + name)) names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace banslip
