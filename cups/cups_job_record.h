// What a CUPS server's answer to Get-Job-Attributes tells of one job: the
// attributes read into a plain record, and what they mean for the spooler
// (a job dropped while it streams in; what became of an earlier run's job).
// Nothing here talks to the server (cups_spooler.cpp does).
#pragma once

#include <cups/ipp.h>

#include <ctime>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/spooler.h"

namespace banslip {

// The attributes a record is read from, for "requested-attributes".
inline constexpr const char* kJobRecordAttributes[] = {
    "job-state",       "job-state-reasons", "time-at-processing", "time-at-completed",
    "job-printer-uri", "job-name",          "job-uuid"};
inline constexpr int kJobRecordAttributeCount = static_cast<int>(std::size(kJobRecordAttributes));

struct CupsJobRecord {
  int state = 0;                          // job-state (ipp_jstate_t); 0: the answer had none
  std::vector<std::string> reasons;       // job-state-reasons, without "none"
  std::optional<std::time_t> processing;  // time-at-processing; none: never processed
  std::optional<std::time_t> completed;   // time-at-completed; none: not completed
  std::string queue;                      // the queue, the last part of job-printer-uri
  std::string name;                       // job-name
  std::string stamp;                      // job-uuid's letters and digits (JobStamp)
};

// A job's stamp (PrintJob::Stamp): the hexadecimal digits of its job-uuid
// ("urn:uuid:5e3fd734-173b-..." -> "5e3fd734173b..."), which the server
// never gives two jobs; empty when it gave none.
std::string JobStamp(const std::string& uuid);

// The record in `answer` (a successful Get-Job-Attributes response).
CupsJobRecord ReadJobRecord(ipp_t* answer);

// What the server did to a job it no longer holds for printing (cancelled,
// aborted or stopped it: "o servidor de impressão cancelou o trabalho"), and
// why, as its reasons say; nothing while it holds it.
struct DroppedJob {
  std::string what;
  std::string reasons;
};
std::optional<DroppedJob> Dropped(const CupsJobRecord& record);

// What became of the job `record` tells of, for an earlier run that gave it
// to the queue `queue`: printed once completed; held whole while the server
// still has its document complete; not printed when its document never
// arrived whole (still "job-incoming": its writer is gone, and the server
// never completes such a document) or the job was dropped before it was
// processed; unknown when it was dropped after processing began (part of it
// may have printed), when it is held with no reason given (as a restarted
// server brings back the job of a writer killed mid-document), or when it is
// another queue's, or not the job `stamp` names (a server that lost its
// records gives the number again: an empty `stamp` checks nothing).
JobFateAnswer FateOf(const CupsJobRecord& record, const std::string& queue,
                     const std::string& stamp);

}  // namespace banslip
