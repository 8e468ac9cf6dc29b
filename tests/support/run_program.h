// Runs programs as a host would: their own process, a command line, an
// environment, a working folder, limits and a user of the test's choosing;
// waited for, timed, signalled, or measured. Every program a test starts is
// started here, by posix_spawn.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace banslip::testing {

// The user and group an unprivileged run takes (nobody, nogroup).
inline constexpr uid_t kNobody = 65534;

// The argument and environment vectors of a program about to start: `program`
// then `arguments`; exactly the variables of `environment`, plus PATH, HOME and
// the sanitizers' options of the test's own unless `environment` gives them.
// Built whole before the program starts, so that starting it only has to exec.
class ExecVectors {
 public:
  ExecVectors(const std::string& program, const std::vector<std::string>& arguments,
              const std::map<std::string, std::string>& environment);
  ExecVectors(const ExecVectors&) = delete;
  ExecVectors& operator=(const ExecVectors&) = delete;

  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> argv_text_;
  std::vector<std::string> env_text_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// The path of a program built beside the tests (banslip347, banslip_preview...).
std::string BuiltProgram(const std::string& name);

// How to start one program. Its standard input is /dev/null.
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
  // The program leads a process group of its own, as a shell starts a job,
  // so that Child::Interrupt reaches every process it starts, as a
  // terminal's Ctrl+C reaches the whole foreground job (Wine runs a 64-bit
  // program as a process of its own beside the one launched, when its
  // loader is the 32-bit one), and killing the child kills them all.
  bool own_process_group = false;
};

// One running program; its standard output and error are collected through a
// pipe (not a file, which a file-size limit would cut). The destructor kills
// and reaps it if it still runs. A program that cannot be started ends at
// once with status 127, as a shell tells it.
class Child {
 public:
  explicit Child(const Launch& launch);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Starts collecting the output, once, from what the pipe holds on.
  void ReadOutput();

  // The bytes written that nobody has read yet, while the output is unread.
  size_t UnreadBytes() const;

  pid_t pid() const { return pid_; }

  // True while the program has not ended.
  bool Running();

  // Waits for the end: the exit status, or 128 + the signal that ended it.
  int Wait();

  // Waits at most `limit`; kills the program when it is still running then
  // (a hung program must fail its test, not the whole run) and answers -2.
  int WaitAtMost(std::chrono::milliseconds limit);

  // Sends SIGKILL while the program runs.
  void Kill();

  // Sends SIGINT as a terminal's Ctrl+C does: to the program's process group
  // when it leads one (Launch::own_process_group), else to the program.
  void Interrupt();

  // What the program wrote so far; all of it once it has ended.
  std::string Output();

 private:
  void Ended(int raw);

  // Sends `signal` to the program, or to its whole process group.
  void Signal(int signal);

  pid_t pid_ = -1;
  bool own_group_ = false;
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

// Runs `launch` to its end, killing it after `limit`.
Ended RunToEnd(const Launch& launch,
               std::chrono::milliseconds limit = std::chrono::milliseconds(120000));

// Runs `command` as an operator types it into a shell.
Ended RunShell(const std::string& command);

struct ProgramRun {
  int exit_status = -1;  // the status, or 128 + signal when a signal ended it
  std::string output;    // standard output and standard error together
};

// Runs `program` with `arguments` and exactly the variables of `environment`
// (plus PATH and HOME of the test's own), waits for it however long it takes
// and returns how it ended.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment);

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
Measured RunMeasured(const Launch& launch, const std::string& output = "/dev/null");

// Why the test process cannot run programs as an unprivileged user, or empty
// when it can. Only root can; and a container may refuse even root.
std::string CannotRunAsNobody();

// Waits (a second at most) until the process `pid` stands stopped by a signal
// (or has ended).
void WaitUntilStopped(pid_t pid);

}  // namespace banslip::testing
