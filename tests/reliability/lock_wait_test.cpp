// How long a program waits for a lock another user of the host holds on the
// database file: BANSLIP_DB_LOCK_WAIT, in whole seconds. The eleven programs
// and a busy host writer on one file all finish with the default wait; a
// program gives up after the wait set, or rides out a lock released within
// it; a value that is no wait stops the program before it opens anything.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/installation.h"
#include "slip/layout_banco.h"
#include "tests/reliability/reliability.h"

namespace banslip::reliability {
namespace {

constexpr const char* kSenha = "espera";

// A host user that keeps writing: each of its saves holds the file's write
// lock for `hold` (several statements in one transaction), then lets go for
// `gap`.
class BusyHost {
 public:
  BusyHost(const std::string& path, std::vector<std::string> ids, std::chrono::milliseconds hold,
           std::chrono::milliseconds gap)
      : path_(path), ids_(std::move(ids)), hold_(hold), gap_(gap) {
    thread_ = std::thread([this] { Run(); });
  }
  ~BusyHost() { Stop(); }

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  int saves = 0;

 private:
  void Run() {
    SqlConnection sql(path_, kSenha, false, 60000);
    sql.Execute("PRAGMA synchronous = FULL");
    for (int64_t round = 1; !stop_; ++round) {
      if (sql.TryExecute("BEGIN IMMEDIATE") != SQLITE_OK) continue;
      for (const std::string& id : ids_) {
        sql.Execute("UPDATE TABELA_CADERNO SET Duplicata = ?1 WHERE Codigo_Duplicata = ?2",
                    {round, id});
      }
      std::this_thread::sleep_for(hold_);
      if (sql.TryExecute("COMMIT") == SQLITE_OK) ++saves;
      std::this_thread::sleep_for(gap_);
    }
  }

  std::string path_;
  std::vector<std::string> ids_;
  std::chrono::milliseconds hold_;
  std::chrono::milliseconds gap_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(LockWaitTest, ElevenProgramsAndABusyHostFinishWithTheDefaultWait) {
  TempFolder folder;
  HostDatabase host(folder.File("Base.db"), kSenha);
  host.AddCustomer({.codigo = 15, .nome = "José da Silva", .cnpj = "12345678000195"});
  host.AddRate(Null{});
  ::mkdir(folder.File("app").c_str(), 0755);
  std::vector<std::string> others;
  for (int i = 1; i <= 5; ++i) {
    others.push_back(BillId("H-", i));
    host.AddBill(Bill(others.back(), 15));
  }
  const int bills = Scaled(30, 5);
  struct Program {
    std::string code;
    std::vector<std::string> ids;
    std::unique_ptr<Child> child;
    int status = -1;
  };
  std::vector<Program> programs;
  for (const LayoutBanco& layout : LayoutsBancos()) {
    Program program;
    program.code = std::string(layout.Codigo);
    for (int i = 1; i <= bills; ++i) {
      program.ids.push_back(BillId("C" + program.code + "-", i));
      host.AddBill(Bill(program.ids.back(), 15));
    }
    std::filesystem::create_directories(folder.File("spool/P" + program.code));
    WriteFile(folder.File("Cfg" + program.code + ".ini"), Settings("P" + program.code));
    programs.push_back(std::move(program));
  }
  ASSERT_EQ(programs.size(), 11u);

  const auto start = Clock::now();
  {
    BusyHost busy(host.path(), others, 50ms, 50ms);
    for (Program& program : programs) {
      Launch launch;
      launch.program = CopyProgram("banslip" + program.code, folder.File("app"));
      launch.arguments = {
          ListCommand(host.path(), folder.File("Cfg" + program.code + ".ini"), program.ids)};
      launch.environment = {{"BANSLIP_UI", "console"},
                            {"BANSLIP_DB_PASSWORD", kSenha},
                            {"BANSLIP_SPOOL_DIR", folder.File("spool")}};
      program.child = std::make_unique<Child>(launch);
    }
    for (Program& program : programs) program.status = program.child->WaitAtMost(300s);
    busy.Stop();
    std::printf(
        "11 programs of %d bills beside a host holding the lock 50 ms of every 100: "
        "%.1f s, the host saved %d times\n",
        bills, std::chrono::duration<double>(Clock::now() - start).count(), busy.saves);
  }
  const std::map<std::string, Mark> marks = Marks(host.sql());
  int stopped = 0;
  for (Program& program : programs) {
    SCOPED_TRACE("banslip" + program.code);
    if (program.status != 0) ++stopped;
    EXPECT_EQ(program.status, 0) << program.child->Output();
    for (const std::string& id : program.ids) {
      EXPECT_EQ(marks.at(id).banco, Value(program.code)) << id;
    }
  }
  std::printf("%d of 11 programs stopped by the lock\n", stopped);
}

// The host holds the file's write lock from before the program starts; the
// program prints its first bill and waits to mark it.
TEST(LockWaitTest, TheSettingBoundsTheWaitForAHeldFile) {
  const struct {
    const char* wait;  // BANSLIP_DB_LOCK_WAIT
    std::chrono::milliseconds hold;
    bool rides_out;
  } cases[] = {
      {"1", 4000ms, false},
      {"6", 2000ms, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("wait ") + c.wait);
    Installation site(3);
    SqlConnection other(site.host.path(), Installation::kSenha);
    other.Execute("BEGIN IMMEDIATE");
    Launch job = site.Job();
    job.environment["BANSLIP_DB_LOCK_WAIT"] = c.wait;
    const auto start = Clock::now();
    Child child(job);
    std::thread release([&] {
      std::this_thread::sleep_for(c.hold);
      other.Execute("COMMIT");
    });
    const int status = child.WaitAtMost(60s);
    const auto took = Clock::now() - start;
    release.join();

    if (c.rides_out) {
      EXPECT_EQ(status, 0) << child.Output();
      EXPECT_EQ(site.Marked(), site.ids);
      EXPECT_GE(took, c.hold - 500ms);
    } else {
      EXPECT_EQ(status, 1) << child.Output();
      EXPECT_NE(child.Output().find("Ocorreu o erro 3260 - "), std::string::npos) << child.Output();
      EXPECT_TRUE(site.Marked().empty());
      EXPECT_EQ(site.PrintedSlips().size(), 1u);  // printed, not marked
      EXPECT_GE(took, 1000ms);
      EXPECT_LT(took, c.hold);
    }
  }
}

TEST(LockWaitTest, AValueThatIsNoWaitStopsTheProgramBeforeItOpensAnything) {
  for (const char* value : {"0", "601", "-5", "2.5", "10s", " 10", "dez"}) {
    SCOPED_TRACE(value);
    Installation site(1);
    Launch job = site.Job();
    job.environment["BANSLIP_DB_LOCK_WAIT"] = value;
    const Ended ended = RunToEnd(job);
    EXPECT_EQ(ended.status, 3) << ended.output;
    EXPECT_NE(ended.output.find("Ocorreu o erro 5 - "), std::string::npos) << ended.output;
    EXPECT_NE(ended.output.find("BANSLIP_DB_LOCK_WAIT='" + std::string(value) +
                                "' deve ser um número inteiro de segundos de 1 a 600"),
              std::string::npos)
        << ended.output;
    EXPECT_TRUE(site.Marked().empty());
    EXPECT_TRUE(Entries(site.printer()).empty());
    EXPECT_FALSE(Exists(site.log()));
  }
  // Set to a wait, or set empty, the job runs.
  for (const char* value : {"1", "600", ""}) {
    SCOPED_TRACE(value);
    Installation site(1);
    Launch job = site.Job();
    job.environment["BANSLIP_DB_LOCK_WAIT"] = value;
    EXPECT_EQ(RunToEnd(job).status, 0);
    EXPECT_EQ(site.Marked(), site.ids);
  }
}

}  // namespace
}  // namespace banslip::reliability
