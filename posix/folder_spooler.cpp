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
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "posix/shell_quote.h"
#include "values/text.h"

namespace banslip {

namespace {

constexpr size_t kMaxDocumentName = 128;  // bytes; leaves room for the suffixes in NAME_MAX
constexpr char kJobExtension[] = ".prn";
constexpr int kMaxNamingTries = 10000;
// Bytes gathered before they go to the file unasked: many slips.
constexpr size_t kMaxGathered = 64 * 1024;
constexpr char kHiddenExtension[] = ".part";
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

// A new, empty file at a fresh hidden name in `folder`, already holding its
// writer's lock when its name appears: no reader can ever take a live job
// for a dead one. Answers the open descriptor (and `*path`), or -1.
int CreateLockedHiddenFile(const std::string& folder, const std::string& document,
                           std::string* path) {
  std::random_device entropy;
  // 0666 and the umask, as any other file the user makes; the reader of the
  // jobs may be another account.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  const std::string through_proc = fd >= 0 ? "/proc/self/fd/" + std::to_string(fd) : "";
  for (int attempt = 0; attempt < 100; ++attempt) {
    *path = folder + "/." + document + "-" + std::to_string(::getpid()) + "-" +
            std::to_string(entropy()) + kHiddenExtension;
    if (fd >= 0) {
      if (::linkat(AT_FDCWD, through_proc.c_str(), AT_FDCWD, path->c_str(), AT_SYMLINK_FOLLOW) ==
          0) {
        return fd;
      }
      if (errno == EEXIST) continue;
      // No /proc, or a file system that cannot link an unnamed file: fall
      // back on a named one below.
      ::close(fd);
      fd = -1;
    }
    // Without an unnamed file the lock follows the name at once; a reader
    // that looks in between sees an empty file and reports an empty job.
    const int named = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (named >= 0) {
      ::flock(named, LOCK_EX | LOCK_NB);
      return named;
    }
    if (errno != EEXIST) return -1;
  }
  if (fd >= 0) ::close(fd);
  return -1;
}

// `path` from the root, so that a command shown to the operator works from
// any folder.
std::string FromRoot(const std::string& path) {
  if (path.starts_with('/')) return path;
  char here[4096];
  if (::getcwd(here, sizeof here) == nullptr) return path;
  return std::string(here) + "/" + path;
}

// The report of a hidden job file `name` in the folder of the printer
// `printer` (at `folder`) whose writer is gone; nothing when it is not one,
// or its writer still holds it.
std::optional<Failure> LeftoverJob(const std::string& folder, const std::string& printer,
                                   const std::string& name,
                                   const LeftoverInstruction& instruction) {
  const std::string path = folder + "/" + name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info;
  // Shared, so that two programs looking at once both see it.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  int64_t pages = 0;
  int64_t whole_bytes = 0;
  int64_t offset = 0;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == kFormFeed) {
        ++pages;
        whole_bytes = offset + i + 1;
      }
    }
    offset += n;
  }
  ::close(fd);
  std::string description =
      "Erro de E/S do dispositivo: um trabalho de impressão inacabado, deixado por uma execução "
      "encerrada à força ou por uma queda de energia, está na pasta da impressora: '" +
      path + "' (" + std::to_string(offset) + " bytes). ";
  if (pages == 0) {
    // Nothing in it is a slip whose bill may be marked.
    description += "Não contém nenhum bloqueto inteiro: não há nada nele a entregar à impressora";
  } else {
    description += "Contém " + std::to_string(pages) + " bloqueto(s) inteiro(s), nos primeiros " +
                   std::to_string(whole_bytes) +
                   " bytes; as duplicatas desses bloquetos já estão marcadas como impressas (a "
                   "última talvez não). Para entregá-los à impressora, " +
                   instruction(printer, path, whole_bytes);
  }
  return Failure{err::kDeviceIoError, description};
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Some file systems cannot sync a folder; the job file itself is already on disk.
  ::fsync(fd);
  ::close(fd);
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
    fd_ = CreateLockedHiddenFile(folder_, document_name_, &temp_path_);
    if (fd_ < 0) {
      const Failure why = FailureFromErrno(errno, folder_);
      temp_path_.clear();
      Break(Failure{err::kDeviceIoError,
                    "Erro de E/S do dispositivo: o trabalho de impressão não pôde ser criado "
                    "na pasta da impressora: " +
                        why.description});
      return;
    }
    // Its name on the disk at once (one sync a job), so that a power cut does
    // not lose the whole file of a job whose slips count as printed.
    SyncFolder(folder_);
  }
  ~FolderPrintJob() override { Abandon(); }

  int64_t Number() const override { return number_; }

 protected:
  std::optional<Failure> Send(std::string_view bytes) override {
    gathered_.append(bytes);
    if (gathered_.size() >= kMaxGathered) return WriteGathered();
    return std::nullopt;
  }

  std::optional<Failure> PassOn() override {
    if (std::optional<Failure> failure = WriteGathered()) return failure;
    // Not synced: a bill already costs the host's database one sync, and a
    // second one here would double the time per bill. A power cut may
    // therefore lose the last slips of the file while their marks stay (see
    // the README).
    whole_ = written_;
    return std::nullopt;
  }

  std::optional<Failure> Complete() override {
    if (fd_ < 0) return std::nullopt;  // never started: broken from the start
    // What reached the file up to the last whole page is named even after a
    // failed write, as a spooler prints what it was given; the job driver has
    // reported the failure. The half page after it would print as half a form
    // and make its middle the printer's top of form for the next job.
    std::optional<Failure> failure = broken() ? std::nullopt : WriteGathered();
    if (broken() || failure) {
      if (whole_ == 0 || ::ftruncate(fd_, whole_) != 0) {
        Abandon();
        return failure;
      }
    }
    // The job must be whole on disk before it can be seen under its final name.
    if (::fsync(fd_) != 0) {
      Failure synced = FailureFromErrno(errno, temp_path_);
      Abandon();
      return synced;
    }

    int64_t number = HighestJobNumber(folder_, document_name_);
    for (int attempt = 0; attempt < kMaxNamingTries; ++attempt) {
      ++number;
      const std::string final_path = folder_ + "/" + JobFileName(document_name_, number);
      const int error = MoveWithoutReplacing(temp_path_, final_path);
      if (error == EEXIST) continue;  // another program took this number first
      if (error != 0) {
        Failure named = FailureFromErrno(error, final_path);
        Abandon();
        return named;
      }
      // The lock goes only now: until its final name the file is a live job's.
      ::close(fd_);
      fd_ = -1;
      temp_path_.clear();
      number_ = number;
      SyncFolder(folder_);
      return failure;
    }
    Abandon();
    return Failure{err::kDeviceIoError,
                   "Erro de E/S do dispositivo: não há número livre para o trabalho na pasta da "
                   "impressora '" +
                       folder_ + "'"};
  }

 private:
  // Every hidden file that a dead writer left in the printer's folder.
  void ReportLeftovers() {
    DIR* printer = ::opendir(folder_.c_str());
    if (printer == nullptr) return;
    std::vector<std::string> hidden;
    while (const dirent* entry = ::readdir(printer)) {
      const std::string_view name = entry->d_name;
      if (name.size() > 1 + sizeof(kHiddenExtension) - 1 && name.starts_with('.') &&
          name.ends_with(kHiddenExtension)) {
        hidden.emplace_back(name);
      }
    }
    ::closedir(printer);
    std::sort(hidden.begin(), hidden.end());
    for (const std::string& name : hidden) {
      if (std::optional<Failure> left = LeftoverJob(folder_, printer_, name, instruction_)) {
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
    // What could not be written is dropped: a later flush must not put it
    // after bytes that follow it.
    gathered_.clear();
    if (failure) return failure;
    // A job file removed meanwhile (its printer folder deleted, say) still
    // takes writes, but they can never reach the printer.
    struct stat info;
    if (::fstat(fd_, &info) == 0 && info.st_nlink == 0) {
      return Failure{err::kDeviceIoError,
                     "Erro de E/S do dispositivo: o arquivo do trabalho foi removido da pasta da "
                     "impressora '" +
                         folder_ + "'"};
    }
    return std::nullopt;
  }

  void Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    gathered_.clear();
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }

  std::string folder_;         // the printer's folder
  std::string printer_;        // its name in the spool folder
  std::string document_name_;  // made safe for a file name
  LeftoverInstruction instruction_;
  std::string temp_path_;  // the hidden file, until it has its final name
  int fd_ = -1;            // open while the document is being written
  std::string gathered_;   // taken, not yet in the file
  off_t written_ = 0;      // bytes in the file
  off_t whole_ = 0;        // bytes in the file at the last Flush that succeeded
  int64_t number_ = 0;     // of the final name
};

}  // namespace

std::string SpoolFolderInstruction(const std::string& spool_folder, const std::string& printer,
                                   const std::string& path, int64_t whole_bytes) {
  const std::string file = FromRoot(path);
  // ".Tavlo-1234-5678.part" is handed in as "Tavlo-1234-5678-recuperado.prn":
  // a name no program gives, so it takes no other job's place or number.
  std::string name = file.substr(file.rfind('/') + 1);
  if (name.starts_with('.')) name.erase(0, 1);
  if (name.ends_with(kHiddenExtension)) name.resize(name.size() - (sizeof kHiddenExtension - 1));
  const std::string handed_in =
      FromRoot(spool_folder) + "/" + printer + "/" + name + "-recuperado" + kJobExtension;
  // It ends in a word that punctuation after it cannot spoil: the report
  // shows an exclamation mark after it.
  return "execute: truncate -s " + std::to_string(whole_bytes) + " -- " + QuotedForShell(file) +
         " && mv -n -- " + QuotedForShell(file) + " " + QuotedForShell(handed_in) +
         " && echo entregue";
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

OpenedJob FolderSpooler::Open(const std::string& printer_name, const std::string& document_name) {
  if (printer_name.empty()) return {nullptr, NoSuchPrinter(spool_folder_, printer_name)};
  DIR* dir = ::opendir(spool_folder_.c_str());
  if (dir == nullptr) {
    Failure why = FailureFromErrno(errno, spool_folder_);
    why.description +=
        " (a pasta de impressão, onde se procura a pasta da impressora '" + printer_name + "')";
    return {nullptr, std::move(why)};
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
    return {nullptr,
            Failure{err::kPathNotFound,
                    "Caminho não encontrado: a impressora '" + printer_name +
                        "' pode ser qualquer das pastas " + names + " em '" + spool_folder_ +
                        "', que diferem só em maiúsculas e minúsculas: renomeie uma "
                        "delas ou escreva o nome exato em Nome"}};
  }
  if (!chosen) return {nullptr, NoSuchPrinter(spool_folder_, printer_name)};
  const std::string& found = folders[*chosen];

  return {std::make_unique<FolderPrintJob>(spool_folder_ + "/" + found, found, document_name,
                                           instruction_),
          {}};
}

}  // namespace banslip
