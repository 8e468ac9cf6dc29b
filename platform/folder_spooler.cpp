#include "platform/folder_spooler.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>

#include "platform/text.h"

namespace banslip {

namespace {

constexpr size_t kMaxDocumentName = 128;  // bytes; leaves room for the suffixes in NAME_MAX
constexpr char kJobExtension[] = ".prn";
constexpr int kMaxNamingTries = 10000;
// Bytes gathered before they go to the file unasked: many slips.
constexpr size_t kMaxGathered = 64 * 1024;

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

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Some file systems cannot sync a folder; the job file itself is already on disk.
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

FolderSpooler::FolderSpooler(std::string spool_folder) : spool_folder_(std::move(spool_folder)) {}

FolderSpooler::~FolderSpooler() {
  for (auto& [handle, job] : jobs_) Abandon(job);
}

FolderSpooler::Job* FolderSpooler::Find(PrinterHandle handle) {
  const auto it = jobs_.find(handle);
  return it == jobs_.end() ? nullptr : &it->second;
}

void FolderSpooler::Abandon(Job& job) {
  if (job.fd >= 0) ::close(job.fd);
  job.fd = -1;
  job.gathered.clear();
  if (!job.temp_path.empty()) ::unlink(job.temp_path.c_str());
  job.temp_path.clear();
}

int32_t FolderSpooler::OpenPrinter(const std::string& printer_name, PrinterHandle* handle) {
  *handle = 0;
  if (printer_name.empty()) return 0;
  DIR* dir = ::opendir(spool_folder_.c_str());
  if (dir == nullptr) return 0;
  const std::string wanted = ToUpper(printer_name);
  std::string found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // "." and ".." are folders too, but never printers.
    if (name == "." || name == ".." || ToUpper(name) != wanted) continue;
    if (!IsFolder(spool_folder_ + "/" + name)) continue;
    // Directory order is arbitrary: prefer the exact name, then the smallest.
    if (found.empty() || name == printer_name || (found != printer_name && name < found)) {
      found = name;
    }
  }
  ::closedir(dir);
  if (found.empty()) return 0;

  *handle = ++last_handle_;
  jobs_[*handle].folder = spool_folder_ + "/" + found;
  return 1;
}

int32_t FolderSpooler::StartDocPrinter(PrinterHandle handle, const std::string& document_name) {
  Job* job = Find(handle);
  if (job == nullptr || !job->temp_path.empty() || job->ended) return 0;
  job->document_name = SafeDocumentName(document_name);

  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = job->folder + "/." + job->document_name + "-" +
                             std::to_string(::getpid()) + "-" + std::to_string(entropy()) + ".part";
    // 0666 and the umask, as any other file the user makes; the reader of the
    // jobs may be another account.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      job->fd = fd;
      job->temp_path = path;
      return static_cast<int32_t>(handle);
    }
    if (errno != EEXIST) return 0;
  }
  return 0;
}

int32_t FolderSpooler::StartPagePrinter(PrinterHandle handle) {
  const Job* job = Find(handle);
  return job != nullptr && job->fd >= 0 ? 1 : 0;
}

int32_t FolderSpooler::WritePrinter(PrinterHandle handle, std::string_view bytes,
                                    int32_t* written) {
  *written = 0;
  Job* job = Find(handle);
  if (job == nullptr || job->fd < 0 || job->broken) return 0;
  job->gathered.append(bytes);
  *written = static_cast<int32_t>(bytes.size());
  if (job->gathered.size() >= kMaxGathered && !Flush(*job)) return 0;
  return 1;
}

int32_t FolderSpooler::FlushJob(PrinterHandle handle) {
  Job* job = Find(handle);
  if (job == nullptr || job->fd < 0) return 0;
  return Flush(*job) ? 1 : 0;
}

bool FolderSpooler::Flush(Job& job) {
  size_t done = 0;
  while (!job.broken && done < job.gathered.size()) {
    const ssize_t n = ::write(job.fd, job.gathered.data() + done, job.gathered.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      job.broken = true;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // What could not be written is dropped: a later flush must not put it
  // after bytes that follow it.
  job.gathered.clear();
  // A job file removed meanwhile (its printer folder deleted, say) still takes
  // writes, but they can never reach the printer.
  struct stat info;
  if (!job.broken && ::fstat(job.fd, &info) == 0 && info.st_nlink == 0) job.broken = true;
  return !job.broken;
}

int32_t FolderSpooler::EndPagePrinter(PrinterHandle handle) {
  return StartPagePrinter(handle);
}

int32_t FolderSpooler::EndDocPrinter(PrinterHandle handle) {
  Job* job = Find(handle);
  if (job == nullptr || job->fd < 0) return 0;
  // What reached the file is named even after a failed write, as a spooler
  // prints what it was given; the job driver has reported the failure.
  Flush(*job);
  // The job must be whole on disk before it can be seen under its final name.
  const bool synced = ::fsync(job->fd) == 0;
  const bool closed = ::close(job->fd) == 0;
  job->fd = -1;
  if (!synced || !closed) return 0;

  int64_t number = HighestJobNumber(job->folder, job->document_name);
  for (int attempt = 0; attempt < kMaxNamingTries; ++attempt) {
    ++number;
    const std::string final_path = job->folder + "/" + JobFileName(job->document_name, number);
    const int error = MoveWithoutReplacing(job->temp_path, final_path);
    if (error == EEXIST) continue;  // another program took this number first
    if (error != 0) return 0;
    job->temp_path.clear();
    job->ended = true;
    SyncFolder(job->folder);
    return 1;
  }
  return 0;
}

int32_t FolderSpooler::ClosePrinter(PrinterHandle handle) {
  const auto it = jobs_.find(handle);
  if (it == jobs_.end()) return 0;
  Abandon(it->second);
  jobs_.erase(it);
  return 1;
}

}  // namespace banslip
