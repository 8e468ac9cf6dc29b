// Eight programs (eight banks) installed in one folder run at once on one host
// database, sharing one log, while another user of the host keeps updating
// other bills. Every program prints its own list of bills; some of its bills
// belong to a customer without a name (the slip fails and is logged, the job
// goes on) and its last bill has no due date (the job stops there, logged).
//
// Afterwards: the file passes SQLite's integrity check; the log holds every
// line each program had to write, whole, each with its timestamp and its CR
// LF; no mark is lost, neither the programs' nor the other user's. A program
// that meets the file locked for longer than it waits stops as any locked
// bill stops it (exit status 1, a line with 3260): then every bill before the
// stop is marked, the one it stopped at was printed but not marked, and none
// after it was touched. Both outcomes are counted.
#include <gtest/gtest.h>

#include <atomic>

#include "slip/layout_banco.h"
#include "tests/reliability/reliability.h"

namespace banslip::reliability {
namespace {

constexpr const char* kSenha = "concorrencia";
constexpr int kNamelessEvery = 10;             // every tenth bill's customer has no name
constexpr const char* kLockWaitSeconds = "2";  // how long the programs wait for a lock

struct Program {
  std::string code;
  std::string path;
  std::vector<std::string> ids;  // the list, the bill without a due date last
  std::unique_ptr<Child> child;
  int status = -1;
};

bool Nameless(int number) {
  return number % kNamelessEvery == 0;
}

// Another user of the host: keeps updating its own bills until told to stop,
// and remembers the last value each of them got.
class OtherUser {
 public:
  OtherUser(const std::string& path, std::vector<std::string> ids)
      : path_(path), ids_(std::move(ids)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~OtherUser() { Stop(); }

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  std::map<std::string, int64_t> last_written;
  int updates = 0;
  int busy = 0;

 private:
  void Run() {
    SqlConnection sql(path_, kSenha, false, 200);
    sql.Execute("PRAGMA synchronous = FULL");
    for (int64_t round = 1; !stop_; ++round) {
      for (const std::string& id : ids_) {
        sqlite::Statement update(sql.connection(),
                                 "UPDATE TABELA_CADERNO SET Duplicata = ?1 WHERE "
                                 "Codigo_Duplicata = ?2");
        update.Bind(1, round).Bind(2, id);
        if (update.StepCode() == SQLITE_DONE) {
          last_written[id] = round;
          ++updates;
        } else {
          ++busy;
        }
        std::this_thread::sleep_for(1ms);
      }
    }
  }

  std::string path_;
  std::vector<std::string> ids_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The number of the failure the driver reported in `text` (a run's output or
// a log line); empty when none.
std::string DriverFailure(const std::string& text) {
  const std::string lead = "Ocorreu o erro ";
  const size_t routine = text.rfind(kRotinaDriver);
  if (routine == std::string::npos) return "";
  const size_t at = text.rfind(lead, routine);
  if (at == std::string::npos) return "";
  const size_t end = text.find(' ', at + lead.size());
  return text.substr(at + lead.size(), end - at - lead.size());
}

struct Tally {
  int runs = 0;
  int completed = 0;
  int stopped_by_lock = 0;
  int bills_checked = 0;
  size_t log_lines = 0;
};

// Waits until some program has printed a tenth of its list, then holds the
// file's write lock for longer than a program waits for it.
void HoldTheFile(const TempFolder& folder, HostDatabase& host, std::vector<Program>& programs) {
  const auto deadline = Clock::now() + 60s;
  bool under_way = false;
  while (!under_way && Clock::now() < deadline) {
    for (const Program& program : programs) {
      for (const std::string& job :
           FilesStarting(folder.File("spool/P" + program.code), ".Tavlo-")) {
        const std::string bytes = ReadFile(job);
        under_way = under_way || std::count(bytes.begin(), bytes.end(), '\f') * 10 >=
                                     static_cast<long>(program.ids.size());
      }
    }
    std::this_thread::sleep_for(1ms);
  }
  std::vector<Child*> children;
  for (Program& program : programs) children.push_back(program.child.get());
  if (!LockBetweenUpdates(host.sql(), children)) return;
  // Twice the programs' wait: every program that tries to write in the first
  // half of the hold must give up.
  std::this_thread::sleep_for(2 * std::stoi(kLockWaitSeconds) * 1000ms);
  host.sql().Execute("ROLLBACK");
}

class ConcurrencyTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ConcurrencyTest, ProgramsSharingTheFileAndTheLogLoseNothing) {
  const std::string journal = GetParam();
  TempFolder folder;
  HostDatabase host(folder.File("Base.db"), kSenha);
  const Value mode = host.sql().QueryValue("PRAGMA journal_mode = " + journal);
  ASSERT_EQ(ToUpper(std::get<std::string>(mode)), journal);
  host.AddCustomer({.codigo = 15, .nome = "José da Silva", .cnpj = "12345678000195"});
  host.AddCustomer({.codigo = 40});  // no name: the slip fails
  host.AddRate(Null{});
  ::mkdir(folder.File("app").c_str(), 0755);

  const int bills = Scaled(50, 5);
  std::vector<Program> programs;
  for (const LayoutBanco& layout : LayoutsBancos()) {
    if (programs.size() == 8) break;
    Program program;
    program.code = std::string(layout.Codigo);
    program.path = CopyProgram("banslip" + program.code, folder.File("app"));
    for (int i = 1; i <= bills; ++i) {
      program.ids.push_back(BillId("C" + program.code + "-", i));
      host.AddBill(Bill(program.ids.back(), Nameless(i) ? 40 : 15));
    }
    program.ids.push_back("C" + program.code + "-NULL");
    host.AddBill({.id = program.ids.back(), .cliente = int64_t{15}, .duplicata = "X"});
    WriteFile(folder.File("Cfg" + program.code + ".ini"), Settings("P" + program.code));
    programs.push_back(std::move(program));
  }
  std::vector<std::string> others;
  for (int i = 1; i <= 20; ++i) {
    others.push_back(BillId("O-", i));
    host.AddBill(Bill(others.back(), 15));
  }

  Tally tally;
  std::map<std::string, std::vector<std::string>> expected_lines;  // by program, in order
  const int rounds = Scaled(2, 2);                                 // the last one holds the file
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    host.sql().Execute("UPDATE TABELA_CADERNO SET Banco = NULL, DATA_ATUALIZADO = NULL");
    std::filesystem::remove_all(folder.File("spool"));
    for (const Program& program : programs) {
      std::filesystem::create_directories(folder.File("spool/P" + program.code));
    }
    const std::string day = Today();
    {
      OtherUser other(host.path(), others);
      for (Program& program : programs) {
        Launch launch;
        launch.program = program.path;
        launch.arguments = {
            ListCommand(host.path(), folder.File("Cfg" + program.code + ".ini"), program.ids)};
        launch.environment = {{"BANSLIP_UI", "console"},
                              {"BANSLIP_DB_PASSWORD", kSenha},
                              {"BANSLIP_SPOOL_DIR", folder.File("spool")},
                              {"BANSLIP_DB_LOCK_WAIT", kLockWaitSeconds}};
        program.child = std::make_unique<Child>(launch);
      }
      // In the last round the host holds the file for longer than the
      // programs wait, once they are well into their lists, as a user who
      // leaves a bill open in an edit: the programs that meet it must stop
      // cleanly.
      if (round + 1 == rounds && rounds > 1) HoldTheFile(folder, host, programs);
      for (Program& program : programs) program.status = program.child->WaitAtMost(180s);
      other.Stop();
      std::printf("round %d (%s): the other user made %d updates, met the lock %d times\n", round,
                  journal.c_str(), other.updates, other.busy);
      for (const auto& [id, value] : other.last_written) {
        EXPECT_EQ(host.sql().QueryValue(
                      "SELECT Duplicata FROM TABELA_CADERNO WHERE Codigo_Duplicata = ?1", {id}),
                  Value(std::to_string(value)))
            << "the other user's update of " << id << " was lost";
      }
    }

    {
      SqlConnection fresh(host.path(), kSenha);
      EXPECT_EQ(IntegrityCheck(fresh), "ok");
    }
    const std::map<std::string, Mark> marks = Marks(host.sql());
    for (Program& program : programs) {
      SCOPED_TRACE("banslip" + program.code);
      ++tally.runs;
      const std::string output = program.child->Output();
      EXPECT_EQ(program.status, 1) << output;
      // How the job stopped: at the bill without a due date (94), or where it
      // met the file locked for longer than it waits: reading or marking a
      // bill (3260) or opening the file (3045).
      const std::string number = DriverFailure(output);
      const bool locked = number == "3260" || number == "3045";
      EXPECT_TRUE(number == "94" || locked) << output;
      // The first named bill left unmarked (the bill without a due date when
      // the job ran to it), and the last named bill marked before it.
      size_t stop = program.ids.size() - 1;
      size_t last_marked = 0;
      for (size_t i = 0; i + 1 < program.ids.size(); ++i) {
        if (Nameless(static_cast<int>(i) + 1)) continue;
        if (IsNull(marks.at(program.ids[i]).banco)) {
          stop = i;
          break;
        }
        last_marked = i;
      }
      EXPECT_EQ(locked, stop + 1 < program.ids.size()) << output;
      locked ? ++tally.stopped_by_lock : ++tally.completed;

      for (size_t i = 0; i < program.ids.size(); ++i) {
        const Mark& mark = marks.at(program.ids[i]);
        const bool printed_and_named = i < stop && !Nameless(static_cast<int>(i) + 1);
        if (printed_and_named) {
          EXPECT_EQ(mark.banco, Value(program.code)) << program.ids[i];
          EXPECT_TRUE(mark.data == Value(day) || mark.data == Value(Today())) << program.ids[i];
        } else {
          EXPECT_TRUE(IsNull(mark.banco) && IsNull(mark.data)) << program.ids[i];
        }
        ++tally.bills_checked;
      }

      // Every named bill before the stop was printed whole. (A lock met while
      // reading stops the job before the bill's slip, one met while marking
      // after it: the stop bill itself may be either.) A job locked out
      // before the printer was opened has no job file.
      const std::vector<std::string> jobs =
          FilesStarting(folder.File("spool/P" + program.code), "Tavlo-");
      EXPECT_LE(jobs.size(), 1u);
      if (!locked || stop > 0) {
        EXPECT_EQ(jobs.size(), 1u);
      }
      const std::vector<std::string> slips =
          jobs.empty() ? std::vector<std::string>{} : CompleteSlips(ReadFile(jobs[0]));
      size_t next = 0;
      for (size_t i = 0; i < stop; ++i) {
        if (Nameless(static_cast<int>(i) + 1)) continue;
        while (next < slips.size() && !ShowsBill(slips[next], program.ids[i])) ++next;
        EXPECT_LT(next, slips.size()) << program.ids[i] << " not printed";
      }

      // Each nameless bill the job reached had its slip fail and logged; the
      // job reached all those before its last mark, none after its stop.
      const std::string slip_failure = "(ImprimeBloqueto.pImprimir)";
      size_t failed_slips = 0;
      for (size_t at = output.find(slip_failure); at != std::string::npos;
           at = output.find(slip_failure, at + 1)) {
        ++failed_slips;
      }
      size_t reached = 0;
      size_t before_stop = 0;
      for (size_t i = 0; i < stop; ++i) {
        if (!Nameless(static_cast<int>(i) + 1)) continue;
        ++before_stop;
        if (i < last_marked) ++reached;
      }
      EXPECT_GE(failed_slips, reached);
      EXPECT_LE(failed_slips, before_stop);
      std::vector<std::string>& lines = expected_lines[program.code];
      const std::string tail = "! (banslip" + program.code + ":";
      lines.insert(lines.end(), failed_slips, tail + "ImprimeBloqueto.pImprimir)");
      lines.push_back(number + tail + kRotinaDriver + ")");
    }

    // The shared log: whole lines only, and for each program exactly the lines
    // it had to write, in its own order.
    const LogFile log = ReadLog(folder.File("app/LOGs/Log_Err.txt"));
    for (const std::string& fault : log.faults) ADD_FAILURE() << fault;
    tally.log_lines = log.lines.size();
    std::map<std::string, std::vector<std::string>> found;
    for (const std::string& line : log.lines) {
      const size_t at = line.find("! (banslip");
      ASSERT_NE(at, std::string::npos) << line;
      const std::string code = line.substr(at + 10, 3);
      std::string key = line.substr(at);
      if (key.find(kRotinaDriver) != std::string::npos) key = DriverFailure(line) + key;
      found[code].push_back(key);
    }
    EXPECT_EQ(found, expected_lines);
    if (::testing::Test::HasFailure()) break;
  }

  std::printf(
      "journal %s: %d rounds of %zu programs at once, %d bills each; %d runs: %d completed, %d "
      "stopped by the lock; %d bill marks checked; %zu log lines checked\n",
      journal.c_str(), rounds, programs.size(), bills, tally.runs, tally.completed,
      tally.stopped_by_lock, tally.bills_checked, tally.log_lines);
  RecordProperty("completed", tally.completed);
  RecordProperty("stopped_by_lock", tally.stopped_by_lock);
}

INSTANTIATE_TEST_SUITE_P(Journal, ConcurrencyTest, ::testing::Values("DELETE", "WAL"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace banslip::reliability
