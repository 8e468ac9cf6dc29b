// The program's exit statuses. The host reads none of them; they tell scripts
// and tests how a run ended.
#pragma once

#include "job/job_outcome.h"

namespace banslip {

inline constexpr int kExitCompleted = 0;          // the job ran; nothing was reported
inline constexpr int kExitWithWarnings = 1;          // the job ran and showed messages or failures
inline constexpr int kExitNoPrinter = 2;      // the printer could not be opened (reported)
inline constexpr int kExitActivationFailed = 3;    // a failure outside the job
inline constexpr int kExitUnknownBank = 4;  // no layout for the bank code
// SIGTERM, SIGHUP or SIGINT stopped the job between two slips, and the slips
// printed so far were handed in (a job that then failed to be handed in ends
// with kExitWithWarnings).
inline constexpr int kExitInterrupted = 5;

// The status of a run whose job ended with `outcome`.
constexpr int ExitStatus(const JobOutcome& outcome) {
  switch (outcome.end) {
    case JobEnd::kNoPrinter:
      return kExitNoPrinter;
    case JobEnd::kInterrupted:
      return kExitInterrupted;
    case JobEnd::kEmpty:
    case JobEnd::kCompleted:
      break;
  }
  const bool reported = outcome.messages_shown > 0 || outcome.failures_reported > 0;
  return reported ? kExitWithWarnings : kExitCompleted;
}

}  // namespace banslip
