// The text a bank program shows for "--help".
#pragma once

#include <string>

#include "slip/layout_banco.h"

namespace banslip {

// The usage of the program of `banco`'s bank: its command line in both modes,
// the settings file, the installation settings, the exit statuses and the log;
// in Portuguese when `portugues`, else in English.
std::string BankProgramHelp(const LayoutBanco& banco, bool portugues);

}  // namespace banslip
