// Pieces shared by the reliability tests, which run the built programs as a
// host runs them and then look at everything they left behind: the host
// database, the spool folder and the log.
//
// Sizes grow or shrink with BANSLIP_RELIABILITY_SCALE (a factor, 1 when unset,
// 0.5 in a sanitizer build: 0.5 halves every count, 4 quadruples it). Random choices come from
// BANSLIP_RELIABILITY_SEED when set, so that a failing run can be repeated;
// every test prints the seed it used.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "posix/service_modules.h"
#include "sqlite/sqlite_connection.h"
#include "tests/slip/slip_stream.h"
#include "tests/support/host_database.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"
#include "values/text.h"

namespace banslip::reliability {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ExecVectors;
using testing::HostDatabase;
using testing::SqlConnection;
using testing::TempFolder;

inline constexpr const char* kRotinaDriver = "RotinasBloquetosMatriciais.pImpressaoDuplicatas";
inline constexpr const char* kRotinaLog = "! (Zurozezari.sub_Gava_Log)";
inline constexpr uid_t kNobody = 65534;

// ---- sizes and chance ------------------------------------------------------

// Programs built with the sanitizers run several times slower; that build is
// there to catch memory faults on every path, not to repeat the volume.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr double kDefaultScale = 0.5;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr double kDefaultScale = 0.5;
#else
inline constexpr double kDefaultScale = 1.0;
#endif
#else
inline constexpr double kDefaultScale = 1.0;
#endif

inline double Scale() {
  const char* text = std::getenv("BANSLIP_RELIABILITY_SCALE");
  if (text == nullptr || *text == '\0') return kDefaultScale;
  const double scale = std::strtod(text, nullptr);
  return scale > 0 ? scale : kDefaultScale;
}

// `base` times the scale, never below `minimum`.
inline int Scaled(int base, int minimum = 1) {
  return std::max(minimum, static_cast<int>(std::lround(base * Scale())));
}

inline uint32_t Seed() {
  if (const char* text = std::getenv("BANSLIP_RELIABILITY_SEED"); text != nullptr && *text) {
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
  }
  return std::random_device{}();
}

// ---- files -----------------------------------------------------------------

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// Names of the entries directly in `folder` (hidden ones too), sorted.
inline std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every file and folder under `folder`, as paths relative to it, sorted.
inline std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> paths;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    paths.push_back(std::filesystem::relative(it->path(), folder).string() +
                    (it->is_directory() ? "/" : ""));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// A copy of the built program `name` in `folder`, with the modules it loads
// from its own folder. The program keeps its log in LOGs beside its own file
// (as the kernel names it: a symbolic link would lead back to the build
// folder), so every test that reads the log runs a copy.
inline std::string CopyProgram(const std::string& name, const std::string& folder) {
  for (const std::string& file :
       {name, std::string(kCupsModule), std::string(kWindowModule), std::string(kPostgresModule)}) {
    // The PostgreSQL module is built only where libpq is.
    if (file == kPostgresModule && !Exists(testing::BuiltProgram(file))) continue;
    std::filesystem::copy_file(testing::BuiltProgram(file), folder + "/" + file,
                               std::filesystem::copy_options::overwrite_existing);
    ::chmod((folder + "/" + file).c_str(), 0755);
  }
  return folder + "/" + name;
}

// The local date as the programs write it into DATA_ATUALIZADO.
inline std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// ---- running programs ------------------------------------------------------

struct Launch {
  std::string program;
  std::vector<std::string> arguments;
  // The variables of the program's environment; PATH, HOME and the sanitizers'
  // options are passed on from the test unless given here.
  std::map<std::string, std::string> environment;
  std::string working_folder;             // empty: the test's own
  std::optional<rlim_t> file_size_limit;  // RLIMIT_FSIZE, in bytes
  bool as_nobody = false;                 // run as user and group 65534 (root only)
  // The output pipe is left unread (a terminal that takes nothing more) until
  // Child::ReadOutput().
  bool output_unread = false;
};

// One running program; its standard output and error are collected through a
// pipe (not a file, which a file-size limit would cut). The destructor kills
// and reaps it if it still runs.
class Child {
 public:
  explicit Child(const Launch& launch) {
    // Everything the child needs is built before fork: between fork and exec
    // it may only make system calls.
    const ExecVectors exec(launch.program, launch.arguments, launch.environment);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
      std::perror("pipe2");
      std::abort();
    }

    pid_ = ::fork();
    if (pid_ < 0) {
      std::perror("fork");
      std::abort();
    }
    if (pid_ == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      if (in < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0 ||
          ::dup2(out[1], STDERR_FILENO) < 0) {
        ::_exit(125);
      }
      if (!launch.working_folder.empty() && ::chdir(launch.working_folder.c_str()) != 0) {
        ::_exit(125);
      }
      if (launch.file_size_limit) {
        const rlimit limit{*launch.file_size_limit, *launch.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
      }
      if (launch.as_nobody &&
          (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
        ::_exit(125);
      }
      ::execve(launch.program.c_str(), exec.argv(), exec.envp());
      ::_exit(127);
    }
    ::close(out[1]);
    output_fd_ = out[0];
    if (!launch.output_unread) ReadOutput();
  }

  // Starts collecting the output, once, from what the pipe holds on.
  void ReadOutput() {
    if (reader_.joinable() || output_fd_ < 0) return;
    reader_ = std::thread([this, fd = std::exchange(output_fd_, -1)] {
      char buffer[4096];
      ssize_t n = 0;
      while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0) {
          if (errno == EINTR) continue;
          break;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        output_.append(buffer, static_cast<size_t>(n));
      }
      ::close(fd);
    });
  }

  // The bytes written that nobody has read yet, while the output is unread.
  size_t UnreadBytes() const {
    int bytes = 0;
    if (output_fd_ < 0 || ::ioctl(output_fd_, FIONREAD, &bytes) != 0) return 0;
    return static_cast<size_t>(bytes);
  }

  ~Child() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (reader_.joinable()) reader_.join();
    if (output_fd_ >= 0) ::close(output_fd_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // True while the program has not ended.
  bool Running() {
    if (status_) return false;
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) Ended(raw);
    return !status_;
  }

  // Waits for the end: the exit status, or 128 + the signal that ended it.
  int Wait() {
    while (!status_) {
      int raw = 0;
      const pid_t done = ::waitpid(pid_, &raw, 0);
      if (done == pid_) Ended(raw);
      if (done < 0 && errno != EINTR) status_ = -1;
    }
    return *status_;
  }

  // Waits at most `limit`; kills the program when it is still running then
  // (a hung program must fail its test, not the whole run) and answers -2.
  int WaitAtMost(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Running() && Clock::now() < deadline) std::this_thread::sleep_for(2ms);
    if (Running()) {
      ::kill(pid_, SIGKILL);
      Wait();
      return -2;
    }
    return *status_;
  }

  void Kill() {
    if (Running()) ::kill(pid_, SIGKILL);
  }

  // What the program wrote so far; all of it once it has ended.
  std::string Output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }

 private:
  void Ended(int raw) {
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    // The pipe closes with the program: the reader has all there is.
    if (reader_.joinable()) reader_.join();
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
  int output_fd_ = -1;  // the pipe's end, until a reader takes it
  std::thread reader_;
  std::mutex mutex_;
  std::string output_;
};

struct Ended {
  int status = -1;  // -2: hung and killed
  std::string output;
};

inline Ended RunToEnd(const Launch& launch, std::chrono::milliseconds limit = 120s) {
  Child child(launch);
  Ended ended;
  ended.status = child.WaitAtMost(limit);
  ended.output = child.Output();
  return ended;
}

// The command a report gives to hand a kept job in, as an operator copies it
// from a box or the log: from "execute: " to the end of that line (the
// punctuation and routine after it included); empty when there is none.
inline std::string HandInCommand(const std::string& report) {
  const size_t start = report.find("execute: ");
  if (start == std::string::npos) return "";
  const size_t end = report.find_first_of("\r\n", start);
  return report.substr(start + 9, end == std::string::npos ? end : end - start - 9);
}

// Runs `command` as an operator types it into a shell.
inline Ended RunShell(const std::string& command) {
  Launch shell;
  shell.program = "/bin/sh";
  shell.arguments = {"-c", command};
  return RunToEnd(shell);
}

// One run of a program to its end, measured: its own peak memory comes from
// wait4, so that nothing of the test's is counted.
struct Measured {
  int status = -1;
  double seconds = 0;
  long peak_kb = 0;        // the largest resident set the program reached
  double cpu_seconds = 0;  // processor time, its own and the kernel's for it
};

// Runs `launch` to its end, its output into the file `output` (discarded by
// default), measuring it.
inline Measured RunMeasured(const Launch& launch, const std::string& output = "/dev/null") {
  const ExecVectors exec(launch.program, launch.arguments, launch.environment);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
        ::dup2(out, STDERR_FILENO) < 0) {
      ::_exit(125);
    }
    ::execve(launch.program.c_str(), exec.argv(), exec.envp());
    ::_exit(127);
  }
  Measured measured;
  int raw = 0;
  rusage usage{};
  if (pid > 0 && ::wait4(pid, &raw, 0, &usage) == pid) {
    measured.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    measured.peak_kb = usage.ru_maxrss;
    measured.cpu_seconds =
        static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  measured.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return measured;
}

// Why the test process cannot run programs as an unprivileged user, or empty
// when it can. Only root can; and a container may refuse even root.
inline std::string CannotRunAsNobody() {
  if (::geteuid() != 0) return "not root";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::_exit(::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 ? 0
                                                                                             : 1);
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  return WIFEXITED(raw) && WEXITSTATUS(raw) == 0 ? "" : "setuid to 65534 refused";
}

// Waits (a second at most) until the process `pid` stands stopped by a signal
// (or has ended).
inline void WaitUntilStopped(pid_t pid) {
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  for (int i = 0; i < 1000; ++i) {
    const std::string text = ReadFile(stat);
    const size_t state = text.rfind(") ");
    if (state == std::string::npos || std::strchr("TtZX", text[state + 2]) != nullptr) return;
    std::this_thread::sleep_for(1ms);
  }
}

// Takes a lock on the file open on `sql` (by `begin`: BEGIN IMMEDIATE for the
// write lock, BEGIN EXCLUSIVE to shut readers out as well) between two
// updates of the running `programs`, as another user of the host would.
// The programs are paused while the lock is tried, so that the try never
// races their next update: when one was paused in the middle of an update,
// they all go on and the lock is tried again. False when the programs ended
// first. The lock is the caller's to release.
inline bool LockBetweenUpdates(SqlConnection& sql, const std::vector<Child*>& programs,
                               const char* begin = "BEGIN IMMEDIATE") {
  sqlite3_busy_timeout(sql.handle(), 0);
  bool held = false;
  for (int tries = 0; !held && tries < 5000; ++tries) {
    // Only children not yet reaped are signalled: their numbers are still
    // theirs.
    std::vector<Child*> paused;
    for (Child* program : programs) {
      if (program->Running()) {
        ::kill(program->pid(), SIGSTOP);
        WaitUntilStopped(program->pid());
        paused.push_back(program);
      }
    }
    // With every program ended, a lock would come too late to stand between
    // two of their updates.
    if (paused.empty()) break;
    held = sql.TryExecute(begin) == SQLITE_OK;
    for (Child* program : paused) ::kill(program->pid(), SIGCONT);
    if (!held) std::this_thread::sleep_for(1ms);
  }
  sqlite3_busy_timeout(sql.handle(), 5000);
  return held;
}

// ---- the host's side -------------------------------------------------------

// A bill of `customer` that prints and can be marked.
inline testing::HostBill Bill(const std::string& id, int64_t customer) {
  return {.id = id,
          .cliente = customer,
          .vencimento = Date{2004, 5, 10},
          .dia = Date{2004, 4, 20},
          .duplicata = "N" + id,
          .valor_total = Moeda::FromUnits(100)};
}

// `prefix` + a four-digit number: B0001, B0002...
inline std::string BillId(const std::string& prefix, int number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", number);
  return prefix + digits;
}

// Fills `host` (an SQLite or a PostgreSQL host) with the office the runs
// here print for: customer 15, the daily rate, and `bills` bills B0001... of
// that customer. Answers the bills' identifiers, in order.
template <class Host>
std::vector<std::string> AddOffice(Host& host, int bills) {
  host.AddCustomer({.codigo = 15,
                    .nome = "Comércio São João Ltda",
                    .cnpj = "12345678000195",
                    .logradouro = "Rua das Flores",
                    .numero = "123",
                    .cidade = "São Paulo"});
  host.AddRate(Moeda::FromTenThousandths(3300));
  std::vector<std::string> ids;
  for (int i = 1; i <= bills; ++i) {
    ids.push_back(BillId("B", i));
    host.AddBill(Bill(ids.back(), 15));
  }
  return ids;
}

// The list-mode command line for `ids` (each followed by ";").
inline std::string ListCommand(const std::string& database, const std::string& settings,
                               const std::vector<std::string>& ids) {
  std::string command = database + ";" + settings + ";B;D;";
  for (const std::string& id : ids) command += id + ";";
  return command;
}

inline std::string Settings(const std::string& printer) {
  return "[Imprime Bloqueto]\r\nNome=" + printer + "\r\nLimite=100,00\r\nTaxa=2,50\r\n";
}

struct Mark {
  Value banco;
  Value data;
};

// Banco and DATA_ATUALIZADO of every bill, by identifier.
inline std::map<std::string, Mark> Marks(SqlConnection& sql) {
  std::map<std::string, Mark> marks;
  for (const auto& row :
       sql.Query("SELECT Codigo_Duplicata, Banco, DATA_ATUALIZADO FROM TABELA_CADERNO")) {
    marks[std::get<std::string>(row[0])] = {row[1], row[2]};
  }
  return marks;
}

inline std::string IntegrityCheck(SqlConnection& sql) {
  std::string result;
  for (const auto& row : sql.Query("PRAGMA integrity_check")) {
    if (const auto* text = std::get_if<std::string>(&row[0])) result += *text;
  }
  return result;
}

// ---- the log ---------------------------------------------------------------

struct LogFile {
  std::vector<std::string> lines;   // in UTF-8, without their CR LF
  std::vector<std::string> faults;  // what is wrong with the file's shape
};

// Reads a log: every line must start with "yyyy/mm/dd hh:mm:ss " and end with
// CR LF, with no stray CR or LF inside and nothing after the last line.
inline LogFile ReadLog(const std::string& path) {
  LogFile log;
  const std::string bytes = ReadFile(path);
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t end = bytes.find("\r\n", pos);
    if (end == std::string::npos) {
      log.faults.push_back("torn last line: " + Cp1252ToUtf8(bytes.substr(pos)));
      break;
    }
    const std::string line = Cp1252ToUtf8(bytes.substr(pos, end - pos));
    pos = end + 2;
    bool stamped = line.size() > 20 && line[19] == ' ';
    const char* shape = "dddd/dd/dd dd:dd:dd";
    for (size_t i = 0; stamped && i < 19; ++i) {
      stamped = shape[i] == 'd' ? (line[i] >= '0' && line[i] <= '9') : line[i] == shape[i];
    }
    if (!stamped) log.faults.push_back("line without its timestamp: " + line);
    if (line.find_first_of("\r\n") != std::string::npos) {
      log.faults.push_back("stray line break in: " + line);
    }
    log.lines.push_back(line);
  }
  return log;
}

// ---- the spool folder ------------------------------------------------------

// Files whose name starts with `prefix` in `folder`.
inline std::vector<std::string> FilesStarting(const std::string& folder,
                                              const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& name : Entries(folder)) {
    if (name.rfind(prefix, 0) == 0) found.push_back(folder + "/" + name);
  }
  return found;
}

// The bytes of a job up to and with its last form feed: its whole pages.
inline std::string UpToTheLastFormFeed(const std::string& bytes) {
  const size_t last = bytes.rfind('\f');
  return last == std::string::npos ? "" : bytes.substr(0, last + 1);
}

inline size_t FormFeeds(const std::string& bytes) {
  return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\f'));
}

// How the report of a leftover job file (or a journal) at `path` holding
// `bytes` names it and its whole slips, as every run after it must say.
inline std::string LeftoverTold(const std::string& path, const std::string& bytes) {
  const size_t pages = FormFeeds(bytes);
  return "'" + path + "' (" + std::to_string(bytes.size()) + " bytes). " +
         (pages == 0
              ? "Não contém nenhum bloqueto inteiro"
              : "Contém " + std::to_string(pages) + " bloqueto(s) inteiro(s), nos primeiros " +
                    std::to_string(UpToTheLastFormFeed(bytes).size()) + " bytes");
}

// The complete slips in `bytes`, in order, each as its lines joined by LF. A
// slip is complete when it has its 25 lines, each ended, and its form feed.
inline std::vector<std::string> CompleteSlips(const std::string& bytes) {
  std::vector<std::string> slips;
  for (const testing::SlipImpresso& slip : testing::SepararSlips(bytes)) {
    if (!slip.avanco_de_pagina || slip.linhas.size() != 25 || !slip.fim_de_linha_em_todas) {
      continue;
    }
    std::string text;
    for (const std::string& line : slip.linhas) text += line + "\n";
    slips.push_back(std::move(text));
  }
  return slips;
}

// True when `slip` shows the document number of the bill `id` made by Bill().
inline bool ShowsBill(const std::string& slip, const std::string& id) {
  const std::string document = "N" + id;
  for (size_t at = slip.find(document); at != std::string::npos; at = slip.find(document, at + 1)) {
    const size_t after = at + document.size();
    if (after == slip.size() || !std::isalnum(static_cast<unsigned char>(slip[after]))) {
      return true;
    }
  }
  return false;
}

// The promise of a mark, checked alike by every test that runs jobs: every
// job handed to the printer (`jobs`, the bytes of each) holds whole slips only
// and ends with the last one's form feed, and every bill in `marked` has its
// slip in one of them. What breaks the promise, or empty when it holds.
inline std::string MarkPromiseBroken(const std::vector<std::string>& jobs,
                                     const std::vector<std::string>& marked) {
  std::vector<std::string> slips;
  for (size_t j = 0; j < jobs.size(); ++j) {
    const std::string& bytes = jobs[j];
    const auto feeds = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\f'));
    const std::vector<std::string> whole = CompleteSlips(bytes);
    // A job without a slip is only the carriage return sent on opening.
    const bool ends_whole =
        feeds == 0 ? bytes.find_first_not_of('\r') == std::string::npos : bytes.back() == '\f';
    if (!ends_whole || whole.size() != feeds) {
      return "job " + std::to_string(j + 1) + " of " + std::to_string(jobs.size()) + " holds " +
             std::to_string(whole.size()) + " whole slips in " + std::to_string(bytes.size()) +
             " bytes with " + std::to_string(feeds) + " form feeds" +
             (ends_whole ? "" : " and does not end with a whole slip");
    }
    slips.insert(slips.end(), whole.begin(), whole.end());
  }
  for (const std::string& id : marked) {
    const bool printed = std::any_of(slips.begin(), slips.end(),
                                     [&](const std::string& slip) { return ShowsBill(slip, id); });
    if (!printed) return "bill " + id + " is marked but no job handed in holds its slip";
  }
  return "";
}

// ---- one installation ------------------------------------------------------

// A folder tree as a host sets one up: the program copied into app/ (its log
// goes to app/LOGs), a spool folder with the printer folder MATRICIAL, the
// settings file Cfg.ini naming that printer and the host database Base.db with
// one customer (15) and `bills` bills B0001, B0002... of that customer.
class Installation {
 public:
  static constexpr const char* kSenha = "s3nh@-confiavel";

  // `keys`: how the host declares its key columns and indexes.
  explicit Installation(int bills, const std::string& bank = "347", const demo::HostKeys& keys = {})
      : host(folder.File("Base.db"), kSenha, keys) {
    ::mkdir(app().c_str(), 0755);
    program = CopyProgram("banslip" + bank, app());
    std::filesystem::create_directories(printer());
    WriteFile(settings(), Settings("Matricial"));
    ids = AddOffice(host, bills);
  }

  std::string app() const { return folder.File("app"); }
  std::string spool() const { return folder.File("spool"); }
  std::string printer() const { return folder.File("spool/MATRICIAL"); }
  std::string settings() const { return folder.File("Cfg.ini"); }
  std::string log() const { return folder.File("app/LOGs/Log_Err.txt"); }

  // A list-mode run of `list` (every bill when empty), as the host starts it.
  Launch Job(std::vector<std::string> list = {}) const {
    Launch launch;
    launch.program = program;
    launch.arguments = {ListCommand(host.path(), settings(), list.empty() ? ids : list)};
    launch.environment = {
        {"BANSLIP_UI", "console"}, {"BANSLIP_DB_PASSWORD", kSenha}, {"BANSLIP_SPOOL_DIR", spool()}};
    return launch;
  }

  // Lets user 65534 reach everything, write the folders and mark the bills,
  // as a host's users can (the other files keep their modes).
  void OpenToNobody() const {
    for (const std::string& path : {folder.path(), app(), spool(), printer()}) {
      ::chmod(path.c_str(), 0777);
    }
    ::chmod(host.path().c_str(), 0666);
  }

  // The bills marked with both marks, and whether any bill has only one.
  std::vector<std::string> Marked() {
    std::vector<std::string> marked;
    for (const auto& [id, mark] : Marks(host.sql())) {
      if (!IsNull(mark.banco) || !IsNull(mark.data)) marked.push_back(id);
    }
    return marked;
  }

  // The complete slips of every finished job in the printer folder.
  std::vector<std::string> PrintedSlips() const {
    std::vector<std::string> slips;
    for (const std::string& job : FilesStarting(printer(), "Tavlo-")) {
      for (std::string& slip : CompleteSlips(ReadFile(job))) slips.push_back(std::move(slip));
    }
    return slips;
  }

  // The bytes of every job handed in to the printer folder.
  std::vector<std::string> HandedInJobs() const {
    std::vector<std::string> jobs;
    for (const std::string& job : FilesStarting(printer(), "Tavlo-")) jobs.push_back(ReadFile(job));
    return jobs;
  }

  // See MarkPromiseBroken.
  std::string MarkPromiseBroken() {
    return reliability::MarkPromiseBroken(HandedInJobs(), Marked());
  }

  // Waits until the job being written holds at least `slips` form feeds, or
  // the program ends, or a minute passes; true when the slips are there. The
  // spool file is watched rather than the database, so that watching takes
  // no lock the program could meet.
  bool WaitForSlips(Child& child, size_t slips) const {
    const auto deadline = Clock::now() + 60s;
    while (child.Running() && Clock::now() < deadline) {
      for (const std::string& job : FilesStarting(printer(), ".Tavlo-")) {
        const std::string bytes = ReadFile(job);
        if (static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\f')) >= slips) {
          return true;
        }
      }
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  TempFolder folder;
  HostDatabase host;
  std::string program;
  std::vector<std::string> ids;
};

}  // namespace banslip::reliability
