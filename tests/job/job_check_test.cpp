// The check's report of the jobs earlier runs left: where it comes in the
// job's order, one line each, and what it makes of them, whatever else the
// check found.
#include "job/job_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_file_system.h"
#include "tests/fakes/fake_spooler.h"
#include "tests/fakes/fake_user_interface.h"

namespace banslip {
namespace {

using Outcome = CheckedItem::Outcome;

// Every open fails with a file-not-found Failure that quotes the path asked for, so no check in
// these tests can get as far as reading a table.
class NoDatabase : public DatabaseEngine {
 public:
  std::unique_ptr<Database> OpenDatabase(const std::string& path, const std::string&) override {
    throw Failure{err::kFileNotFound, "Não foi possível encontrar o arquivo '" + path + "'"};
  }
};

// Each setting reads as the default its caller passed in, and Locate puts the file under /etc with
// both flags false.
class NoSettings : public ProfileReader {
 public:
  std::string GetString(const std::string&, const std::string&, const std::string& default_value,
                        size_t, const std::string&) override {
    return default_value;
  }
  Location Locate(const std::string& file) override { return {"/etc/" + file, false, false}; }
};

// Returns the jobs the test put in pending, unless throws is set: then the list fails before
// pending is looked at.
class LeftJobsSpooler : public FakeSpooler {
 public:
  std::vector<PendingJob> Pending() override {
    if (throws) throw Failure{err::kOutOfMemory, "Memória insuficiente"};
    return pending;
  }
  std::vector<PendingJob> pending;
  bool throws = false;
};

class JobCheckTest : public ::testing::Test {
 protected:
  // The folder must exist in the fake file system before a check runs, as the log is located under
  // it.
  JobCheckTest() { files.folders.insert("/opt/app"); }

  // The subjects and outcomes from the printer's line on.
  std::vector<std::pair<std::string, Outcome>> Tail(const std::string& vComando) {
    const CheckServices servicos{engine, profile, spooler, log, "", "filas", "na pasta"};
    std::vector<std::pair<std::string, Outcome>> tail;
    bool from_printer = false;
    for (const CheckedItem& item : CheckJob(vComando, servicos)) {
      // Latches at the first "Impressora" item, so that item and all later ones are kept whatever
      // their subject.
      from_printer = from_printer || item.subject == "Impressora";
      if (from_printer) tail.emplace_back(item.subject, item.outcome);
      // Tested apart from from_printer, so a waiting item that came before the printer would still
      // show up in findings. Tail only appends here; a test that calls it repeatedly clears
      // findings itself.
      if (item.outcome == Outcome::kWaiting) findings.push_back(item.finding);
    }
    return tail;
  }

  NoDatabase engine;
  NoSettings profile;
  LeftJobsSpooler spooler;
  FakeUserInterface ui;
  FakeFileSystem files;
  FakeClock clock;
  // Built from ui, files and clock, so it has to stay declared after them: members are initialised
  // in declaration order.
  ErrorLog log{ui, files, clock, ProgramLocation{"/opt/app", "banslip_check"}};
  std::vector<std::string> findings;
};

// After the printer and before the log, also when the command line or the
// settings could not be read: a job on any printer meets what was left.
TEST_F(JobCheckTest, PendingJobsComeAfterThePrinterWhateverFailedBefore) {
  using Items = std::vector<std::pair<std::string, Outcome>>;
  for (const char* vComando : {"", "/dados/base.db;cfg.ini;B;D;A0001;"}) {
    SCOPED_TRACE(vComando);
    findings.clear();
    // The second command line would otherwise start with the two jobs set for the first.
    spooler.pending = {};
    EXPECT_EQ(Tail(vComando), (Items{{"Impressora", Outcome::kNotChecked},
                                     {"Trabalhos pendentes", Outcome::kPassed},
                                     {"Log", Outcome::kPassed}}));

    spooler.pending = {
        {"/s/.Q-1-2.part", "Q", 3, 60, "Q: 3 bloqueto(s), banslip_handin '/s/.Q-1-2.part'"},
        {"/s/.R-1-3.part", "R", 1, 20, "R: 1 bloqueto(s), \x1b[2J"}};
    EXPECT_EQ(Tail(vComando), (Items{{"Impressora", Outcome::kNotChecked},
                                     {"Trabalho pendente", Outcome::kWaiting},
                                     {"Trabalho pendente", Outcome::kWaiting},
                                     {"Log", Outcome::kPassed}}));
    // The escape character becomes one space, which after the space already following the comma
    // gives two before "[2J".
    EXPECT_EQ(findings,
              (std::vector<std::string>{"Q: 3 bloqueto(s), banslip_handin '/s/.Q-1-2.part'",
                                        "R: 1 bloqueto(s),  [2J"}));
  }
}

TEST_F(JobCheckTest, JobsThatCannotBeListedFailTheirLine) {
  spooler.throws = true;
  using Items = std::vector<std::pair<std::string, Outcome>>;
  // The Failure thrown by Pending becomes a failed item instead of leaving CheckJob, and the log
  // is still checked after it.
  EXPECT_EQ(Tail(""), (Items{{"Impressora", Outcome::kNotChecked},
                             {"Trabalhos pendentes", Outcome::kFailed},
                             {"Log", Outcome::kPassed}}));
}

}  // namespace
}  // namespace banslip
