// What one job did, as the driver returns it; the exit status is worked out
// from it (job/exit_status.h).
#pragma once

namespace banslip {

// How a job ended.
enum class JobEnd {
  kEmpty,        // empty command line: nothing was opened
  kCompleted,    // the job ran to its clean-up (failures may have been reported)
  kNoPrinter,    // the printer could not be opened (reported): nothing printed or marked
  kInterrupted,  // a signal stopped the job between two slips (reported), and the
                 // slips printed were handed in whole
};

struct JobOutcome {
  JobEnd end = JobEnd::kEmpty;
  int bloquetos_printed = 0;  // slips sent whole through the printer channel
  int duplicatas_marked = 0;  // bills marked (list mode)
  int messages_shown = 0;     // bills or customers not found
  int failures_reported = 0;  // each shown in a box and written to the log
};

}  // namespace banslip
