#include "tests/support/hand_in.h"

#include <sys/stat.h>

#include <filesystem>

#include "tests/support/files.h"
#include "tests/support/installation.h"

namespace banslip::testing {

Ended TypeHandIn(const std::string& command, const std::string& app,
                 const std::map<std::string, std::string>& environment) {
  const std::string tool = app + "/banslip_handin";
  if (!Exists(tool)) {
    // A copy in the program's folder, as installed: it builds its spooler
    // from that folder, as the programs do.
    std::filesystem::copy_file(BuiltProgram("banslip_handin"), tool);
    ::chmod(tool.c_str(), 0755);
  }
  Launch shell;
  shell.program = "/bin/sh";
  shell.arguments = {"-c", command};
  shell.environment = environment;
  shell.environment["PATH"] = app + ":/usr/bin:/bin";
  return RunToEnd(shell);
}

}  // namespace banslip::testing
