// The host database failing under a running program, as the host runs it: a
// bill held by another user in the middle of a list, a file the program may
// not write, a wrong password, a file that is no database. Each must end in a
// clear, logged failure with the right number, exit status 1, no crash and no
// mark that does not belong.
#include <gtest/gtest.h>

#include "sqlite/sqlite_database.h"
#include "tests/reliability/reliability.h"

namespace banslip::reliability {
namespace {

std::string LogLineFor(int number) {
  return "Ocorreu o erro " + std::to_string(number) + " - ";
}

// The log holds exactly one line, for failure `number`, from the driver.
void ExpectOneDriverLine(const Installation& site, int number) {
  const LogFile log = ReadLog(site.log());
  EXPECT_TRUE(log.faults.empty()) << log.faults.front();
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find(LogLineFor(number)), std::string::npos) << log.lines[0];
  EXPECT_NE(log.lines[0].find(std::string("! (banslip347:") + kRotinaDriver + ")"),
            std::string::npos)
      << log.lines[0];
}

TEST(DatabaseFaultTest, FileHeldByAnotherUserStopsTheListThere) {
  const struct {
    const char* name;
    const char* begin;       // how the other user takes the file
    bool stop_bill_printed;  // false: it may or may not be
  } cases[] = {
      // A write lock: the program still reads, and stops at its next mark,
      // after that bill's slip.
      {"held for writing", "BEGIN IMMEDIATE", true},
      // An exclusive lock (a writer committing): the program cannot even read
      // the next bill, unless it had read it already.
      {"held exclusively", "BEGIN EXCLUSIVE", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Enough bills that the lock is in place long before the list ends: an
    // exclusive lock can only be had while the program holds no read open,
    // and on a busy machine that may take dozens of pauses.
    Installation site(Scaled(1000, 200));
    SqlConnection other(site.host.path(), Installation::kSenha);
    Launch job = site.Job();
    job.environment["BANSLIP_DB_LOCK_WAIT"] = "2";
    Child child(job);
    // Once a few bills are through, take the file as another user of the
    // host would, between two of the program's updates, and hold it longer
    // than the program waits.
    ASSERT_TRUE(site.WaitForSlips(child, 4)) << child.Output();
    const bool held = LockBetweenUpdates(other, {&child}, c.begin);
    ASSERT_TRUE(held) << "the job ended before the lock was taken: " << child.Output();
    const int status = child.WaitAtMost(60s);
    other.Execute("ROLLBACK");

    EXPECT_EQ(status, 1) << child.Output();
    EXPECT_NE(child.Output().find(LogLineFor(err::kRecordLocked)), std::string::npos)
        << child.Output();
    ExpectOneDriverLine(site, err::kRecordLocked);

    // The bills before the stop are marked; the one it stopped at was not
    // (its slip printed when the lock met its mark); none after it was
    // printed or marked.
    const std::vector<std::string> marked = site.Marked();
    const std::vector<std::string> slips = site.PrintedSlips();
    ASSERT_GE(marked.size(), 3u);
    ASSERT_LT(marked.size(), site.ids.size());
    EXPECT_EQ(marked, std::vector<std::string>(site.ids.begin(), site.ids.begin() + marked.size()));
    if (c.stop_bill_printed || slips.size() > marked.size()) {
      ASSERT_EQ(slips.size(), marked.size() + 1);
      EXPECT_TRUE(ShowsBill(slips.back(), site.ids[marked.size()]));
    } else {
      EXPECT_EQ(slips.size(), marked.size());
    }
    std::printf("%s: %zu bills marked, stopped at %s (of %zu), its slip %s\n", c.name,
                marked.size(), site.ids[marked.size()].c_str(), site.ids.size(),
                slips.size() > marked.size() ? "printed" : "not printed");
    EXPECT_EQ(site.MarkPromiseBroken(), "");
    EXPECT_EQ(IntegrityCheck(site.host.sql()), "ok");
  }
}

// The same at the level of one cursor: whether the lock meets a read or a
// mark, the failure says the record is locked by another user.
TEST(DatabaseFaultTest, LockOutlastingTheWaitReportsTheRecordLocked) {
  Installation site(2);
  SqliteEngine engine(100);
  std::unique_ptr<Database> database = engine.OpenDatabase(site.host.path(), Installation::kSenha);
  std::unique_ptr<TableCursor> bills = database->OpenTable("TABELA_CADERNO", false, {"Duplicata"});
  bills->SetIndex("ID_DUPLIC");
  bills->Seek(Value{std::string("B0001")});
  SqlConnection other(site.host.path(), Installation::kSenha);
  const struct {
    const char* name;
    const char* begin;
    std::function<void()> step;
  } cases[] = {
      {"edit while held for writing", "BEGIN IMMEDIATE", [&] { bills->Edit(); }},
      {"seek while held exclusively", "BEGIN EXCLUSIVE",
       [&] { bills->Seek(Value{std::string("B0002")}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    other.Execute(c.begin);
    try {
      c.step();
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number, err::kRecordLocked) << failure.description;
      EXPECT_EQ(failure.description.find(Installation::kSenha), std::string::npos);
    }
    other.Execute("ROLLBACK");
  }
  database->Close();
}

// Marks this user cannot write stop the list before its first slip: printed
// and left unmarked, the bill would be printed again by the next run.
TEST(DatabaseFaultTest, MarksThatCannotBeWrittenStopTheListBeforeItsFirstSlip) {
  const struct {
    const char* name;
    mode_t file_mode;
    mode_t folder_mode;  // of the folder holding the database
    const char* says;    // what the message tells to fix
  } cases[] = {
      {"read-only file", 0444, 0777, "permissão de escrita no arquivo"},
      {"read-only folder", 0666, 0555, "permissão de escrita na pasta"},
  };
  // Root writes any file whatever its mode, so the program runs as an
  // unprivileged user.
  const std::string why = CannotRunAsNobody();
  if (::geteuid() != 0 || !why.empty()) GTEST_SKIP() << "needs root to run as nobody: " << why;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation site(3);
    site.OpenToNobody();
    ASSERT_EQ(::chmod(site.host.path().c_str(), c.file_mode), 0);
    ASSERT_EQ(::chmod(site.folder.path().c_str(), c.folder_mode), 0);
    Launch job = site.Job();
    job.as_nobody = true;
    const Ended run = RunToEnd(job);
    ::chmod(site.folder.path().c_str(), 0777);

    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(LogLineFor(err::kReadOnly)), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Nenhum bloqueto foi impresso nem marcado"), std::string::npos);
    ExpectOneDriverLine(site, err::kReadOnly);
    EXPECT_TRUE(Entries(site.printer()).empty()) << "nothing may be printed";
    EXPECT_TRUE(site.Marked().empty());
    EXPECT_EQ(IntegrityCheck(site.host.sql()), "ok");
  }
}

// A mark the host refuses after its slip printed (a trigger, here) is told as
// what it is: that bill printed and not marked.
TEST(DatabaseFaultTest, AMarkRefusedAfterItsSlipNamesThePrintedBill) {
  Installation site(3);
  site.host.sql().Execute(
      "CREATE TRIGGER recusa BEFORE UPDATE ON TABELA_CADERNO WHEN OLD.Codigo_Duplicata = 'B0002' "
      "BEGIN SELECT RAISE(ABORT, 'duplicata em cobrança judicial'); END");
  const Ended run = RunToEnd(site.Job());

  EXPECT_EQ(run.status, 1) << run.output;
  ExpectOneDriverLine(site, err::kDatabaseError);
  EXPECT_NE(run.output.find("O bloqueto da duplicata B0002 foi impresso, mas a duplicata não foi "
                            "marcada como impressa."),
            std::string::npos)
      << run.output;
  EXPECT_EQ(site.Marked(), std::vector<std::string>{"B0001"});
  EXPECT_EQ(site.PrintedSlips().size(), 2u);
  EXPECT_EQ(site.MarkPromiseBroken(), "");
}

TEST(DatabaseFaultTest, UnusableDatabaseFailsClearlyBeforePrinting) {
  struct Case {
    const char* name;
    std::string password;                      // the program's
    std::function<void(Installation&)> spoil;  // done to the file before the run
    int number;
  };
  const Case cases[] = {
      {"wrong password", "nao-e-esta", [](Installation&) {}, err::kWrongPassword},
      {"empty password for an encrypted file", "", [](Installation&) {}, err::kWrongPassword},
      {"replaced by a text file", Installation::kSenha,
       [](Installation& site) { WriteFile(site.host.path(), "isto não é um banco de dados\n"); },
       err::kNotADatabase},
      {"replaced by an empty file", Installation::kSenha,
       [](Installation& site) { WriteFile(site.host.path(), ""); }, err::kNotADatabase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation site(3);
    const std::string before = ReadFile(site.host.path());
    c.spoil(site);
    const std::string spoiled = ReadFile(site.host.path());
    Launch job = site.Job();
    job.environment["BANSLIP_DB_PASSWORD"] = c.password;
    const Ended run = RunToEnd(job);

    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(LogLineFor(c.number)), std::string::npos) << run.output;
    ExpectOneDriverLine(site, c.number);
    EXPECT_TRUE(Entries(site.printer()).empty()) << "nothing may be printed";
    EXPECT_EQ(ReadFile(site.host.path()), spoiled) << "the file must be left as it was";
    if (spoiled == before) {
      EXPECT_TRUE(site.Marked().empty());
    }
    if (!c.password.empty()) {
      EXPECT_EQ(run.output.find(c.password), std::string::npos);
      EXPECT_EQ(ReadFile(site.log()).find(c.password), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace banslip::reliability
