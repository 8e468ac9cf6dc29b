// The program's start: builds the real platform services from the
// installation settings and runs one job for the bank of that code.
#pragma once

#include <string_view>

namespace banslip {

// Returns the exit status (job/exit_status.h).
int RunBankProgram(std::string_view codigo_banco, int argc, char** argv);

}  // namespace banslip
