/*
 * Accepts print jobs for a set of known printers and keeps what was sent to them. Open adds an
 * entry to `jobs` and returns a FakePrintJob, whose steps come back to the spooler's virtual
 * Write, Flush and Commit with that entry, so a subclass can replace a single step. The jobs hold
 * a reference to the spooler and write to it even on release, so the spooler must outlive them.
 */
#include "tests/fakes/fake_spooler.h"

#include <memory>
#include <utility>

namespace banslip {

namespace {

// A job whose steps go to its FakeSpooler, on its entry there (by index: the
// entries may move).
class FakePrintJob : public PrintJob {
 public:
  FakePrintJob(FakeSpooler& spooler, size_t index) : spooler_(spooler), index_(index) {
    for (const Failure& notice : spooler.notices) Notify(notice);
  }
  ~FakePrintJob() override {
    spooler_.calls.push_back("Close");
    // The index is checked, not passed to at() as in the steps, because an exception leaving a
    // destructor would end the program; a test may have cleared `jobs` by then.
    if (index_ < spooler_.jobs.size()) spooler_.jobs[index_].closed = true;
  }

  int64_t Number() const override {
    // Counts from `first_number` in order of opening: with 1, the third job (index 2) is number 3.
    return spooler_.first_number + static_cast<int64_t>(index_);
  }

 protected:
  std::optional<Failure> Send(std::string_view bytes) override {
    return spooler_.Write(spooler_.jobs.at(index_), bytes);
  }
  std::optional<Failure> PassOn() override { return spooler_.Flush(spooler_.jobs.at(index_)); }
  std::optional<Failure> Complete() override {
    std::optional<Failure> failure = spooler_.Commit(spooler_.jobs.at(index_));
    // Looks at the entry and not at the failure, so an overridden Commit that sets `ended` and
    // still answers a failure counts as handed in.
    if (spooler_.jobs.at(index_).ended) HandedIn();
    return failure;
  }

 private:
  FakeSpooler& spooler_;
  size_t index_;
};

}  // namespace

// The call is recorded even when the printer is unknown, but no entry is added, so a refused
// opening uses up no job number.
OpenedJob FakeSpooler::Open(const std::string& printer_name, const std::string& document_name) {
  calls.push_back("Open");
  if (printers.count(printer_name) == 0) {
    return {nullptr, Failure{err::kPathNotFound, "Caminho não encontrado: '" + printer_name + "'"}};
  }
  Job job;
  job.printer = printer_name;
  job.document_name = document_name;
  jobs.push_back(std::move(job));
  return {std::make_unique<FakePrintJob>(*this, jobs.size() - 1), {}};
}

std::optional<Failure> FakeSpooler::Check(const std::string& printer_name) {
  calls.push_back("Check");
  // Takes precedence over the printer list: it is answered for known and unknown names alike.
  if (check_failure) return check_failure;
  if (printers.count(printer_name) == 0) {
    return Failure{err::kPathNotFound, "Caminho não encontrado: '" + printer_name + "'"};
  }
  return std::nullopt;
}

std::vector<std::string> FakeSpooler::Printers() {
  return {printers.begin(), printers.end()};
}

JobFateAnswer FakeSpooler::Fate(const std::string& printer_name, const ServerJob& job) {
  // The stamp is added only when there is one: job 7 gives "Fate P 7", or "Fate P 7 s" with the
  // stamp "s".
  calls.push_back("Fate " + printer_name + " " + std::to_string(job.number) +
                  (job.stamp.empty() ? "" : " " + job.stamp));
  const auto found = fates.find(job.number);
  if (found == fates.end()) return {JobFate::kUnknown, "sem registro do trabalho"};
  return found->second;
}

std::optional<Failure> FakeSpooler::Write(Job& job, std::string_view bytes) {
  calls.push_back("Write");
  if (fail_writes) {
    return Failure{err::kDeviceIoError, "Erro de E/S do dispositivo: a escrita foi recusada"};
  }
  job.bytes.append(bytes);
  job.write_counts.push_back(static_cast<int32_t>(bytes.size()));
  return std::nullopt;
}

std::optional<Failure> FakeSpooler::Flush(Job& job) {
  calls.push_back("Flush");
  // Stores the running total, not the bytes since the last flush: writes of 5 and 7 bytes, each
  // followed by a flush, give 5 and 12.
  job.flushes.push_back(job.bytes.size());
  return std::nullopt;
}

std::optional<Failure> FakeSpooler::Commit(Job& job) {
  calls.push_back("Commit");
  // Returns before `ended` is set, so FakePrintJob::Complete does not report the job as handed in.
  if (commit_failure) return commit_failure;
  job.ended = true;
  return std::nullopt;
}

}  // namespace banslip
