/*
 * Starts programs with posix_spawn and follows them to their end. Spawn turns a Launch into a
 * command line, with launchers in front where needed, and Child adds a pipe and a thread that
 * reads it. An empty status_ means the process is not yet reaped; once it is set, no more signals
 * are sent and waiting returns at once. RunToEnd and RunProgram are built on Child, while
 * RunMeasured calls Spawn itself because it needs the resource usage from wait4.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "tests/support/files.h"

namespace banslip::testing {
namespace {

using Clock = std::chrono::steady_clock;

// An exit status of 3 stays 3; an end by SIGKILL, signal 9, gives 137.
int StatusOf(int raw) {
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// What a posix_spawn cannot do itself (limits, another user) is done by the
// system's launchers, which set it on themselves and exec the program in the
// same process: its pid, its /proc/self/exe and its environment are the
// program's own.
std::vector<std::string> Launchers(const Launch& launch) {
  // With both options set, prlimit starts setpriv, which starts the program. Each "--" ends the
  // launcher's own options, so that what follows is not read as one of them.
  std::vector<std::string> launchers;
  if (launch.file_size_limit) {
    launchers.insert(launchers.end(), {"/usr/bin/prlimit",
                                       "--fsize=" + std::to_string(*launch.file_size_limit), "--"});
  }
  if (launch.as_nobody) {
    const std::string id = std::to_string(kNobody);
    launchers.insert(launchers.end(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id,
                                       "--clear-groups", "--"});
  }
  return launchers;
}

// Starts `launch` with /dev/null as its input and `output_fd` as its output
// and error, or with the file `output_path` (truncated) when `output_fd` is
// negative. The pid, or -1 with errno when it could not start.
pid_t Spawn(const Launch& launch, int output_fd, const std::string& output_path = "") {
  std::vector<std::string> arguments = Launchers(launch);
  // The first launcher takes the program's place and the real program moves in among the
  // arguments: /bin/true as nobody becomes /usr/bin/setpriv with --reuid=65534 --regid=65534
  // --clear-groups -- /bin/true.
  const std::string program = arguments.empty() ? launch.program : arguments.front();
  if (!arguments.empty()) {
    arguments.erase(arguments.begin());
    arguments.push_back(launch.program);
  }
  arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
  const ExecVectors exec(program, arguments, launch.environment);

  // The actions run in the child in the order they are added.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  // Has to follow the setting of standard output, which it copies: both then share one file
  // position and do not overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  if (!launch.working_folder.empty()) {
    // Comes after the opening of the output, so a relative output path is still taken from the
    // test's own folder.
    posix_spawn_file_actions_addchdir_np(&actions, launch.working_folder.c_str());
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (launch.own_process_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered like the child's pid, which is what lets Signal() address
    // it as -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, exec.argv(), exec.envp());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // posix_spawn returns its error instead of setting errno. It is stored after the clean-up
    // calls so that they cannot change it.
    errno = spawned;
    return -1;
  }
  return pid;
}

}  // namespace

std::string BuiltProgram(const std::string& name) {
  return std::string(BANSLIP_BINARY_DIR) + "/" + name;
}

ExecVectors::ExecVectors(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment) {
  argv_text_.push_back(program);
  argv_text_.insert(argv_text_.end(), arguments.begin(), arguments.end());
  for (const char* inherited : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    // A variable given in `environment` wins, even when its value is empty.
    if (environment.count(inherited) == 0 && std::getenv(inherited) != nullptr) {
      env_text_.push_back(std::string(inherited) + "=" + std::getenv(inherited));
    }
  }
  for (const auto& [name, value] : environment) env_text_.push_back(name + "=" + value);
  // Pointers are taken only when the texts are complete: adding another string could move the
  // earlier ones and leave argv_ or envp_ dangling.
  for (auto& text : argv_text_) argv_.push_back(text.data());
  argv_.push_back(nullptr);
  for (auto& text : env_text_) envp_.push_back(text.data());
  envp_.push_back(nullptr);
}

Child::Child(const Launch& launch) : own_group_(launch.own_process_group) {
  int out[2];
  // Close-on-exec keeps the pipe's own descriptors out of the programs started; the copies dup2
  // makes stay open. A write end inherited elsewhere would keep the reader from seeing the end.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    std::perror("pipe2");
    std::abort();
  }
  // The test's write end is closed right after this, since the reader would otherwise wait for
  // ever on a pipe the test itself holds open.
  pid_ = Spawn(launch, out[1]);
  ::close(out[1]);
  output_fd_ = out[0];
  if (pid_ < 0) {
    std::fprintf(stderr, "cannot start %s: %s\n", launch.program.c_str(), std::strerror(errno));
    // With a status already set, Running() and Wait() do not call waitpid for a pid of -1.
    status_ = 127;
  }
  if (!launch.output_unread) ReadOutput();
}

void Child::ReadOutput() {
  if (reader_.joinable() || output_fd_ < 0) return;
  // The descriptor passes to the thread, which closes it. output_fd_ becomes -1, so the destructor
  // does not close it again and UnreadBytes() gives 0 from here on.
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

size_t Child::UnreadBytes() const {
  int bytes = 0;
  if (output_fd_ < 0 || ::ioctl(output_fd_, FIONREAD, &bytes) != 0) return 0;
  return static_cast<size_t>(bytes);
}

Child::~Child() {
  if (pid_ > 0 && !status_) {
    Signal(SIGKILL);
    Wait();
  }
  // Destroying a std::thread that is still joinable would end the whole test process.
  if (reader_.joinable()) reader_.join();
  if (output_fd_ >= 0) ::close(output_fd_);
}

bool Child::Running() {
  if (status_) return false;
  int raw = 0;
  // With WNOHANG, waitpid gives 0 while the program runs; its pid means it has ended and is now
  // reaped.
  if (::waitpid(pid_, &raw, WNOHANG) == pid_) Ended(raw);
  return !status_;
}

int Child::Wait() {
  while (!status_) {
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, 0);
    if (done == pid_) Ended(raw);
    // An interrupted wait is tried again; any other failure sets -1, or the loop would not end.
    if (done < 0 && errno != EINTR) status_ = -1;
  }
  return *status_;
}

int Child::WaitAtMost(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Running() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Asks again because the program may have ended just as the limit passed. A hang gives -2 and
  // not 137, which tells it from a program that some other SIGKILL ended.
  if (Running()) {
    Signal(SIGKILL);
    Wait();
    return -2;
  }
  return *status_;
}

void Child::Kill() {
  if (Running()) Signal(SIGKILL);
}

void Child::Interrupt() {
  if (Running()) Signal(SIGINT);
}

// A negative number makes kill() address a group: for a leader with pid 500, -500 reaches each
// process in group 500.
void Child::Signal(int signal) {
  // Only while the leader is not reaped: its id names the group till then.
  if (!status_) ::kill(own_group_ ? -pid_ : pid_, signal);
}

std::string Child::Output() {
  std::lock_guard<std::mutex> lock(mutex_);
  return output_;
}

void Child::Ended(int raw) {
  status_ = StatusOf(raw);
  // The pipe closes with the program: the reader has all there is.
  if (reader_.joinable()) reader_.join();
}

Ended RunToEnd(const Launch& launch, std::chrono::milliseconds limit) {
  Child child(launch);
  Ended ended;
  ended.status = child.WaitAtMost(limit);
  ended.output = child.Output();
  return ended;
}

Ended RunShell(const std::string& command) {
  Launch shell;
  shell.program = "/bin/sh";
  shell.arguments = {"-c", command};
  return RunToEnd(shell);
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment) {
  Launch launch;
  launch.program = program;
  launch.arguments = arguments;
  launch.environment = environment;
  Child child(launch);
  ProgramRun run;
  run.exit_status = child.Wait();
  run.output = child.Output();
  return run;
}

Measured RunMeasured(const Launch& launch, const std::string& output) {
  // posix_spawn runs the child on the test's own memory until its exec, and
  // the exec counts that memory's peak as the child's (a fork would count
  // only what it copied). Bringing the test's peak down to what it holds now
  // ("5": the high-water mark reset) keeps the test's earlier allocations out
  // of the program's figure.
  WriteFile("/proc/self/clear_refs", "5");
  const auto start = Clock::now();
  // The -1 makes Spawn open the file `output` itself, so no pipe has to be emptied while the
  // program is timed.
  const pid_t pid = Spawn(launch, -1, output);
  Measured measured;
  int raw = 0;
  rusage usage{};
  // When the start or the wait fails, the status stays -1 and only the elapsed time is filled in.
  if (pid > 0 && ::wait4(pid, &raw, 0, &usage) == pid) {
    measured.status = StatusOf(raw);
    measured.peak_kb = usage.ru_maxrss;
    // User and system time together: 1 s and 250000 microseconds give 1.25.
    measured.cpu_seconds =
        static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  measured.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return measured;
}

std::string CannotRunAsNobody() {
  if (::geteuid() != 0) return "not root";
  Launch probe;
  probe.program = "/bin/true";
  probe.as_nobody = true;
  // Goes through the same setpriv launcher as the real runs, so a launcher that cannot start,
  // status 127, counts as a refusal too.
  return RunToEnd(probe).status == 0 ? "" : "setuid to 65534 refused";
}

void WaitUntilStopped(pid_t pid) {
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  for (int i = 0; i < 1000; ++i) {
    const std::string text = ReadFile(stat);
    // The state letter follows the program's name, which is in parentheses and may itself hold ")
    // ", so the last one is searched for: "42 (a) b) T 1" gives T.
    const size_t state = text.rfind(") ");
    // T and t are stopped, Z and X ended.
    if (state == std::string::npos || std::strchr("TtZX", text[state + 2]) != nullptr) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace banslip::testing
