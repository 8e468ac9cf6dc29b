/*
 * Starts a program with posix_spawn, collects what it prints through one pipe and turns its wait
 * status into a single number. ExecVectors owns the strings its argv and envp pointers refer to,
 * so RunProgram keeps it alive across the spawn. The pipe is read to its end before the child is
 * waited for.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace banslip::testing {

std::string BuiltProgram(const std::string& name) {
  return std::string(BANSLIP_BINARY_DIR) + "/" + name;
}

ExecVectors::ExecVectors(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment) {
  argv_text_.push_back(program);
  argv_text_.insert(argv_text_.end(), arguments.begin(), arguments.end());
  for (const char* inherited : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (environment.count(inherited) == 0 && std::getenv(inherited) != nullptr) {
      env_text_.push_back(std::string(inherited) + "=" + std::getenv(inherited));
    }
  }
  for (const auto& [name, value] : environment) env_text_.push_back(name + "=" + value);
  // Pointers are taken only once both text vectors are complete: a later push_back could move the
  // strings and leave them dangling.
  for (auto& text : argv_text_) argv_.push_back(text.data());
  argv_.push_back(nullptr);
  for (auto& text : env_text_) envp_.push_back(text.data());
  envp_.push_back(nullptr);
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment) {
  const ExecVectors exec(program, arguments, environment);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, exec.argv(), exec.envp());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must go, or read would never reach end of file.
  close(pipe_fds[1]);
  if (spawned != 0) {
    std::fprintf(stderr, "cannot start %s\n", program.c_str());
    std::abort();
  }
  ProgramRun run;
  char buffer[4096];
  ssize_t n = 0;
  // Draining before waitpid matters: a child that fills the pipe would block, and both would wait
  // forever.
  while ((n = read(pipe_fds[0], buffer, sizeof(buffer))) > 0) {
    run.output.append(buffer, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by SIGKILL (9) gives 137.
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace banslip::testing
