#include "posix/journaled_spooler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "posix/hidden_job_file.h"
#include "posix/shell_quote.h"
#include "posix/spool_leftover.h"
#include "values/text.h"

namespace banslip {

namespace {

constexpr char kFormFeed = '\f';
// What a journal left behind is, as its report words it.
constexpr char kJournalLeftover[] =
    "a cópia local de um trabalho de impressão que o servidor de impressão não recebeu inteiro "
    "(uma execução encerrada à força, uma queda de energia, um trabalho cancelado ou parado, um "
    "servidor perdido) está na pasta das cópias";
// Every member of the group that shares the folder may hand a journal in,
// whoever's run made it: the command cuts it back and moves it.
constexpr mode_t kJournalMode = 0660;

// The queue a printer name sends to ("queue/instance" names an instance of
// its options); empty when it cannot be a queue's name.
std::string QueueOf(const std::string& printer_name) {
  std::string queue = printer_name.substr(0, printer_name.find('/'));
  for (const char c : queue) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b <= ' ' || b == 0x7F) return "";
  }
  return queue;
}

// The queue of the journal named `name` (".<queue>-<process>-<random>.part");
// empty when the name is not a journal's.
std::string QueueOfJournal(const std::string& name) {
  const size_t extension = sizeof(kHiddenJobExtension) - 1;
  if (name.size() <= 1 + extension) return "";
  const std::string stem = name.substr(1, name.size() - 1 - extension);
  const size_t random = stem.rfind('-');
  if (random == std::string::npos || random == 0) return "";
  const size_t process = stem.rfind('-', random - 1);
  if (process == std::string::npos || process == 0) return "";
  return stem.substr(0, process);
}

// Why no journal can be kept in `folder`, and what mends it.
Failure NoJournal(int error, const std::string& folder) {
  Failure why = FailureFromErrno(error, folder);
  why.description +=
      ": a cópia local do trabalho de impressão, que guarda os bloquetos até que o servidor de "
      "impressão os tenha recebido, não pôde ser criada nessa pasta; nenhum bloqueto foi "
      "impresso nem marcado";
  if (why.number == err::kPermissionDenied) {
    // The usual cause, as for the log: a user the package's group does not
    // hold yet.
    why.description +=
        ". Este usuário não pode gravar nela: numa instalação pelo pacote, inclua-o no grupo "
        "banslip (adduser USUARIO banslip) e entre de novo no sistema; senão, dê-lhe direito de "
        "gravar na pasta";
  }
  return why;
}

// One job on the printer's side and its journal.
class JournaledPrintJob : public PrintJob {
 public:
  // A job broken from the start by `why`, with no job on the printer's side.
  explicit JournaledPrintJob(Failure why) { Break(std::move(why)); }

  // `job` with the journal open on `fd`, named `name` in the folder open on
  // `folder_fd`, whose path is `folder`; `queue` is the journal's printer.
  JournaledPrintJob(std::unique_ptr<PrintJob> job, std::string queue, std::string folder,
                    int folder_fd, int fd, std::string name)
      : job_(std::move(job)),
        queue_(std::move(queue)),
        folder_(std::move(folder)),
        folder_fd_(folder_fd),
        fd_(fd),
        name_(std::move(name)),
        path_(folder_ + "/" + name_) {
    struct stat info;
    if (::fstat(fd_, &info) == 0) {
      dev_ = info.st_dev;
      ino_ = info.st_ino;
    }
    ReportLeftovers();
    for (const Failure& notice : job_->notices()) Notify(notice);
    if (job_->failure()) Break(*job_->failure());
  }

  ~JournaledPrintJob() override {
    // Abandoned: no page of it counts as printed.
    if (!committed()) Remove();
    if (fd_ >= 0) ::close(fd_);
    if (folder_fd_ >= 0) ::close(folder_fd_);
  }

  int64_t Number() const override { return job_ != nullptr ? job_->Number() : 0; }

 protected:
  std::optional<Failure> Send(std::string_view bytes) override {
    gathered_.append(bytes);
    return std::nullopt;
  }

  std::optional<Failure> PassOn() override {
    if (std::optional<Failure> failure = WriteGathered()) return failure;
    if (::fdatasync(fd_) != 0) return JournalFailed(errno);
    whole_ = written_;
    whole_pages_ = pages_written_;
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
    if (whole_pages_ == 0) {
      Remove();
      return failure;
    }
    // The pages of marked bills stay, and the failure says where.
    if (written_ != whole_ && ::ftruncate(fd_, whole_) == 0) written_ = whole_;
    ::fdatasync(fd_);
    Failure kept = failure.value_or(Failure{
        err::kDeviceIoError,
        "Erro de E/S do dispositivo: o servidor de impressão não recebeu o trabalho inteiro"});
    if (!told_) kept.description += WhereItStays();
    // Closing releases the lock: from now on the journal is a leftover, which
    // the next job on the printer reports.
    ::close(fd_);
    fd_ = -1;
    return kept;
  }

 private:
  // Every journal of this printer whose job no longer runs.
  void ReportLeftovers() {
    for (const std::string& name : HiddenJobFiles(folder_)) {
      if (name == name_ || !SameIgnoringCase(QueueOfJournal(name), queue_)) continue;
      if (std::optional<Failure> left =
              LeftoverJob(folder_, queue_, name, PrintServerInstruction, kJournalLeftover)) {
        Notify(std::move(*left));
      }
    }
  }

  // Writes the pages gathered to the journal.
  std::optional<Failure> WriteGathered() {
    size_t done = 0;
    while (done < gathered_.size()) {
      const ssize_t n = ::write(fd_, gathered_.data() + done, gathered_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return JournalFailed(n < 0 ? errno : ENOSPC);
      done += static_cast<size_t>(n);
      written_ += n;
    }
    for (const char *p = gathered_.data(), *end = p + done;
         (p = static_cast<const char*>(std::memchr(p, kFormFeed, end - p))) != nullptr; ++p) {
      ++pages_written_;
    }
    return std::nullopt;
  }

  // The journal could not keep the pages gathered, which therefore never
  // reach the printer's side; the pages before them still do, at Commit.
  Failure JournalFailed(int error) {
    gathered_.clear();
    Failure why = FailureFromErrno(error, path_);
    why.description +=
        ": a cópia local do trabalho de impressão não pôde ser gravada; o bloqueto não foi "
        "enviado ao servidor de impressão";
    return why;
  }

  // The job on the printer's side failed with `why`. Unless the stop signal
  // that cut its wait short still lets it hand the job in (18), it never
  // prints: `why` then tells where the pages are kept.
  Failure Lost(Failure why) {
    if (why.number != err::kUserInterrupt && whole_pages_ > 0) {
      why.description += WhereItStays();
      told_ = true;
    }
    return why;
  }

  std::string WhereItStays() const {
    return ". O servidor de impressão não imprimirá o trabalho; os seus bloquetos ficam na cópia "
           "local '" +
           path_ + "' (" + std::to_string(whole_) + " bytes). " +
           WholePagesReport({whole_pages_, whole_}, queue_, path_, PrintServerInstruction);
  }

  // Removes the journal, and only it: never a file put at its name since.
  void Remove() {
    if (fd_ < 0) return;
    struct stat named;
    if (::fstatat(folder_fd_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == dev_ && named.st_ino == ino_) {
      ::unlinkat(folder_fd_, name_.c_str(), 0);
    }
    ::close(fd_);
    fd_ = -1;
  }

  std::unique_ptr<PrintJob> job_;  // on the printer's side; null: broken from the start
  std::string queue_;
  std::string folder_;
  int folder_fd_ = -1;
  int fd_ = -1;  // the journal, open (and locked) until the job ends
  std::string name_;
  std::string path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::string gathered_;       // taken, not yet in the journal
  off_t written_ = 0;          // bytes in the journal
  int64_t pages_written_ = 0;  // form feeds in them
  off_t whole_ = 0;            // bytes synced at the last Flush that reached the journal
  int64_t whole_pages_ = 0;    // form feeds in them
  bool told_ = false;          // a failure has said where the journal stays
};

}  // namespace

std::string PrintServerInstruction(const std::string& printer, const std::string& path,
                                   int64_t whole_bytes) {
  const std::string file = FromRoot(path);
  // ".LX-1234-5678.part" is moved aside as "LX-1234-5678-impresso.prn": no
  // longer a journal, and no other journal's name.
  const size_t slash = file.rfind('/');
  std::string name = file.substr(slash + 1);
  if (name.starts_with('.')) name.erase(0, 1);
  if (name.ends_with(kHiddenJobExtension)) {
    name.resize(name.size() - (sizeof kHiddenJobExtension - 1));
  }
  const std::string printed = file.substr(0, slash + 1) + name + "-impresso.prn";
  // What the report puts after it (an exclamation mark, the routine in the
  // log) falls into a comment: the line runs as copied, to its end.
  return "execute: truncate -s " + std::to_string(whole_bytes) + " -- " + QuotedForShell(file) +
         " && lp -d " + QuotedForShell(printer) + " -o raw -- " + QuotedForShell(file) +
         " && mv -n -- " + QuotedForShell(file) + " " + QuotedForShell(printed) +
         " && echo impresso #";
}

JournaledSpooler::JournaledSpooler(std::unique_ptr<Spooler> spooler, std::string journal_folder)
    : spooler_(std::move(spooler)), journal_folder_(std::move(journal_folder)) {}

std::optional<Failure> JournaledSpooler::Check(const std::string& printer_name) {
  if (std::optional<Failure> why = spooler_->Check(printer_name)) return why;
  if (QueueOf(printer_name).empty()) return std::nullopt;
  std::string where = journal_folder_;
  struct stat info {};
  if (::stat(where.c_str(), &info) != 0) {
    if (errno != ENOENT) return NoJournal(errno, journal_folder_);
    // A job makes it: the folder it goes in must take it.
    const size_t slash = where.find_last_of('/');
    where = slash == std::string::npos ? "." : where.substr(0, slash == 0 ? 1 : slash);
  } else if (!S_ISDIR(info.st_mode)) {
    return NoJournal(ENOTDIR, journal_folder_);
  }
  if (::faccessat(AT_FDCWD, where.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return NoJournal(errno, journal_folder_);
  }
  return std::nullopt;
}

OpenedJob JournaledSpooler::Open(const std::string& printer_name,
                                 const std::string& document_name) {
  const std::string queue = QueueOf(printer_name);
  if (queue.empty()) return spooler_->Open(printer_name, document_name);
  // Made when missing, as the log's folder is, with the umask's permissions.
  if (::mkdir(journal_folder_.c_str(), 0777) != 0 && errno != EEXIST) {
    return {std::make_unique<JournaledPrintJob>(NoJournal(errno, journal_folder_)), {}};
  }
  const int folder_fd = ::open(journal_folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) {
    return {std::make_unique<JournaledPrintJob>(NoJournal(errno, journal_folder_)), {}};
  }
  // The reports name the folder where it is (a link in the program's folder
  // leads to the package's shared one).
  std::string folder = journal_folder_;
  if (char* real = ::realpath(journal_folder_.c_str(), nullptr)) {
    folder = real;
    std::free(real);
  }
  std::string name;
  const int fd = CreateLockedHiddenFile(folder_fd, queue, kJournalMode, &name);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    // The umask would keep the group from handing it in.
    ::fchmod(fd, kJournalMode);
    // Its name on the disk at once (one sync a job), so that a power cut
    // does not lose the whole journal of a job whose pages count as printed.
    error = SyncFolder(folder_fd);
  }
  if (fd < 0 || error != 0) {
    if (fd >= 0) {
      ::unlinkat(folder_fd, name.c_str(), 0);
      ::close(fd);
    }
    ::close(folder_fd);
    return {std::make_unique<JournaledPrintJob>(NoJournal(error, journal_folder_)), {}};
  }
  OpenedJob opened = spooler_->Open(printer_name, document_name);
  if (opened.job == nullptr) {
    ::unlinkat(folder_fd, name.c_str(), 0);
    ::close(fd);
    ::close(folder_fd);
    return opened;
  }
  return {std::make_unique<JournaledPrintJob>(std::move(opened.job), queue, std::move(folder),
                                              folder_fd, fd, std::move(name)),
          {}};
}

}  // namespace banslip
