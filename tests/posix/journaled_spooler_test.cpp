#include "posix/spool_commands.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/fakes/fake_spooler.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace banslip {
namespace {

constexpr char kPrinter[] = "LX300";
const std::string kPage1 = "\rslip one\f";
const std::string kPage2 = "slip two\f";

using testing::ReadFile;

// A failure as text, for comparing; "nothing" for none.
std::string Text(const std::optional<Failure>& failure) {
  return failure ? std::to_string(failure->number) + " " + failure->description : "nothing";
}

// The printer's side, a FakeSpooler that also notes, at each write it takes,
// what the journals held on disk then.
class Side : public FakeSpooler {
 public:
  explicit Side(std::string journals) : FakeSpooler({"LX300"}), journals_(std::move(journals)) {}
  std::optional<Failure> Write(Job& job, std::string_view bytes) override {
    std::string held;
    for (const auto& entry : std::filesystem::directory_iterator(journals_)) {
      held += ReadFile(entry.path().string());
    }
    journal_at_writes.push_back(held);
    return FakeSpooler::Write(job, bytes);
  }
  std::optional<Failure> Flush(Job& job) override {
    if (flushes_to_fail > 0 && --flushes_to_fail == 0) {
      return Failure{err::kDeviceIoError, "Erro de E/S do dispositivo: o servidor cancelou"};
    }
    return FakeSpooler::Flush(job);
  }
  std::vector<std::string> journal_at_writes;
  int flushes_to_fail = 0;  // the flush that fails, counted from 1; 0: none

 private:
  std::string journals_;
};

// Opens its jobs on a Side the test keeps.
class Through : public Spooler {
 public:
  explicit Through(Spooler& side) : side_(side) {}
  OpenedJob Open(const std::string& printer, const std::string& document) override {
    return side_.Open(printer, document);
  }
  std::optional<Failure> Check(const std::string& printer) override { return side_.Check(printer); }
  std::vector<std::string> Printers() override { return side_.Printers(); }

 private:
  Spooler& side_;
};

class JournaledSpoolerTest : public ::testing::Test {
 protected:
  JournaledSpoolerTest()
      : journals_(folder_.File("Copias")),
        side_(journals_),
        spooler_(std::make_unique<Through>(side_), journals_) {
    std::filesystem::create_directory(journals_);
  }

  std::vector<std::string> Journals() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(journals_)) {
      names.push_back(entry.path().string());
    }
    return names;
  }

  testing::TempFolder folder_;
  std::string journals_;
  Side side_;
  PosixJournaledSpooler spooler_;
};

// Each page reaches the printer's side only once it is in the journal on
// disk; the job handed in takes its journal with it.
TEST_F(JournaledSpoolerTest, PagesGoOutOnlyOnceJournaledAndTheJournalGoesWithTheJob) {
  OpenedJob opened = spooler_.Open(kPrinter, "Tavlo");
  ASSERT_NE(opened.job, nullptr);
  ASSERT_EQ(Journals().size(), 1u);
  EXPECT_EQ(opened.job->Write(kPage1), std::nullopt);
  EXPECT_TRUE(side_.jobs[0].bytes.empty()) << "held until the flush";
  EXPECT_EQ(opened.job->Flush(), std::nullopt);
  EXPECT_EQ(opened.job->Write(kPage2), std::nullopt);
  EXPECT_EQ(opened.job->Flush(), std::nullopt);
  EXPECT_EQ(side_.journal_at_writes, (std::vector<std::string>{kPage1, kPage1 + kPage2}));
  EXPECT_EQ(opened.job->Commit(), std::nullopt);
  EXPECT_TRUE(opened.job->handed_in());
  EXPECT_EQ(side_.jobs[0].bytes, kPage1 + kPage2);
  EXPECT_TRUE(Journals().empty());
}

// A job abandoned counts nothing as printed: its journal goes.
TEST_F(JournaledSpoolerTest, AbandonedJobLeavesNoJournal) {
  // A name no queue can have goes to the printer's side as it is, without a
  // journal: that side refuses it.
  side_.printers.insert("EPSON LX-300");
  EXPECT_NE(spooler_.Open("EPSON LX-300", "Tavlo").job, nullptr);
  EXPECT_TRUE(Journals().empty());
  {
    OpenedJob opened = spooler_.Open(kPrinter, "Tavlo");
    ASSERT_NE(opened.job, nullptr);
    EXPECT_EQ(opened.job->Write(kPage1), std::nullopt);
    EXPECT_EQ(opened.job->Flush(), std::nullopt);
  }
  EXPECT_TRUE(Journals().empty());
  // A printer the side does not have: no job and no journal.
  EXPECT_EQ(spooler_.Open("OUTRA", "Tavlo").job, nullptr);
  EXPECT_TRUE(Journals().empty());
}

// The printer's side loses the job: the journal stays, with its whole pages,
// the failure says where and how to print it, and the next job on that
// printer (in any letter case) reports it; a job on another printer does not.
TEST_F(JournaledSpoolerTest, JobLostOnThePrintersSideKeepsItsJournalAndReportsIt) {
  side_.flushes_to_fail = 2;
  side_.commit_failure = Failure{err::kDeviceIoError, "Erro de E/S do dispositivo: cancelado"};
  side_.printers.insert("lx300");
  side_.printers.insert("OUTRA");
  std::string journal;
  {
    OpenedJob opened = spooler_.Open(kPrinter, "Tavlo");
    ASSERT_NE(opened.job, nullptr);
    journal = Journals().at(0);
    EXPECT_EQ(opened.job->Write(kPage1), std::nullopt);
    EXPECT_EQ(opened.job->Flush(), std::nullopt);
    EXPECT_EQ(opened.job->Write(kPage2), std::nullopt);
    const std::optional<Failure> lost = opened.job->Flush();
    ASSERT_TRUE(lost.has_value());
    EXPECT_NE(lost->description.find("os seus bloquetos ficam na cópia local '" + journal + "' (" +
                                     std::to_string(kPage1.size() + kPage2.size()) + " bytes)"),
              std::string::npos)
        << lost->description;
    EXPECT_NE(lost->description.find("execute: banslip_handin '" + journal + "' #"),
              std::string::npos)
        << lost->description;
    EXPECT_EQ(Text(opened.job->Commit()), Text(lost));
    EXPECT_FALSE(opened.job->handed_in());
  }
  ASSERT_EQ(Journals(), std::vector<std::string>{journal});
  EXPECT_EQ(ReadFile(journal), kPage1 + kPage2);
  struct stat info;
  ASSERT_EQ(::stat(journal.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0660u);

  side_.commit_failure.reset();
  side_.flushes_to_fail = 0;
  // Every job of the installation tells every journal left, whatever its
  // printer; a server that cannot tell what became of the job it names
  // leaves the paper to be checked first.
  for (const char* printer : {"lx300", "OUTRA"}) {
    SCOPED_TRACE(printer);
    OpenedJob next = spooler_.Open(printer, "Tavlo");
    ASSERT_NE(next.job, nullptr);
    const std::vector<Failure>& told = next.job->notices();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].number, err::kDeviceIoError);
    for (const std::string& part :
         {std::string("1 trabalho(s) de impressão pendente(s)"),
          "\n'" + journal + "' (19 bytes): 2 bloqueto(s) inteiro(s) nos primeiros 19 bytes",
          std::string("não sabe dizer se imprimiu o trabalho 1"),
          "execute: banslip_handin --conferido '" + journal + "' #"}) {
      EXPECT_NE(told[0].description.find(part), std::string::npos) << told[0].description;
    }
  }
  EXPECT_EQ(journal.substr(journal.size() - 8), "-j1.part") << "it names its server job";
}

// A journal that cannot take a page (the file-size limit here, as a full
// disk would) breaks the job before that page leaves: the printer's side
// hands in the pages before it, whole, and the journal goes with them.
TEST_F(JournaledSpoolerTest, PageTheJournalCannotTakeNeverReachesThePrintersSide) {
  OpenedJob opened = spooler_.Open(kPrinter, "Tavlo");
  ASSERT_NE(opened.job, nullptr);
  EXPECT_EQ(opened.job->Write(kPage1), std::nullopt);
  EXPECT_EQ(opened.job->Flush(), std::nullopt);

  struct rlimit before;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = before;
  limited.rlim_cur = kPage1.size() + 2;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  EXPECT_EQ(opened.job->Write(kPage2), std::nullopt);
  const std::optional<Failure> failed = opened.job->Flush();
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);

  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->number, err::kDiskFull) << failed->description;
  EXPECT_NE(failed->description.find("o bloqueto não foi enviado ao servidor de impressão"),
            std::string::npos)
      << failed->description;
  EXPECT_EQ(side_.jobs[0].bytes, kPage1);
  EXPECT_EQ(Text(opened.job->Commit()), Text(failed));
  EXPECT_TRUE(opened.job->handed_in());
  EXPECT_EQ(side_.jobs[0].bytes, kPage1);
  EXPECT_TRUE(Journals().empty());
}

// A journal folder that cannot be made: a job broken from the start, whose
// failure names the folder; nothing reaches the printer's side.
TEST_F(JournaledSpoolerTest, JournalFolderThatCannotBeMadeBreaksTheJobFromTheStart) {
  std::ofstream(folder_.File("arquivo")) << "x";
  PosixJournaledSpooler blocked(std::make_unique<Through>(side_), folder_.File("arquivo/Copias"));
  OpenedJob opened = blocked.Open(kPrinter, "Tavlo");
  ASSERT_NE(opened.job, nullptr);
  ASSERT_TRUE(opened.job->failure().has_value());
  EXPECT_NE(opened.job->failure()->description.find("'" + folder_.File("arquivo/Copias") + "'"),
            std::string::npos)
      << opened.job->failure()->description;
  EXPECT_NE(opened.job->failure()->description.find("nenhum bloqueto foi impresso nem marcado"),
            std::string::npos);
  EXPECT_EQ(Text(opened.job->Write(kPage1)), Text(opened.job->failure()));
  EXPECT_EQ(Text(opened.job->Commit()), Text(opened.job->failure()));
  opened.job.reset();
  ASSERT_EQ(side_.jobs.size(), 1u);
  EXPECT_TRUE(side_.jobs[0].closed && !side_.jobs[0].ended) << "abandoned: it never prints";
}

}  // namespace
}  // namespace banslip
