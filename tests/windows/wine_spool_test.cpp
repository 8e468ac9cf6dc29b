// The Windows edition's spool folders and print journal under Wine: the
// real Windows files (a folder on this machine, reached as Z:\...), the
// real programs, killed for real, and the hand-in commands their reports
// give run by Wine's cmd as an operator types them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/banks/golden_bills.h"
#include "tests/reliability/reliability.h"
#include "tests/slip/slip_stream.h"
#include "tests/support/host_database.h"
#include "tests/support/temp_folder.h"
#include "tests/windows/wine_host.h"

namespace banslip {
namespace {

using namespace std::chrono_literals;
using testing::HostDatabase;
using testing::TempFolder;
using testing::WindowsPath;

constexpr const char* kSenha = "golden";
constexpr const char* kCommandStart = "execute no Prompt de Comando: ";

// The command a Windows report gives, as an operator copies it: from its
// start to the end of the line; empty when there is none.
std::string WindowsCommand(const std::string& report) {
  const size_t start = report.find(kCommandStart);
  if (start == std::string::npos) return "";
  const size_t from = start + std::string(kCommandStart).size();
  const size_t end = report.find_first_of("\r\n", from);
  return report.substr(from, end == std::string::npos ? end : end - from);
}

class WineSpoolTest : public testing::WineTest {
 protected:
  // A folder with the Windows program, a host database of `bills` bills
  // (B0001...) besides the golden ones and a settings file naming `printer`.
  struct Office {
    TempFolder folder;
    std::string program;
    std::vector<std::string> ids;
    std::unique_ptr<HostDatabase> host;
  };
  std::unique_ptr<Office> MakeOffice(int bills, const std::string& printer) {
    auto office = std::make_unique<Office>();
    std::filesystem::create_directories(office->folder.File("programa"));
    office->program = office->folder.File("programa/banslip347.exe");
    std::filesystem::copy_file(host_->Program("banslip347"), office->program);
    office->host = std::make_unique<HostDatabase>(office->folder.File("Base.db"), kSenha);
    FillHost(*office->host);
    for (int i = 1; i <= bills; ++i) {
      office->ids.push_back(reliability::BillId("B", i));
      office->host->AddBill(reliability::Bill(office->ids.back(), 15));
    }
    reliability::WriteFile(office->folder.File("Cfg.ini"), testing::Ansi(GoldenSettings(printer)));
    return office;
  }

  std::string ListCommand(const Office& office, const std::vector<std::string>& ids) const {
    return reliability::ListCommand(WindowsPath(office.folder.File("Base.db")),
                                    WindowsPath(office.folder.File("Cfg.ini")), ids);
  }

  std::map<std::string, std::string> Environment(const std::string& spool) const {
    std::map<std::string, std::string> environment{{"BANSLIP_DB_PASSWORD", kSenha}};
    if (!spool.empty()) environment["BANSLIP_SPOOL_DIR"] = WindowsPath(spool);
    return environment;
  }

  testing::ProgramRun RunList(const Office& office, const std::vector<std::string>& ids,
                              const std::string& spool) {
    return host_->RunProgram("/usr/bin/wine", {office.program, ListCommand(office, ids)},
                             Environment(spool));
  }

  // `command` typed into Wine's cmd, as an operator types it at the prompt,
  // the hand-in tool it names in the programs' folder, the
  // spool folder `spool` as the programs get it.
  testing::ProgramRun RunInCmd(const std::string& command, const Office& office,
                               const std::string& spool) {
    const std::string tool = office.folder.File("programa/banslip_handin.exe");
    if (!reliability::Exists(tool)) std::filesystem::copy_file(host_->Program("banslip_handin"), tool);
    const std::string typed = office.folder.File("typed.txt");
    reliability::WriteFile(typed, command + "\r\nexit\r\n");
    return host_->RunProgram("/bin/sh", {"-c", "exec /usr/bin/wine cmd < \"$0\"", typed},
                             Environment(spool));
  }

  // Whether a lock is held on the writer's byte of the file `path`, as any
  // program on this machine sees it (whatever Wine, or none, runs it).
  static bool LockedForWriting(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock asked {};
    asked.l_type = F_RDLCK;
    asked.l_whence = SEEK_SET;
    asked.l_start = off_t{1} << 62;
    asked.l_len = 1;
    const bool locked = ::fcntl(fd, F_GETLK, &asked) == 0 && asked.l_type != F_UNLCK;
    ::close(fd);
    return locked;
  }

  // The Windows program started on a list of `office`'s bills and killed
  // once a hidden job file in `folder` holds `pages` whole pages (which
  // must be locked while it runs); the file's Linux path, or empty when the
  // run ended first.
  std::string KilledWithPagesIn(const Office& office, const std::string& spool,
                                const std::string& folder, size_t pages) {
    reliability::Launch launch;
    launch.program = "/usr/bin/wine";
    launch.arguments = {office.program, ListCommand(office, office.ids)};
    launch.environment = host_->WithWine(Environment(spool));
    launch.own_process_group = true;  // killed or interrupted whole
    reliability::Child run(launch);
    const auto deadline = reliability::Clock::now() + 120s;
    std::string found;
    while (run.Running() && reliability::Clock::now() < deadline && found.empty()) {
      for (const std::string& name : reliability::Entries(folder)) {
        if (name.starts_with('.') && name.ends_with(".part") &&
            reliability::FormFeeds(reliability::ReadFile(folder + "/" + name)) >= pages) {
          found = folder + "/" + name;
        }
      }
      std::this_thread::sleep_for(2ms);
    }
    const bool live = run.Running();
    EXPECT_TRUE(!live || found.empty() || LockedForWriting(found))
        << "a live job's file must be locked for every program: " << found;
    run.Kill();
    run.Wait();
    return found;
  }

  // Waits, within a minute, until `id` is marked in `office` or `run` ends;
  // true when it was marked.
  static bool MarkedSoon(const Office& office, reliability::Child& run, const std::string& id) {
    const auto deadline = reliability::Clock::now() + 60s;
    while (IsNull(office.host->BillField(id, "Banco"))) {
      if (!run.Running() || reliability::Clock::now() >= deadline) {
        return !IsNull(office.host->BillField(id, "Banco"));
      }
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // Waits, at most `limit`, for the process `pid` to end, without reaping
  // it; true when it ended.
  static bool EndsWithin(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = reliability::Clock::now() + limit;
    for (;;) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
          info.si_pid == pid) {
        return true;
      }
      if (reliability::Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
  }

  size_t MarkedBills(const Office& office) {
    size_t marked = 0;
    for (const std::string& id : office.ids) {
      if (!IsNull(office.host->BillField(id, "Banco"))) ++marked;
    }
    return marked;
  }
};

// The Windows spool files against a real folder (spool_files_probe.exe):
// the lock of a live job's file, appending, flushing and cutting, names
// given without replacing, identities, leftovers read and counted, a file
// removed while written, folders listed and asked, a held folder moved.
TEST_F(WineSpoolTest, TheWindowsFilesKeepEveryPromiseOfTheSeam) {
  TempFolder folder;
  std::filesystem::create_directories(folder.File("spool"));
  const testing::ProgramRun probe =
      host_->RunProgram("/usr/bin/wine", {host_->Program("spool_files_probe"),
                                          WindowsPath(folder.File("spool"))},
                        {});
  EXPECT_EQ(probe.exit_status, 0) << probe.output;
  EXPECT_EQ(probe.output.find("FALHA"), std::string::npos) << probe.output;
  EXPECT_NE(probe.output.find("ok a folder moved and replaced is no longer at its path"),
            std::string::npos)
      << probe.output;
}

// A list printed into a spool folder by the Windows program is the golden
// stream, handed in under its final name with nothing hidden left, and its
// bills are marked in the file Linux reads back.
TEST_F(WineSpoolTest, AListIntoASpoolFolderIsTheGoldenStreamAndMarksItsBills) {
  auto office = MakeOffice(0, "Matricial");
  const std::string spool = office->folder.File("spool");
  std::filesystem::create_directories(spool + "/MATRICIAL");
  const testing::ProgramRun run = RunList(*office, {"A0001", "A0002", "A0003"}, spool);
  ASSERT_EQ(run.exit_status, 0) << run.output;

  const std::vector<std::string> files = reliability::Entries(spool + "/MATRICIAL");
  ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
  EXPECT_TRUE(files[0].ends_with("-000001.prn")) << files[0];
  const std::string golden_path = std::string(BANSLIP_SOURCE_DIR) + "/tests/banks/golden/banslip347.txt";
  EXPECT_EQ(testing::BytesLegiveis(reliability::ReadFile(spool + "/MATRICIAL/" + files[0])),
            reliability::ReadFile(golden_path));
  for (const char* id : {"A0001", "a0002", "A0003"}) {
    EXPECT_EQ(office->host->BillField(id, "Banco"), Value("347")) << id;
    EXPECT_FALSE(IsNull(office->host->BillField(id, "DATA_ATUALIZADO"))) << id;
  }
}

// A 200-bill list into a spool folder: the Windows program's job holds the
// very bytes the Linux program's does, and marks every bill; the time each
// takes a bill is recorded (the test's properties) to compare the editions.
TEST_F(WineSpoolTest, ALongListIntoASpoolFolderIsTheLinuxProgramsJobByteForByte) {
  auto office = MakeOffice(200, "Matricial");
  std::filesystem::create_directories(office->folder.File("linux"));
  const std::string linux_program =
      reliability::CopyProgram("banslip347", office->folder.File("linux"));
  std::map<std::string, std::string> jobs;
  for (const bool windows : {false, true}) {
    SCOPED_TRACE(windows ? "Windows" : "Linux");
    // One bill first: what the program's start costs, apart from the bills.
    double seconds[2] = {0, 0};
    for (const size_t bills : {size_t{1}, office->ids.size()}) {
      office->host->Execute("UPDATE Tabela_Caderno SET Banco = NULL, DATA_ATUALIZADO = NULL");
      const std::vector<std::string> ids(office->ids.begin(), office->ids.begin() + bills);
      const std::string spool = office->folder.File((windows ? "windows-" : "linux-") +
                                                    std::to_string(bills));
      std::filesystem::create_directories(spool + "/MATRICIAL");
      const auto start = reliability::Clock::now();
      const testing::ProgramRun run =
          windows ? RunList(*office, ids, spool)
                  : testing::RunProgram(linux_program,
                                        {reliability::ListCommand(office->folder.File("Base.db"),
                                                                  office->folder.File("Cfg.ini"),
                                                                  ids)},
                                        {{"BANSLIP_UI", "console"},
                                         {"BANSLIP_DB_PASSWORD", kSenha},
                                         {"BANSLIP_SPOOL_DIR", spool}});
      seconds[bills == 1 ? 0 : 1] =
          std::chrono::duration<double>(reliability::Clock::now() - start).count();
      ASSERT_EQ(run.exit_status, 0) << run.output;
      EXPECT_EQ(MarkedBills(*office), bills);
      const std::vector<std::string> files = reliability::Entries(spool + "/MATRICIAL");
      ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
      jobs[windows ? "windows" : "linux"] =
          reliability::ReadFile(spool + "/MATRICIAL/" + files[0]);
    }
    const std::string edition = windows ? "wine" : "linux";
    RecordProperty("start_ms_" + edition, std::to_string(seconds[0] * 1000));
    RecordProperty("ms_per_bill_" + edition,
                   std::to_string((seconds[1] - seconds[0]) * 1000 / (office->ids.size() - 1)));
  }
  EXPECT_EQ(testing::SepararSlips(jobs["linux"]).size(), office->ids.size());
  EXPECT_TRUE(jobs["windows"] == jobs["linux"]) << "the two editions' jobs differ";
}

// A leftover in the printer's folder is reported by the next run with the
// command for cmd that names the hand-in tool in the programs' folder and
// the file, each quoted for cmd; typed at the prompt, it hands in the whole
// pages (never a torn tail) as the printer's next job, and typed again it
// finds nothing and changes nothing.
TEST_F(WineSpoolTest, ALeftoverIsReportedWithACommandThatHandsItsWholePagesIn) {
  struct Case {
    const char* name;
    std::string spool;  // under the office's folder: names cmd must take literally
    std::string bytes;
  };
  const Case cases[] = {
      {"whole pages only, in a folder named with & ^ ( ) ! and spaces", "spool & co (50) ^x !",
       "\rpágina 1\f\rpágina 2\f"},
      {"a half page after them", "spool", "\rpágina 1\f\rmeia"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto office = MakeOffice(0, "Matricial");
    const std::string spool = office->folder.File(c.spool);
    const std::string printer = spool + "/MATRICIAL";
    std::filesystem::create_directories(printer);
    const std::string left = printer + "/.Tavlo-12-34.part";
    reliability::WriteFile(left, c.bytes);

    const testing::ProgramRun run = RunList(*office, {"A0001"}, spool);
    // The report is a failure told, as on Linux: status 1, the job printed.
    EXPECT_EQ(run.exit_status, 1) << run.output;
    EXPECT_NE(run.output.find(reliability::LeftoverTold(WindowsPath(left), c.bytes)),
              std::string::npos)
        << run.output;
    const std::string command = WindowsCommand(run.output);
    EXPECT_TRUE(command.starts_with("\"" + WindowsPath(office->folder.File("programa")) +
                                    "\\banslip_handin.exe\" \"" + WindowsPath(left) + "\" & rem "))
        << command;
    EXPECT_EQ(reliability::ReadFile(left), c.bytes) << "the report changed the file";
    const std::string whole = reliability::UpToTheLastFormFeed(c.bytes);
    const testing::ProgramRun typed = RunInCmd(command, *office, spool);
    EXPECT_NE(typed.output.find("Entregue"), std::string::npos) << command << "\n" << typed.output;
    EXPECT_FALSE(reliability::Exists(left));
    EXPECT_EQ(reliability::ReadFile(printer + "/Tavlo-000002.prn"), whole) << command;
    const std::vector<std::string> after = reliability::Entries(printer);
    RunInCmd(command, *office, spool);
    EXPECT_EQ(reliability::Entries(printer), after) << "typed again, nothing is handed in twice";
  }
}

// A Windows program killed in the middle of a list leaves its hidden job
// file; the next run reports it truthfully (its whole slips are the marked
// bills', the last one's possibly not), and a live job's file is never
// taken for one.
TEST_F(WineSpoolTest, AKilledRunLeavesAJobFileTheNextRunReportsTruthfully) {
  auto office = MakeOffice(200, "Matricial");
  const std::string spool = office->folder.File("spool");
  const std::string printer = spool + "/MATRICIAL";
  std::filesystem::create_directories(printer);
  const std::string left = KilledWithPagesIn(*office, spool, printer, 3);
  ASSERT_FALSE(left.empty()) << "the run ended before its job file held three slips";
  const std::string bytes = reliability::ReadFile(left);
  const size_t pages = reliability::FormFeeds(bytes);
  const size_t marked = MarkedBills(*office);
  EXPECT_LE(marked, pages);
  EXPECT_GE(marked + 1, pages);

  const testing::ProgramRun next = RunList(*office, {"A0001"}, spool);
  EXPECT_EQ(next.exit_status, 1) << next.output;
  EXPECT_NE(next.output.find(reliability::LeftoverTold(WindowsPath(left), bytes)),
            std::string::npos)
      << next.output;
  EXPECT_EQ(reliability::ReadFile(left), bytes) << "the report changed the file";
}

// The printer's folder moved away and replaced in the middle of a Windows
// program's list: the job stops before the next bill is marked, every bill
// marked has its whole slip in the job's file, which stays in the moved
// folder, and nothing reaches the new folder.
TEST_F(WineSpoolTest, APrinterFolderReplacedDuringTheJobStopsItBeforeTheNextMark) {
  auto office = MakeOffice(200, "Matricial");
  const std::string spool = office->folder.File("spool");
  const std::string printer = spool + "/MATRICIAL";
  std::filesystem::create_directories(printer);
  reliability::Launch launch;
  launch.program = "/usr/bin/wine";
  launch.arguments = {office->program, ListCommand(*office, office->ids)};
  launch.environment = host_->WithWine(Environment(spool));
  launch.own_process_group = true;  // killed or interrupted whole
  reliability::Child run(launch);
  const auto deadline = reliability::Clock::now() + 120s;
  bool moved = false;
  while (run.Running() && reliability::Clock::now() < deadline && !moved) {
    for (const std::string& name : reliability::Entries(printer)) {
      if (name.starts_with('.') &&
          reliability::FormFeeds(reliability::ReadFile(printer + "/" + name)) >= 2) {
        std::filesystem::rename(printer, spool + "/MOVIDA");
        std::filesystem::create_directories(printer);
        moved = true;
        break;
      }
    }
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(moved) << "the run ended before its job file held two slips";
  EXPECT_EQ(run.WaitAtMost(120s), 1) << run.Output();
  // The folder found moved, or (a check between the move and the next one)
  // the file no longer at its name: the job stops either way.
  EXPECT_NE(run.Output().find("Caminho não encontrado"), std::string::npos) << run.Output();
  EXPECT_NE(run.Output().find("durante o trabalho"), std::string::npos) << run.Output();
  EXPECT_TRUE(reliability::Entries(printer).empty())
      << ::testing::PrintToString(reliability::Entries(printer));
  std::vector<std::string> kept = reliability::Entries(spool + "/MOVIDA");
  // The check whether the folder takes files makes a file that goes as its
  // handle closes: Wine removes it at the path it was made at, so one made
  // just before the move stays in the moved folder.
  std::erase_if(kept, [](const std::string& name) { return name.starts_with("~banslip-"); });
  ASSERT_EQ(kept.size(), 1u) << ::testing::PrintToString(kept);
  const std::string bytes = reliability::ReadFile(spool + "/MOVIDA/" + kept[0]);
  const size_t marked = MarkedBills(*office);
  EXPECT_LT(marked, office->ids.size());
  EXPECT_LE(marked, reliability::FormFeeds(bytes));
  EXPECT_EQ(bytes, reliability::UpToTheLastFormFeed(bytes)) << "the kept file ends a slip";
}

// A job through a Windows printer (Wine's spooler, handing it to the print
// server) keeps its journal in Copias beside the program until the job is
// handed in, then removes it; a job killed on its way leaves its journal,
// which the next run reports with the command that prints it raw.
TEST_F(WineSpoolTest, AJobThroughAWindowsPrinterKeepsItsJournalUntilHandedIn) {
  auto office = MakeOffice(200, testing::WineHost::kQueue);
  const std::string copias = office->folder.File("programa/Copias");
  size_t jobs = host_->Jobs(0, 0ms).size();
  const testing::ProgramRun run = RunList(*office, {"A0001", "A0002", "A0003"}, "");
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const std::vector<std::string> received = host_->Jobs(jobs + 1);
  ASSERT_EQ(received.size(), jobs + 1) << "no job reached the printer";
  EXPECT_EQ(testing::SepararSlips(received.back()).size(), 3u);
  jobs = received.size();
  EXPECT_TRUE(reliability::Exists(copias));
  EXPECT_TRUE(reliability::Entries(copias).empty())
      << ::testing::PrintToString(reliability::Entries(copias));

  const std::string journal = KilledWithPagesIn(*office, "", copias, 3);
  ASSERT_FALSE(journal.empty()) << "the run ended before its journal held three slips";
  const std::string bytes = reliability::ReadFile(journal);
  EXPECT_LE(MarkedBills(*office), reliability::FormFeeds(bytes));

  const testing::ProgramRun next = RunList(*office, {"A0001"}, "");
  EXPECT_EQ(next.exit_status, 1) << next.output;
  EXPECT_NE(next.output.find(reliability::LeftoverTold(WindowsPath(journal), bytes)),
            std::string::npos)
      << next.output;
  // The Windows spooler keeps no record of its jobs: the paper first.
  const std::string command = WindowsCommand(next.output);
  EXPECT_TRUE(command.starts_with("\"" + WindowsPath(office->folder.File("programa")) +
                                  "\\banslip_handin.exe\" --conferido \"" +
                                  WindowsPath(journal) + "\" & rem "))
      << command;
  EXPECT_NE(journal.find("-j"), std::string::npos) << "the journal names its server job";
  EXPECT_EQ(reliability::ReadFile(journal), bytes) << "the report changed the journal";
}

// The print server stops answering (SIGSTOP) while a list goes through a
// Windows printer: Wine hands the job to it at the end of the document,
// which then never returns. The run waits for it no longer than the
// installation's bound, or than a moment after Ctrl+C, reports why, keeps
// every marked bill's slip in the journal, and the program ends.
TEST_F(WineSpoolTest, ASilentPrintServerAtTheEndOfAListHoldsTheRunNoLongerThanItsBound) {
  struct Case {
    const char* name;
    const char* bound;  // BANSLIP_CUPS_TIMEOUT
    bool ctrl_c;        // sent once the end of the document waits
    const char* told;
    std::chrono::milliseconds longest;  // from the last mark (or Ctrl+C) to the end
    int status;                         // the program's exit status
  };
  const Case cases[] = {
      // Wine numbers each process's jobs from 1.
      {"the bound runs out", "2", false,
       "o trabalho não pôde ser entregue (impressora 'BANSLIP_FALHAS', trabalho 1): o spooler do "
       "Windows não respondeu em 2 s",
       3s, 1},
      // Reported as the interruption itself, as a cut wait on CUPS is; the
      // journal stays for the next run to report.
      {"Ctrl+C", "60", true, "SIGINT", 1s, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto office = MakeOffice(20, testing::WineHost::kQueue);
    const std::string copias = office->folder.File("programa/Copias");
    const size_t jobs = host_->Jobs(0, 0ms).size();
    std::map<std::string, std::string> environment = Environment("");
    environment["BANSLIP_CUPS_TIMEOUT"] = c.bound;
    reliability::Launch launch;
    launch.program = "/usr/bin/wine";
    launch.arguments = {office->program, ListCommand(*office, office->ids)};
    launch.environment = host_->WithWine(environment);
    launch.own_process_group = true;  // killed or interrupted whole
    reliability::Child run(launch);
    ASSERT_TRUE(MarkedSoon(*office, run, office->ids.front())) << run.Output();
    host_->PausePrinting();
    struct Resumed {
      testing::WineHost* host;
      ~Resumed() { host->ResumePrinting(); }
    } resumed{host_};
    ASSERT_TRUE(MarkedSoon(*office, run, office->ids.back())) << run.Output();
    auto from = reliability::Clock::now();
    if (c.ctrl_c) {
      // Well into the wait on the end of the document.
      std::this_thread::sleep_for(1s);
      ASSERT_TRUE(run.Running()) << run.Output();
      from = reliability::Clock::now();
      run.Interrupt();
    }
    // The program's end, not its output's: a Wine desktop it started may
    // hold the output open a few seconds more.
    const bool ended = EndsWithin(run.pid(), 60s);
    const auto took = reliability::Clock::now() - from;
    const int status = run.WaitAtMost(60s);
    RecordProperty(
        std::string(c.ctrl_c ? "ctrl_c" : "bound") + "_ms_to_the_end",
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    ASSERT_TRUE(ended) << "the run still waited on the print server a minute on";
    EXPECT_LT(took, c.longest) << run.Output();
    EXPECT_EQ(status, c.status) << run.Output();
    EXPECT_NE(run.Output().find(c.told), std::string::npos) << run.Output();
    EXPECT_EQ(MarkedBills(*office), office->ids.size());
    const std::vector<std::string> kept = reliability::Entries(copias);
    ASSERT_EQ(kept.size(), 1u) << ::testing::PrintToString(kept);
    EXPECT_EQ(reliability::FormFeeds(reliability::ReadFile(copias + "/" + kept[0])),
              office->ids.size());
    host_->ResumePrinting();
    // What the server makes of the end it received before it stopped, for
    // the record: only a later question about the job can tell.
    RecordProperty(std::string(c.ctrl_c ? "ctrl_c" : "bound") + "_printed_once_resumed",
                   host_->Jobs(jobs + 1, 3s).size() > jobs ? "yes" : "no");
  }
}

// What the Windows spooler tells a later run of a job (spooler_probe.exe):
// Wine keeps its jobs in the process that made them, so the job of an
// earlier process is one it has no record of, as a job Windows forgot once
// printed; and what each status a Windows spooler shows says of the job.
TEST_F(WineSpoolTest, TheWindowsSpoolerTellsWhatBecameOfAJob) {
  const size_t jobs = host_->Jobs(0, 0ms).size();
  const testing::ProgramRun printed = host_->RunProgram(
      "/usr/bin/wine",
      {host_->Program("spooler_probe"), "print", testing::WineHost::kQueue, "sonda\f"}, {});
  ASSERT_EQ(printed.exit_status, 0) << printed.output;
  ASSERT_EQ(host_->Jobs(jobs + 1).size(), jobs + 1) << "the probe's job did not print";
  const size_t at = printed.output.find("job ");
  ASSERT_NE(at, std::string::npos) << printed.output;
  const std::string number = printed.output.substr(at + 4, printed.output.find('\n', at) - at - 4);
  // Wine tells a job open in the same process as queued (status 0), and
  // forgets it once handed to CUPS.
  EXPECT_NE(printed.output.find("open held-whole"), std::string::npos) << printed.output;
  EXPECT_NE(printed.output.find("handed-in unknown o spooler do Windows não guarda registro"),
            std::string::npos)
      << printed.output;

  struct Asked {
    const char* printer;
    std::string number;
    const char* told;
  };
  const Asked asked[] = {
      {testing::WineHost::kQueue, number, "unknown o spooler do Windows não guarda registro"},
      {testing::WineHost::kQueue, "999999", "unknown o spooler do Windows não guarda registro"},
      {"NAO_EXISTE", "1", "unknown Erro de E/S do dispositivo: a impressora não existe no Windows"},
  };
  for (const Asked& a : asked) {
    SCOPED_TRACE(std::string(a.printer) + " " + a.number);
    const testing::ProgramRun fate = host_->RunProgram(
        "/usr/bin/wine", {host_->Program("spooler_probe"), "fate", a.printer, a.number}, {});
    EXPECT_EQ(fate.exit_status, 0) << fate.output;
    EXPECT_NE(fate.output.find("fate " + std::string(a.told)), std::string::npos) << fate.output;
  }

  // The status bits a Windows spooler shows (JOB_STATUS_...): a job printed
  // or deleted unprinted is told apart from one that may have printed in
  // part, whatever other bits it carries.
  struct Status {
    unsigned bits;
    const char* told;
  };
  const Status statuses[] = {
      {0x0000, "held-whole inteiro na fila do Windows, à espera de impressão"},
      {0x0001 | 0x0040,
       "held-whole inteiro na fila do Windows, à espera de impressão (pausado) "
       "(impressora sem papel)"},
      {0x0010, "held-whole inteiro na fila do Windows, sendo impresso"},
      {0x0080 | 0x0004, "printed"},  // printed, then being deleted
      {0x1000, "printed"},           // sent whole to the printer
      {0x2000, "printed"},           // kept after printing
      {0x0100, "not-printed excluído da fila do Windows antes de ser impresso"},
      {0x0004 | 0x0010, "unknown excluído da fila do Windows durante a impressão"},
      {0x0002 | 0x0010, "unknown em erro na fila do Windows (sem papel)"},
      {0x0008, "unknown ainda sendo recebido"},
  };
  for (const Status& status : statuses) {
    SCOPED_TRACE(status.bits);
    const testing::ProgramRun told = host_->RunProgram(
        "/usr/bin/wine", {host_->Program("spooler_probe"), "status", std::to_string(status.bits)},
        {});
    EXPECT_EQ(told.exit_status, 0) << told.output;
    EXPECT_NE(told.output.find("status " + std::string(status.told)), std::string::npos)
        << told.output;
  }
}

}  // namespace
}  // namespace banslip
