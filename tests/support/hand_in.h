// The operator typing the hand-in command of a report in a shell.
#pragma once

#include <map>
#include <string>

#include "tests/support/run_program.h"

namespace banslip::testing {

// `command` (as HandInCommand takes it from a report, to the end of its
// line) run by /bin/sh, its banslip_handin found on PATH in the program's
// folder `app`, with `environment` as the programs get it (the spool folder,
// the print server).
Ended TypeHandIn(const std::string& command, const std::string& app,
                 const std::map<std::string, std::string>& environment);

}  // namespace banslip::testing
