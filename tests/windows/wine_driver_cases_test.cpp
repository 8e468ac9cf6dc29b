// The cases a whole program can show of how a job ends, run by the Windows
// program under Wine and by the Linux program alike, on the same bills and
// the same printer (a raw queue of one private print server): each must end
// with the same exit status, log the same line in LOGs/Log_Err.txt beside the
// program, print as many slips and leave the same marks.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/banks/golden_bills.h"
#include "tests/reliability/reliability.h"
#include "tests/slip/slip_stream.h"
#include "tests/support/host_database.h"
#include "tests/support/temp_folder.h"
#include "tests/windows/wine_host.h"

namespace banslip {
namespace {

using testing::HostDatabase;
using testing::TempFolder;
using testing::WindowsPath;

constexpr const char* kSenha = "golden";

// The bills every case starts from: the golden ones, one whose customer is
// missing and one without its due date.
void FillCaseHost(HostDatabase& host) {
  FillHost(host);
  host.AddBill({.id = "SEMCLI", .cliente = int64_t{99}, .vencimento = Date{2004, 5, 10},
                .dia = Date{2004, 4, 20}, .duplicata = "8", .valor_total = Moeda::FromUnits(7)});
  host.AddBill({.id = "NULO", .cliente = int64_t{15}, .dia = Date{2004, 4, 20},
                .duplicata = "9", .valor_total = Moeda::FromUnits(9)});
}

const std::vector<std::string> kBills = {"A0001", "a0002", "A0003", "SEMCLI", "NULO"};

struct Case {
  const char* name;
  std::string fields;  // of the command line, after the database and the settings file
  int status;          // the exit status both programs end with
  size_t slips = 0;    // printed in all
  const char* printer = testing::WineHost::kQueue;  // nullptr: no settings file
  const char* password = kSenha;
  bool database = true;                            // false: the database named is missing
  std::function<void(HostDatabase&)> before = {};  // changes to the bills before the run
  // The log's text differs between the two systems (the printer's name is
  // looked up by each system's own spooler): only the failure's number and
  // the routine must agree.
  bool own_words = false;
};

// How one program ended: its status, the lines of its log (without their
// time, with the case's paths as Linux names them), the slips that reached
// the printer and the marks of every bill.
struct Result {
  int status = -1;
  std::string output;
  std::vector<std::string> log;
  size_t slips = 0;
  std::map<std::string, std::string> marks;
};

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// "Ocorreu o erro 76 - ...! (banslip347:Rotina)" -> "Ocorreu o erro 76 ... (banslip347:Rotina)".
std::string NumberAndRoutine(const std::string& line) {
  const size_t dash = line.find(" - ");
  const size_t routine = line.rfind(" (");
  if (dash == std::string::npos || routine == std::string::npos) return line;
  return line.substr(0, dash) + " ..." + line.substr(routine);
}

class WineDriverCasesTest : public testing::WineTest {
 protected:
  // The case `c` run by the program `program` (with the program's
  // environment) in `folder`, whose host database is made afresh; `windows`
  // names the paths as a Windows program names them.
  Result RunCase(const Case& c, const TempFolder& folder, bool windows,
                 const std::function<testing::ProgramRun(const std::string&)>& run) {
    std::filesystem::remove(folder.File("Base.db"));
    HostDatabase host(folder.File("Base.db"), kSenha);
    FillCaseHost(host);
    if (c.before) c.before(host);
    std::filesystem::remove(folder.File("Cfg.ini"));
    if (c.printer != nullptr) {
      reliability::WriteFile(folder.File("Cfg.ini"), testing::Ansi(GoldenSettings(c.printer)));
    }
    const auto path = [&](const std::string& name) {
      return windows ? WindowsPath(folder.File(name)) : folder.File(name);
    };
    const std::string command =
        path(c.database ? "Base.db" : "NADA.DB") + ";" + path("Cfg.ini") + ";" + c.fields;

    size_t seen = host_->Jobs(0, std::chrono::milliseconds(0)).size();
    const testing::ProgramRun ran = run(command);
    Result result;
    result.status = ran.exit_status;
    result.output = ran.output;
    // The printer's side takes a moment after the program's end.
    const auto deadline = reliability::Clock::now() + std::chrono::seconds(20);
    for (bool more = true; more;) {
      const bool waiting = result.slips < c.slips && reliability::Clock::now() < deadline;
      const std::vector<std::string> jobs =
          host_->Jobs(seen + 1, waiting ? std::chrono::milliseconds(1000)
                                        : std::chrono::milliseconds(300));
      for (size_t i = seen; i < jobs.size(); ++i) {
        result.slips += testing::SepararSlips(jobs[i]).size();
      }
      more = waiting || jobs.size() > seen;
      seen = jobs.size();
    }
    std::istringstream log(reliability::ReadFile(
        folder.File(std::string(windows ? "windows" : "linux") + "/LOGs/Log_Err.txt")));
    for (std::string line; std::getline(log, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      line = line.substr(std::min<size_t>(line.size(), 20));  // "yyyy/mm/dd hh:mm:ss "
      // The programs name the files partly in capitals (as the command line
      // gave them, or as the disk spells them): the lines are compared
      // without regard to letter case.
      line = Upper(line);
      for (const char* name : {"Base.db", "NADA.DB", "Cfg.ini"}) {
        const std::string file = Upper(folder.File(name));
        const std::string windows_file = WindowsPath(file);
        for (size_t at; (at = line.find(windows_file)) != std::string::npos;) {
          line.replace(at, windows_file.size(), file);
        }
      }
      result.log.push_back(c.own_words ? NumberAndRoutine(line) : line);
    }
    std::filesystem::remove_all(folder.File(std::string(windows ? "windows" : "linux") + "/LOGs"));
    for (const std::string& id : kBills) {
      const Value banco = host.BillField(id, "Banco");
      const Value data = host.BillField(id, "DATA_ATUALIZADO");
      result.marks[id] = (IsNull(banco) ? "-" : std::get<std::string>(banco)) +
                         (IsNull(data) ? " -" : " dated");
    }
    return result;
  }
};

TEST_F(WineDriverCasesTest, TheWindowsProgramEndsEveryCaseAsTheLinuxProgram) {
  const auto marked_elsewhere = [](HostDatabase& host) {
    host.Execute("UPDATE Tabela_Caderno SET Banco = '001'");
  };
  const Case cases[] = {
      {"a list printed and marked", "B;D;A0001;a0002;A0003;", 0, 3},
      {"a bill missing, then the next", "B;D;NADA;A0003;", 1, 1},
      {"a customer missing, then the next", "B;D;SEMCLI;A0003;", 1, 1},
      {"a bill without its due date stops the list", "B;D;A0001;NULO;A0003;", 1, 1},
      {.name = "a bill marked by another bank is marked again", .fields = "B;D;A0001;", .status = 0, .slips = 1, .before = marked_elsewhere},
      {"a bill listed twice in a row", "B;D;A0001;A0001;", 0, 2},
      {"direct mode prints one slip and marks nothing",
       "C; D;15;10/05/2004;20/04/2004;471;234,56;NA LOJA;IGNORADO", 0, 1},
      {"direct mode, a customer missing", "B;X;99;10/05/2004;20/04/2004;1;1,00;X;", 1, 0},
      {"direct mode, not a date", "B;X;15;31/02/2004;20/04/2004;1;1,00;X;", 1, 0},
      {"a header without its separator", "B", 1, 0},
      {.name = "the wrong password", .fields = "B;D;A0001;", .status = 1, .slips = 0, .password = "errada"},
      {.name = "a missing database file", .fields = "B;D;A0001;", .status = 1, .slips = 0, .database = false},
      {.name = "no settings file", .fields = "B;D;A0001;", .status = 2, .slips = 0, .printer = nullptr},
      {.name = "a printer the system does not know", .fields = "B;D;A0001;", .status = 2, .slips = 0, .printer = "NAO_EXISTE",
       .own_words = true},
  };
  TempFolder folder;
  std::filesystem::create_directories(folder.File("windows"));
  std::filesystem::copy_file(host_->Program("banslip347"), folder.File("windows/banslip347.exe"));
  std::filesystem::create_directories(folder.File("linux"));
  const std::string linux_program = reliability::CopyProgram("banslip347", folder.File("linux"));
  const std::string server = host_->WithWine({})["CUPS_SERVER"];

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result on_linux = RunCase(c, folder, false, [&](const std::string& command) {
      return testing::RunProgram(linux_program, {command},
                                 {{"BANSLIP_UI", "console"},
                                  {"BANSLIP_DB_PASSWORD", c.password},
                                  {"CUPS_SERVER", server}});
    });
    const Result on_windows = RunCase(c, folder, true, [&](const std::string& command) {
      return host_->RunProgram("/usr/bin/wine", {folder.File("windows/banslip347.exe"), command},
                               {{"BANSLIP_DB_PASSWORD", c.password}});
    });
    EXPECT_EQ(on_linux.status, c.status) << on_linux.output;
    EXPECT_EQ(on_windows.status, on_linux.status) << on_windows.output;
    EXPECT_EQ(on_linux.slips, c.slips);
    EXPECT_EQ(on_windows.slips, on_linux.slips);
    EXPECT_EQ(on_windows.log, on_linux.log) << on_windows.output;
    EXPECT_EQ(on_windows.marks, on_linux.marks);
  }
}

}  // namespace
}  // namespace banslip
