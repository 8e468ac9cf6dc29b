// Handing in what a killed Windows run left, end to end under Wine: the
// real programs killed for real, the command their next run's report gives
// pasted at the Command Prompt (prompt_probe.exe, as an operator pastes it:
// Unicode), the real banslip_handin.exe beside them, into a spool folder and
// through Wine's spooler to the private print server, whose printer keeps
// every byte it receives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/banks/golden_bills.h"
#include "tests/reliability/reliability.h"
#include "tests/support/host_database.h"
#include "tests/support/temp_folder.h"
#include "tests/support/utf16.h"
#include "tests/windows/wine_host.h"

namespace banslip {
namespace {

using namespace std::chrono_literals;
using testing::HostDatabase;
using testing::ProgramRun;
using testing::TempFolder;
using testing::WindowsPath;

constexpr const char* kSenha = "golden";
constexpr const char* kCommandStart = "execute no Prompt de Comando: ";
constexpr const char* kQueue = testing::WineHost::kQueue;

// Names cmd must take literally: blanks, accents, both quotes, and each of
// cmd's own signs. (No %: the command makes one plain with a caret outside
// the quotes, which Wine's cmd keeps in an argument and in a program's name,
// as the Command Prompt of Windows does not.)
constexpr const char* kOddPrograms = "Programas d'Água ’Cobrança’ ! & ^ (x86)";
constexpr const char* kOddSpool = "spool & co ’ (50) ^ !";
constexpr const char* kOddPrinter = "Matricial Ç ’ & ^ !";

// The first command a report (or the tool's list) gives, as an operator
// copies it: from its start to the end of the line; empty when none.
std::string CommandIn(const std::string& report) {
  const size_t start = report.find(kCommandStart);
  if (start == std::string::npos) return "";
  const size_t from = start + std::string(kCommandStart).size();
  const size_t end = report.find_first_of("\r\n", from);
  return report.substr(from, end == std::string::npos ? end : end - from);
}

// `command` without its "--conferido": what an operator who has not looked
// at the paper runs.
std::string Unchecked(std::string command) {
  const size_t at = command.find(" --conferido");
  if (at != std::string::npos) command.erase(at, std::string(" --conferido").size());
  return command;
}

// Whether a lock is held on the writer's byte of the file `path`: the job's
// writer holds it, and so does a hand-in once it has claimed the file.
bool Claimed(const std::string& path) {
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

std::vector<std::string> Hidden(const std::string& folder) {
  std::vector<std::string> hidden;
  for (const std::string& name : reliability::Entries(folder)) {
    if (name.starts_with('.') && name.ends_with(".part")) hidden.push_back(name);
  }
  return hidden;
}

class WineHandInTest : public testing::WineTest {
 protected:
  // A site: the Windows programs and banslip_handin.exe in the folder
  // `programs`, a host database of `bills` bills (B0001...) besides the
  // golden ones, a settings file naming `printer` (in UTF-16, which holds
  // any name), and, unless `spool` is empty, a spool folder of that name
  // with the printer's folder in it.
  struct Office {
    TempFolder folder;
    std::string programs;
    std::string spool;    // empty: the printer is a Windows printer
    std::string printer;  // its folder in the spool folder
    std::vector<std::string> ids;
    std::unique_ptr<HostDatabase> host;
  };
  std::unique_ptr<Office> MakeOffice(int bills, const std::string& printer,
                                     const std::string& programs, const std::string& spool) {
    auto office = std::make_unique<Office>();
    office->programs = office->folder.File(programs);
    std::filesystem::create_directories(office->programs);
    for (const char* name : {"banslip347", "banslip_handin", "banslip_check"}) {
      std::filesystem::copy_file(host_->Program(name),
                                 office->programs + "/" + name + ".exe");
    }
    if (!spool.empty()) {
      office->spool = office->folder.File(spool);
      office->printer = office->spool + "/" + printer;
      std::filesystem::create_directories(office->printer);
    }
    office->host = std::make_unique<HostDatabase>(office->folder.File("Base.db"), kSenha);
    FillHost(*office->host);
    for (int i = 1; i <= bills; ++i) {
      office->ids.push_back(reliability::BillId("B", i));
      office->host->AddBill(reliability::Bill(office->ids.back(), 15));
    }
    reliability::WriteFile(office->folder.File("Cfg.ini"),
                           testing::Utf16WithMark(GoldenSettings(printer), false));
    return office;
  }

  static std::string Copias(const Office& office) { return office.programs + "/Copias"; }

  static std::map<std::string, std::string> Environment(const Office& office) {
    // Wine reads the names on its command line in the desktop's UTF-8.
    std::map<std::string, std::string> environment{{"BANSLIP_DB_PASSWORD", kSenha},
                                                   {"LC_ALL", "C.UTF-8"}};
    if (!office.spool.empty()) environment["BANSLIP_SPOOL_DIR"] = WindowsPath(office.spool);
    return environment;
  }

  static std::string ListCommand(const Office& office, const std::vector<std::string>& ids) {
    return reliability::ListCommand(WindowsPath(office.folder.File("Base.db")),
                                    WindowsPath(office.folder.File("Cfg.ini")), ids);
  }

  reliability::Launch Launched(const Office& office, const std::string& program,
                               const std::vector<std::string>& arguments) const {
    reliability::Launch launch;
    launch.program = "/usr/bin/wine";
    launch.arguments = {office.programs + "/" + program + ".exe"};
    launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
    launch.environment = host_->WithWine(Environment(office));
    launch.own_process_group = true;  // killed or interrupted whole
    return launch;
  }

  ProgramRun Run(const Office& office, const std::string& program,
                 const std::vector<std::string>& arguments) {
    std::vector<std::string> command{office.programs + "/" + program + ".exe"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return host_->RunProgram("/usr/bin/wine", command, Environment(office));
  }

  ProgramRun RunList(const Office& office, const std::vector<std::string>& ids) {
    return Run(office, "banslip347", {ListCommand(office, ids)});
  }

  // `line` pasted at the Command Prompt of the site: its exit status, and
  // what the programs it ran printed.
  ProgramRun Pasted(const Office& office, const std::string& line) {
    const std::string file = office.folder.File("linha.txt");
    reliability::WriteFile(file, line);
    return host_->RunProgram("/usr/bin/wine",
                             {host_->Program("prompt_probe"), WindowsPath(file)},
                             Environment(office));
  }

  // The list of all `office`'s bills, killed once a hidden job file in
  // `folder` holds `pages` whole pages; the file's Linux path, or empty
  // when the run ended first.
  std::string KilledWithPagesIn(const Office& office, const std::string& folder, size_t pages) {
    reliability::Child run(Launched(office, "banslip347", {ListCommand(office, office.ids)}));
    const auto deadline = reliability::Clock::now() + 120s;
    std::string found;
    while (run.Running() && reliability::Clock::now() < deadline && found.empty()) {
      for (const std::string& name : Hidden(folder)) {
        if (reliability::FormFeeds(reliability::ReadFile(folder + "/" + name)) >= pages) {
          found = folder + "/" + name;
        }
      }
      std::this_thread::sleep_for(2ms);
    }
    run.Kill();
    run.Wait();
    EXPECT_FALSE(found.empty()) << run.Output();
    return found;
  }

  static size_t MarkedBills(const Office& office) {
    size_t marked = 0;
    for (const std::string& id : office.ids) {
      if (!IsNull(office.host->BillField(id, "Banco"))) ++marked;
    }
    return marked;
  }

  // The jobs the printer has received so far, once nothing more came for
  // `quiet`.
  std::vector<std::string> JobsAfter(std::chrono::milliseconds quiet) {
    const size_t now = host_->Jobs(0, 0ms).size();
    return host_->Jobs(now + 1, quiet);
  }
};

// A list killed in the middle leaves its hidden job file in the printer's
// folder; the next run's report gives the command, which pasted at the
// prompt hands in the file's whole slips (those of the bills marked, the
// last one's possibly not) as the printer's next finished job, once: pasted
// again it finds nothing (status 3) and changes nothing. The programs'
// folder, the spool folder and the printer's name hold whatever cmd could
// take for its own.
TEST_F(WineHandInTest, AKilledListsJobFileIsHandedInOnceByTheCommandOfTheNextReport) {
  struct Case {
    const char* name;
    const char* programs;
    const char* spool;
    const char* printer;
  };
  const Case cases[] = {
      {"plain names", "programa", "spool", "Matricial"},
      {"names cmd could take for its own", kOddPrograms, kOddSpool, kOddPrinter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = reliability::Clock::now();
    auto office = MakeOffice(200, c.printer, c.programs, c.spool);
    const std::string left = KilledWithPagesIn(*office, office->printer, 3);
    ASSERT_FALSE(left.empty()) << "the run ended before its job file held three slips";
    const std::string whole = reliability::UpToTheLastFormFeed(reliability::ReadFile(left));
    const size_t marked = MarkedBills(*office);
    EXPECT_LE(marked, reliability::FormFeeds(whole));
    EXPECT_GE(marked + 1, reliability::FormFeeds(whole));

    const ProgramRun next = RunList(*office, {"A0001"});
    EXPECT_EQ(next.exit_status, 1) << next.output;
    const std::string command = CommandIn(next.output);
    ASSERT_NE(command.find("banslip_handin.exe\" "), std::string::npos) << next.output;
    const std::vector<std::string> before = reliability::Entries(office->printer);

    const ProgramRun handed = Pasted(*office, command);
    EXPECT_EQ(handed.exit_status, 0) << command << "\n" << handed.output;
    EXPECT_NE(handed.output.find("Entregue"), std::string::npos) << handed.output;
    EXPECT_FALSE(reliability::Exists(left));
    std::vector<std::string> added;
    for (const std::string& name : reliability::Entries(office->printer)) {
      if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
    }
    ASSERT_EQ(added.size(), 1u) << ::testing::PrintToString(reliability::Entries(office->printer));
    EXPECT_TRUE(added[0].ends_with(".prn")) << added[0];
    EXPECT_TRUE(reliability::ReadFile(office->printer + "/" + added[0]) == whole)
        << "the job handed in is not the file's whole slips";

    const std::vector<std::string> after = reliability::Entries(office->printer);
    const ProgramRun again = Pasted(*office, command);
    EXPECT_EQ(again.exit_status, 3) << again.output;
    EXPECT_EQ(reliability::Entries(office->printer), after) << "nothing is handed in twice";
    RecordProperty(std::string(c.name == cases[0].name ? "plain" : "odd") + "_ms",
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      reliability::Clock::now() - started)
                                      .count()));
  }
}

// A list through a Windows printer killed in the middle leaves its journal
// in Copias, and nothing reached the printer (Wine hands a job over at its
// end). banslip_check.exe lists it; the next run's report gives the
// command. Without --conferido the tool will not print a job whose fate
// the spooler cannot tell (status 4, nothing sent); with it, the printer
// receives the journal's whole slips byte for byte, the journal goes, and
// the command run again finds nothing (status 3) and prints nothing.
TEST_F(WineHandInTest, AKilledJobsJournalGoesToThePrinterOnceThePaperIsChecked) {
  auto office = MakeOffice(200, kQueue, kOddPrograms, "");
  const size_t jobs = JobsAfter(0ms).size();
  const std::string journal = KilledWithPagesIn(*office, Copias(*office), 3);
  ASSERT_FALSE(journal.empty()) << "the run ended before its journal held three slips";
  const std::string bytes = reliability::ReadFile(journal);
  const std::string whole = reliability::UpToTheLastFormFeed(bytes);
  EXPECT_LE(MarkedBills(*office), reliability::FormFeeds(whole));
  EXPECT_EQ(JobsAfter(1s).size(), jobs) << "a killed job reached the printer";

  const ProgramRun check = Run(*office, "banslip_check", {ListCommand(*office, {"A0001"})});
  EXPECT_NE(check.output.find("Trabalho pendente"), std::string::npos) << check.output;
  EXPECT_NE(check.output.find(WindowsPath(journal)), std::string::npos) << check.output;

  const ProgramRun next = RunList(*office, {"A0001"});
  EXPECT_EQ(next.exit_status, 1) << next.output;
  ASSERT_EQ(host_->Jobs(jobs + 1).size(), jobs + 1) << "the next run printed nothing";
  const std::string command = CommandIn(next.output);
  ASSERT_NE(command.find("banslip_handin.exe\" --conferido "), std::string::npos) << next.output;

  const ProgramRun unchecked = Pasted(*office, Unchecked(command));
  EXPECT_EQ(unchecked.exit_status, 4) << unchecked.output;
  EXPECT_NE(unchecked.output.find("Confira o papel"), std::string::npos) << unchecked.output;
  EXPECT_EQ(reliability::ReadFile(journal), bytes);
  EXPECT_EQ(JobsAfter(1s).size(), jobs + 1) << "sent before the paper was looked at";

  const ProgramRun handed = Pasted(*office, command);
  EXPECT_EQ(handed.exit_status, 0) << command << "\n" << handed.output;
  const std::vector<std::string> received = host_->Jobs(jobs + 2);
  ASSERT_EQ(received.size(), jobs + 2) << "nothing reached the printer";
  EXPECT_TRUE(received.back() == whole) << "the printer did not get the journal's whole slips";
  EXPECT_TRUE(Hidden(Copias(*office)).empty())
      << ::testing::PrintToString(reliability::Entries(Copias(*office)));

  const ProgramRun again = Pasted(*office, command);
  EXPECT_EQ(again.exit_status, 3) << again.output;
  EXPECT_EQ(JobsAfter(1s).size(), jobs + 2) << "printed twice";
}

// banslip_handin.exe killed after it claimed a leftover, in the middle of
// handing it in: a spool folder's big file being counted and cut, a journal
// whose new job the stalled print server never answered. The file is still
// a leftover (or, the folder's, already the finished job), and the tool's
// list in a later run gives the command that hands it in once.
TEST_F(WineHandInTest, AHandInKilledAfterItsClaimLeavesALeftoverALaterOneHandsInOnce) {
  {
    SCOPED_TRACE("spool folder");
    auto office = MakeOffice(0, "Matricial", "programa", "spool");
    const std::string left = office->printer + "/.Tavlo-12-34.part";
    std::string bytes;
    for (int page = 1; page <= 3000; ++page) {
      bytes += "\rpágina " + std::to_string(page) + std::string(1000, 'x') + "\f";
    }
    reliability::WriteFile(left, bytes + "\rmeia");
    reliability::Child tool(Launched(*office, "banslip_handin", {WindowsPath(left)}));
    while (tool.Running() && reliability::Exists(left) && !Claimed(left)) {
      std::this_thread::sleep_for(1ms);
    }
    const bool claimed = tool.Running() && Claimed(left);
    tool.Kill();
    tool.Wait();
    RecordProperty("folder_killed", claimed ? "after the claim" : "once done");
    const std::string finished = office->printer + "/Tavlo-000001.prn";
    // Killed at any step: a leftover still, or already the finished job.
    EXPECT_NE(reliability::Exists(left), reliability::Exists(finished));
    if (reliability::Exists(left)) {
      EXPECT_TRUE(reliability::ReadFile(left).starts_with(bytes));
      const ProgramRun list = Run(*office, "banslip_handin", {});
      EXPECT_EQ(list.exit_status, 5) << list.output;
      const ProgramRun handed = Pasted(*office, CommandIn(list.output));
      EXPECT_EQ(handed.exit_status, 0) << handed.output;
    }
    EXPECT_TRUE(reliability::ReadFile(finished) == bytes) << "not the file's whole slips";
    EXPECT_EQ(reliability::Entries(office->printer), std::vector<std::string>{"Tavlo-000001.prn"});
    EXPECT_EQ(Run(*office, "banslip_handin", {WindowsPath(left)}).exit_status, 3);
  }
  {
    SCOPED_TRACE("journal");
    auto office = MakeOffice(0, kQueue, "programa", "");
    std::filesystem::create_directories(Copias(*office));
    const std::string journal = Copias(*office) + "/." + std::string(kQueue) + "-12-34-j7.part";
    // Big enough that the server stopped in the middle of the send never
    // gets the whole of it.
    std::string whole;
    for (int page = 1; page <= 3000; ++page) {
      whole += "\rpágina " + std::to_string(page) + std::string(1000, 'x') + "\f";
    }
    reliability::WriteFile(journal, whole + "\rmeia");
    const size_t jobs = JobsAfter(0ms).size();
    struct Resumed {
      testing::WineHost* host;
      ~Resumed() { host->ResumePrinting(); }
    } resumed{host_};
    reliability::Child tool(
        Launched(*office, "banslip_handin", {"--conferido", WindowsPath(journal)}));
    // Renamed after its new job: the send is next, and the server stops.
    std::vector<std::string> named;
    while (tool.Running() && (named = Hidden(Copias(*office))).size() == 1 &&
           Copias(*office) + "/" + named[0] == journal) {
      std::this_thread::sleep_for(1ms);
    }
    host_->PausePrinting();
    std::this_thread::sleep_for(500ms);
    const bool killed = tool.Running();
    tool.Kill();
    tool.Wait();
    host_->ResumePrinting();
    RecordProperty("journal_killed", killed ? "mid-send" : "once done");
    const bool printed = JobsAfter(3s).size() > jobs;
    if (Hidden(Copias(*office)).empty()) {
      // The send was over before the server stopped: handed in, once.
      EXPECT_TRUE(printed);
      EXPECT_EQ(Run(*office, "banslip_handin", {}).exit_status, 0);
      return;
    }
    named = Hidden(Copias(*office));
    ASSERT_EQ(named.size(), 1u) << ::testing::PrintToString(named);
    const std::string renamed = Copias(*office) + "/" + named[0];
    EXPECT_NE(renamed, journal);
    EXPECT_TRUE(reliability::ReadFile(renamed).starts_with(whole));
    RecordProperty("journal_killed_mid_send_printed_once_resumed", printed ? "yes" : "no");

    const ProgramRun list = Run(*office, "banslip_handin", {});
    EXPECT_EQ(list.exit_status, 5) << list.output;
    const std::string command = CommandIn(list.output);
    EXPECT_NE(command.find(WindowsPath(renamed)), std::string::npos) << list.output;
    // The new job's fate is as unknown as the first one's: the paper first.
    EXPECT_EQ(Pasted(*office, Unchecked(command)).exit_status, 4);
    if (printed) return;  // on the paper: the operator hands nothing in
    const ProgramRun handed = Pasted(*office, command);
    EXPECT_EQ(handed.exit_status, 0) << handed.output;
    const std::vector<std::string> received = host_->Jobs(jobs + 1);
    ASSERT_EQ(received.size(), jobs + 1) << "nothing reached the printer";
    EXPECT_TRUE(received.back() == whole);
    EXPECT_EQ(Pasted(*office, command).exit_status, 3);
    EXPECT_EQ(JobsAfter(1s).size(), jobs + 1) << "printed twice";
  }
}

}  // namespace
}  // namespace banslip
