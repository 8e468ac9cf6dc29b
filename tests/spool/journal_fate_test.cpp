// The journals an earlier run left, on in-memory files (FakeSpoolFiles) and
// a printer's side that answers each fate (FakeSpooler::fates): what is
// pending, what a hand-in does, and what stays on the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "spool/journaled_spooler.h"
#include "tests/fakes/fake_spool_files.h"
#include "tests/fakes/fake_spooler.h"

namespace banslip {
namespace {

constexpr char kFolder[] = "/app/Copias";
const std::string kWhole = "\rslip 1\f\rslip 2\f";

// Opens its jobs on a FakeSpooler the test keeps.
class Through : public Spooler {
 public:
  explicit Through(FakeSpooler& side) : side_(side) {}
  OpenedJob Open(const std::string& printer, const std::string& document) override {
    return side_.Open(printer, document);
  }
  std::optional<Failure> Check(const std::string& printer) override { return side_.Check(printer); }
  std::vector<std::string> Printers() override { return side_.Printers(); }
  JobFateAnswer Fate(const std::string& printer, const ServerJob& job) override {
    return side_.Fate(printer, job);
  }

 private:
  FakeSpooler& side_;
};

class JournalFateTest : public ::testing::Test {
 protected:
  JournalFateTest()
      : disk_(std::make_shared<FakeDisk>()),
        side_({"LX"}),
        spooler_(std::make_unique<Through>(side_), kFolder, std::make_shared<FakeSpoolFiles>(disk_),
                 {[](const std::string& printer) { return printer; },
                  [](const std::string& path, bool paper_first) {
                    return std::string(paper_first ? "check then hand in " : "hand in ") + path;
                  },
                  ""}) {
    side_.first_number = 40;
  }

  // A journal whose writer is gone, named `name`, holding `bytes`.
  std::string Leave(const std::string& name, const std::string& bytes) {
    disk_->folders[kFolder][name] = FakeDisk::File{bytes, disk_->next_id++, false};
    return std::string(kFolder) + "/" + name;
  }
  const std::map<std::string, FakeDisk::File>& Journals() { return disk_->folders[kFolder]; }

  std::shared_ptr<FakeDisk> disk_;
  FakeSpooler side_;
  JournaledSpooler spooler_;
};

// Each fate the printer's side tells: a job it printed or holds whole takes
// its journal with it (nothing else is sent); one it never had whole is
// handed in at once; one it cannot tell of, or a journal naming no job,
// waits for the paper to be checked, and is then handed in. A hand-in sends
// the whole slips only, in a new job whose number the journal takes first.
TEST_F(JournalFateTest, EachFateDecidesWhatIsPendingAndWhatAHandInDoes) {
  const struct {
    const char* name;
    std::string journal;
    JobFate fate;
    bool pending;
    std::string said;                   // in the pending line
    HandInResult unchecked, checked;  // HandIn without, then with the paper checked
  } cases[] = {
      {"printed", ".LX-1-5-j3.part", JobFate::kPrinted, false, "", HandInResult::kNothingToDo,
       HandInResult::kNothingToDo},
      {"held whole", ".LX-1-5-j3.part", JobFate::kHeldWhole, false, "",
       HandInResult::kNothingToDo, HandInResult::kNothingToDo},
      {"never had it whole", ".LX-1-5-j3.part", JobFate::kNotPrinted, true,
       "nunca recebeu inteiro o trabalho 3 (said); para entregá-los, hand in ",
       HandInResult::kHandedIn, HandInResult::kNothingToDo},
      {"cannot tell", ".LX-1-5-j3.part", JobFate::kUnknown, true,
       "não sabe dizer se imprimiu o trabalho 3 (said); talvez já tenham sido impressos: confira "
       "o papel e, se não estiverem lá, check then hand in ",
       HandInResult::kCheckPaper, HandInResult::kHandedIn},
      {"an older journal naming no job", ".LX-1-5.part", JobFate::kPrinted, true,
       "não registra o número do trabalho", HandInResult::kCheckPaper, HandInResult::kHandedIn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    disk_->folders.clear();
    side_.jobs.clear();
    side_.fates = {{3, {c.fate, "said"}}};
    const std::string path = Leave(c.journal, kWhole + "\rhalf");

    const std::vector<PendingJob> pending = spooler_.Pending();
    ASSERT_EQ(pending.size(), c.pending ? 1u : 0u);
    EXPECT_EQ(Journals().size(), c.pending ? 1u : 0u) << "a job the server has takes its journal";
    if (c.pending) {
      EXPECT_EQ(pending[0].printer, "LX");
      EXPECT_EQ(pending[0].slips, 2);
      EXPECT_NE(pending[0].line.find(c.said), std::string::npos) << pending[0].line;
    }
    const HandInOutcome first = spooler_.HandIn(path, false);
    EXPECT_EQ(first.result, c.unchecked) << first.said.description;
    if (c.unchecked == HandInResult::kCheckPaper) {
      ASSERT_EQ(Journals().size(), 1u);
      EXPECT_EQ(Journals().begin()->second.bytes, kWhole + "\rhalf") << "nothing changed";
      EXPECT_TRUE(side_.jobs.empty());
      const HandInOutcome checked = spooler_.HandIn(path, true);
      EXPECT_EQ(checked.result, c.checked) << checked.said.description;
    } else {
      EXPECT_EQ(spooler_.HandIn(path, true).result, c.checked);
    }
    const bool handed_in =
        c.unchecked == HandInResult::kHandedIn || c.checked == HandInResult::kHandedIn;
    ASSERT_EQ(side_.jobs.size(), handed_in ? 1u : 0u);
    if (handed_in) {
      EXPECT_EQ(side_.jobs[0].bytes, kWhole) << "the torn tail is never sent";
      EXPECT_TRUE(side_.jobs[0].ended);
      EXPECT_NE(std::find(disk_->steps.begin(), disk_->steps.end(),
                          "rename " + c.journal + " .LX-1-5-j40.part"),
                disk_->steps.end())
          << "named after the new job before it is sent";
    }
    EXPECT_TRUE(Journals().empty());
  }
}

// A hand-in whose new job is not handed in keeps the journal, whole, under
// the new job's number; a journal another process holds, or a file outside
// the journal folder, is left alone.
TEST_F(JournalFateTest, AHandInThatFailsKeepsTheJournalAndOthersAreLeftAlone) {
  side_.fates = {{3, {JobFate::kNotPrinted, "said"}}};
  const std::string path = Leave(".LX-1-5-j3.part", kWhole);
  side_.commit_failure = Failure{err::kDeviceIoError, "Erro de E/S do dispositivo: cancelado"};
  const HandInOutcome failed = spooler_.HandIn(path, false);
  EXPECT_EQ(failed.result, HandInResult::kFailed);
  EXPECT_NE(failed.said.description.find("cancelado. A cópia local fica em '/app/Copias/.LX-1-5-j40.part'"),
            std::string::npos)
      << failed.said.description;
  ASSERT_EQ(Journals().size(), 1u);
  EXPECT_EQ(Journals().begin()->first, ".LX-1-5-j40.part");
  EXPECT_EQ(Journals().begin()->second.bytes, kWhole);
  EXPECT_FALSE(Journals().begin()->second.locked);

  side_.commit_failure.reset();
  disk_->folders[kFolder].begin()->second.locked = true;
  EXPECT_EQ(spooler_.HandIn(std::string(kFolder) + "/.LX-1-5-j40.part", true).result,
            HandInResult::kNothingToDo);
  disk_->folders["/elsewhere"][".LX-1-5-j3.part"] = FakeDisk::File{kWhole, 99, false};
  const HandInOutcome outside = spooler_.HandIn("/elsewhere/.LX-1-5-j3.part", true);
  EXPECT_EQ(outside.result, HandInResult::kNothingToDo);
  EXPECT_NE(outside.said.description.find("da pasta '/app/Copias'"), std::string::npos)
      << outside.said.description;
  EXPECT_EQ(side_.jobs.size(), 1u) << "only the failed hand-in's job";
}

}  // namespace
}  // namespace banslip
