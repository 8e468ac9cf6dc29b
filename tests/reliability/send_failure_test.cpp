// A spooler that stops taking the job, seen from the job driver: a bill is
// marked only while every byte of the job has been taken, and a job that
// could not be ended is reported instead of passing for a success. The
// programs meet these failures in spool_faults_test; here each one is made to
// happen exactly where it matters.
#include <gtest/gtest.h>

#include <fstream>

#include "sqlite/sqlite_database.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_file_system.h"
#include "tests/fakes/fake_spooler.h"
#include "tests/fakes/fake_user_interface.h"
#include "tests/reliability/reliability.h"
#include "tests/support/job_bench.h"

namespace banslip::reliability {
namespace {

// Why a step of the job failed, as a spooler would tell it.
Failure Refused(const std::string& step) {
  return Failure{err::kDeviceIoError, "Erro de E/S do dispositivo: " + step + " recusado"};
}

// Takes the first `writes_taken` writes of a job, then refuses every other;
// passes on the first `flushes_taken` flushes, then fails every other; its
// commit fails when `end_fails`.
class FailingSpooler : public FakeSpooler {
 public:
  FailingSpooler() : FakeSpooler({"Matricial"}) {}
  std::optional<Failure> Write(Job& job, std::string_view bytes) override {
    if (writes_taken-- <= 0) return Refused("envio");
    return FakeSpooler::Write(job, bytes);
  }
  std::optional<Failure> Flush(Job& job) override {
    std::optional<Failure> failure = FakeSpooler::Flush(job);
    return flushes_taken-- <= 0 ? Refused("repasse") : failure;
  }
  std::optional<Failure> Commit(Job& job) override {
    return end_fails ? Refused("fim") : FakeSpooler::Commit(job);
  }
  int writes_taken = 1 << 30;
  int flushes_taken = 1 << 30;
  bool end_fails = false;
};

// Takes only part of one write, as a spooler short of room might, and tells
// so.
class ShortWriteSpooler : public FakeSpooler {
 public:
  ShortWriteSpooler() : FakeSpooler({"Matricial"}) {}
  std::optional<Failure> Write(Job& job, std::string_view bytes) override {
    if (++writes_ == short_write && bytes.size() > 1) {
      FakeSpooler::Write(job, bytes.substr(0, bytes.size() / 2));
      return Refused("parte do envio");
    }
    return FakeSpooler::Write(job, bytes);
  }
  int short_write = 0;

 private:
  int writes_ = 0;
};

class SendFailureTest : public ::testing::Test {
 protected:
  SendFailureTest() : host_(folder_.File("Base.db"), "") {
    WriteFile(folder_.File("Cfg.ini"), Settings("Matricial"));
    host_.AddCustomer({.codigo = 15, .nome = "José da Silva", .cnpj = "12345678000195"});
    host_.AddRate(Null{});
    for (int i = 1; i <= 3; ++i) host_.AddBill(Bill(BillId("B", i), 15));
  }

  void Run(Spooler& spooler, const std::string& fields, const std::string& mode = "D") {
    const std::string comando =
        host_.path() + ";" + folder_.File("Cfg.ini") + ";B;" + mode + ";" + fields;
    EXPECT_EQ(bench_.Run(engine_, spooler, comando, "").end, JobEnd::kCompleted);
  }

  std::vector<std::string> Marked() {
    std::vector<std::string> marked;
    for (const auto& [id, mark] : Marks(host_.sql())) {
      if (!IsNull(mark.banco)) marked.push_back(id);
    }
    return marked;
  }

  // The log lines written, each expected to report a failed send.
  size_t SendFailuresLogged() {
    size_t count = 0;
    for (const auto& [path, text] : files_.files) {
      for (size_t at = text.find("Ocorreu o erro 57 - "); at != std::string::npos;
           at = text.find("Ocorreu o erro 57 - ", at + 1)) {
        ++count;
      }
    }
    return count;
  }

  TempFolder folder_;
  HostDatabase host_;
  SqliteEngine engine_{200};
  FakeUserInterface ui_;
  FakeClock clock_;
  JobBench bench_{folder_.path(), ui_, clock_};
  FakeFileSystem& files_ = bench_.files;
};

TEST_F(SendFailureTest, BillWhoseSlipWasNotTakenStaysUnmarked) {
  // One slip is 29 writes after the open's one: the second slip is refused
  // from its tenth write on.
  const struct {
    const char* name;
    int writes_taken;
    std::vector<std::string> marked;
  } cases[] = {
      {"nothing taken", 0, {}},
      {"only the open taken", 1, {}},
      {"refused within the second slip", 1 + 29 + 10, {"B0001"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.sql().Execute("UPDATE TABELA_CADERNO SET Banco = NULL, DATA_ATUALIZADO = NULL");
    files_.files.clear();
    ui_.errors.clear();
    FailingSpooler spooler;
    spooler.writes_taken = c.writes_taken;
    Run(spooler, "B0001;B0002;B0003;");
    EXPECT_EQ(Marked(), c.marked);
    ASSERT_EQ(ui_.errors.size(), 1u) << "one report, not a second at the clean-up";
    EXPECT_EQ(ui_.errors[0].rfind("Ocorreu o erro 57 - ", 0), 0u) << ui_.errors[0];
    EXPECT_NE(ui_.errors[0].find("envio recusado"), std::string::npos) << "the job's own cause";
    EXPECT_EQ(SendFailuresLogged(), 1u);
    EXPECT_TRUE(spooler.jobs[0].closed) << "the clean-up still closes the printer";
  }
}

// A spooler that holds the bytes it takes and fails to pass them on: the
// bill is no more printed than if its writes had been refused.
TEST_F(SendFailureTest, BillWhoseSlipCouldNotBePassedOnStaysUnmarked) {
  FailingSpooler spooler;
  spooler.flushes_taken = 1;
  Run(spooler, "B0001;B0002;B0003;");
  EXPECT_EQ(Marked(), std::vector<std::string>{"B0001"});
  ASSERT_EQ(spooler.jobs[0].flushes.size(), 2u) << "one flush before each mark";
  EXPECT_EQ(spooler.jobs[0].flushes[1], spooler.jobs[0].bytes.size())
      << "the flush came after the whole second slip";
  ASSERT_EQ(ui_.errors.size(), 1u);
  EXPECT_EQ(ui_.errors[0].rfind("Ocorreu o erro 57 - ", 0), 0u) << ui_.errors[0];
  EXPECT_NE(ui_.errors[0].find("repasse recusado"), std::string::npos) << ui_.errors[0];
}

TEST_F(SendFailureTest, ShortWriteCountsAsRefused) {
  ShortWriteSpooler spooler;
  spooler.short_write = 1 + 29 + 5;  // a line of the second slip
  Run(spooler, "B0001;B0002;B0003;");
  EXPECT_EQ(Marked(), std::vector<std::string>{"B0001"});
  EXPECT_EQ(SendFailuresLogged(), 1u);
}

TEST_F(SendFailureTest, JobThatCannotBeEndedIsReported) {
  FailingSpooler spooler;
  spooler.end_fails = true;
  Run(spooler, "B0001;B0002;");
  // Every slip was taken before the end failed: the bills stay marked, but
  // the run does not pass for a success.
  EXPECT_EQ(Marked(), (std::vector<std::string>{"B0001", "B0002"}));
  ASSERT_EQ(ui_.errors.size(), 1u);
  EXPECT_EQ(ui_.errors[0].rfind("Ocorreu o erro 57 - ", 0), 0u) << ui_.errors[0];
  EXPECT_NE(ui_.errors[0].find(std::string("(") + kRotinaDriver + ")"), std::string::npos);
  EXPECT_NE(ui_.errors[0].find("fim recusado"), std::string::npos) << ui_.errors[0];
}

TEST_F(SendFailureTest, DirectModeSlipNotTakenIsReported) {
  FailingSpooler spooler;
  spooler.writes_taken = 5;
  Run(spooler, "15;10/05/2004;20/04/2004;471;234,56;NA LOJA;", "X");
  ASSERT_EQ(ui_.errors.size(), 1u);
  EXPECT_EQ(ui_.errors[0].rfind("Ocorreu o erro 57 - ", 0), 0u) << ui_.errors[0];
  EXPECT_TRUE(Marked().empty());
}

TEST_F(SendFailureTest, WholeJobReportsNothing) {
  FailingSpooler spooler;
  Run(spooler, "B0001;B0002;B0003;");
  EXPECT_EQ(Marked().size(), 3u);
  EXPECT_TRUE(ui_.errors.empty());
  EXPECT_TRUE(files_.files.empty());
}

}  // namespace
}  // namespace banslip::reliability
