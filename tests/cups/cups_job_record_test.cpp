// What a job's record means, for the states a test's own print server does
// not easily reach: the cases it reaches are run against it in
// cups_spooler_test.cpp.
#include "cups/cups_job_record.h"

#include <gtest/gtest.h>

namespace banslip {
namespace {

TEST(CupsJobRecordTest, StatesOutOfReachOfTheTestServer) {
  const struct {
    const char* name;
    CupsJobRecord record;
    JobFate fate;
  } cases[] = {
      // As a restarted server brings back the job of a writer killed
      // mid-document.
      {"held, no reason", {IPP_JSTATE_HELD, {}, {}, {}, "FILA", "Tavlo", ""}, JobFate::kUnknown},
      {"held by an operator",
       {IPP_JSTATE_HELD, {"job-hold-until-specified"}, {}, {}, "FILA", "Tavlo", ""},
       JobFate::kHeldWhole},
      {"stopped, whole",
       {IPP_JSTATE_STOPPED, {"job-stopped"}, 1799100000, {}, "FILA", "Tavlo", ""},
       JobFate::kHeldWhole},
      {"stopped, still incoming",
       {IPP_JSTATE_STOPPED, {"job-incoming"}, {}, {}, "FILA", "Tavlo", ""},
       JobFate::kNotPrinted},
      {"aborted, never processed",
       {IPP_JSTATE_ABORTED, {"aborted-by-system"}, {}, {}, "FILA", "Tavlo", ""},
       JobFate::kNotPrinted},
      {"aborted while printing",
       {IPP_JSTATE_ABORTED, {"aborted-by-system"}, 1799100000, {}, "FILA", "Tavlo", ""},
       JobFate::kUnknown},
      {"the queue in other letters",
       {IPP_JSTATE_COMPLETED, {}, 1799100000, 1799100060, "fila", "Tavlo", ""},
       JobFate::kPrinted},
      {"no state told", {0, {}, {}, {}, "FILA", "Tavlo", ""}, JobFate::kUnknown},
      // A server that lost its records gives the number to a later job.
      {"the number given to another job",
       {IPP_JSTATE_COMPLETED, {}, 1799100000, 1799100060, "FILA", "Tavlo", "0c1d"},
       JobFate::kUnknown},
      {"the same job by its stamp",
       {IPP_JSTATE_COMPLETED, {}, 1799100000, 1799100060, "FILA", "Tavlo", "5e3f"},
       JobFate::kPrinted},
  };
  for (const auto& c : cases) {
    const JobFateAnswer answer = FateOf(c.record, "FILA", c.record.stamp.empty() ? "" : "5e3f");
    EXPECT_EQ(answer.fate, c.fate) << c.name << ": " << answer.said;
    EXPECT_FALSE(answer.said.empty()) << c.name;
  }
}

}  // namespace
}  // namespace banslip
