// Runs one of the built programs as a host would: its own process, a command
// line, and an environment of the test's choosing.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace banslip::testing {

struct ProgramRun {
  int exit_status = -1;  // the status, or 128 + signal when a signal ended it
  std::string output;    // standard output and standard error together
};

// The argument and environment vectors of a program about to start: `program`
// then `arguments`; exactly the variables of `environment`, plus PATH, HOME and
// the sanitizers' options of the test's own unless `environment` gives them.
// Built whole before a fork, so that the child only has to exec.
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

// Runs `program` with `arguments` and exactly the variables of `environment`
// (plus PATH and HOME of the test's own), waits for it and returns how it
// ended. Aborts the test program when the process cannot be started.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment);

}  // namespace banslip::testing
