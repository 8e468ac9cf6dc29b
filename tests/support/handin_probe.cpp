// handin_probe [--conferido] FILE: hands in FILE through the installation's
// spooler, built from the program's folder and environment as a program
// builds it, and says what it came to; exit status 0 handed in, 1 failed,
// 3 nothing to do, 4 check the paper first, 2 wrong arguments. The tests
// that type a report's command run it under the command's name.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/installation.h"
#include "platform/program_location.h"
#include "platform/spooler.h"
#include "platform/system_services.h"

int main(int argc, char** argv) {
  using namespace banslip;
  // As UTF-8 on every system, as the programs read them.
  const std::vector<std::string> arguments = ProgramArguments(argc, argv);
  const bool checked = arguments.size() == 3 && arguments[1] == "--conferido";
  if (arguments.size() != 2 && !checked) return 2;
  const ProgramLocation location = CurrentProgramLocation(argv[0]);
  const InstallationSettings installation = ReadInstallationSettings(
      [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
      },
      location.folder);
  const std::unique_ptr<Spooler> spooler = SpoolerForInstallation(installation, location.folder);
  const HandInOutcome outcome = spooler->HandIn(arguments.back(), checked);
  std::printf("%s\n", outcome.said.description.c_str());
  switch (outcome.result) {
    case HandInResult::kHandedIn:
      return 0;
    case HandInResult::kNothingToDo:
      return 3;
    case HandInResult::kCheckPaper:
      return 4;
    case HandInResult::kFailed:
      return 1;
  }
  return 1;
}
