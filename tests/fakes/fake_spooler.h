// Spooler that keeps every call in memory: the printers that exist, and per
// job its name, bytes, flushes, and whether it was committed and released.
// Writes can be told to fail; a test that needs another step to fail
// overrides that step.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spooler.h"

namespace banslip {

class FakeSpooler : public Spooler {
 public:
  struct Job {
    std::string printer;
    std::string document_name;
    std::string bytes;
    std::vector<int32_t> write_counts;  // the count of each write taken, in order
    std::vector<size_t> flushes;        // the job's size at each flush
    bool ended = false;                 // committed
    bool closed = false;                // the job object was released
  };

  explicit FakeSpooler(std::set<std::string> printers = {"EPSON LX-300"})
      : printers(std::move(printers)) {}

  // A job for a name in `printers`, told `notices`; calls "Open".
  OpenedJob Open(const std::string& printer_name, const std::string& document_name) override;
  // `check_failure` when set; else nothing for a name in `printers`. Calls "Check".
  std::optional<Failure> Check(const std::string& printer_name) override;
  // `printers`, sorted.
  std::vector<std::string> Printers() override;
  // The answer in `fates` for `number` (whatever the printer), else
  // kUnknown; calls "Fate <printer> <number>".
  JobFateAnswer Fate(const std::string& printer_name, const ServerJob& job) override;

  // The steps of the jobs opened, each on its entry in `jobs`; each answers
  // the failure of its step, or nothing. Called only while the job stands
  // (Commit also on a broken one), they record the call in `calls` ("Write",
  // "Flush", "Commit"); the job's release records "Close".
  virtual std::optional<Failure> Write(Job& job, std::string_view bytes);
  virtual std::optional<Failure> Flush(Job& job);
  virtual std::optional<Failure> Commit(Job& job);

  std::set<std::string> printers;         // names that Open accepts (exactly)
  bool fail_writes = false;               // Write fails and keeps nothing
  std::optional<Failure> commit_failure;  // Commit answers it and hands nothing in
  std::optional<Failure> check_failure;   // Check answers it
  std::vector<Job> jobs;                  // one per job opened
  std::vector<std::string> calls;         // step names, in call order
  std::vector<Failure> notices;           // told by every job opened
  std::map<int64_t, JobFateAnswer> fates;  // what Fate answers, by job number
  int64_t first_number = 1;               // the Number of the first job opened
};

}  // namespace banslip
