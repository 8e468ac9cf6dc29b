// What the Windows spooler's status of a job (JOB_INFO_1's Status bits and
// its status text) says became of it, for a run that asks about a job an
// earlier run gave the spooler.
//
//   printed, sent whole to the printer, or kept after printing -> kPrinted
//   deleted (or being deleted) before any of it printed        -> kNotPrinted
//   deleted while printing, in error, still being spooled       -> kUnknown:
//     part of it may have printed, or it may still print
//   anything else (queued, paused, printing, the printer
//   offline or out of paper): the spooler holds it whole       -> kHeldWhole
#pragma once

#include <string>

#include "platform/spooler.h"

namespace banslip {

JobFateAnswer FateOfWindowsJob(unsigned long status, const std::string& status_text);

}  // namespace banslip
