// The Windows edition's programs run under Wine (tests/windows/wine_host.h)
// as an ERP on Windows runs them: native paths on the command
// line, a settings file Windows itself reads, a Windows printer. Wine's
// spooler hands the raw job to a queue of a private cupsd, whose device is a
// listener here, so the bytes that reach the printer are compared with the
// golden files of the Linux edition; the host database is an SQLCipher file
// made on Linux, and the marks the Windows program writes in it are read back
// on Linux. A file the Windows tool makes opens in the Linux programs.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "posix/ini_profile_reader.h"
#include "slip/layout_banco.h"
#include "tests/banks/golden_bills.h"
#include "tests/reliability/reliability.h"
#include "tests/slip/slip_stream.h"
#include "tests/support/host_database.h"
#include "tests/support/run_program.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/utf16.h"
#include "tests/windows/wine_host.h"

namespace banslip {
namespace {

using testing::Ansi;
using testing::HostDatabase;
using testing::ProgramRun;
using testing::ReadFile;
using testing::TempFolder;
using testing::WindowsPath;

// "C0042": the id of the `i`-th bill of a long list.
std::string LongListId(int i) {
  const std::string digits = std::to_string(i);
  return "C" + std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
}

class WineProgramsTest : public testing::WineTest {};
// The cases each edition (64 and 32 bits) runs.
class WineEditionProgramsTest : public testing::WineEditionTest {};
INSTANTIATE_TEST_SUITE_P(Editions, WineEditionProgramsTest, ::testing::ValuesIn(testing::kEditions),
                         testing::EditionTestName);

constexpr const char* kQueue = testing::WineHost::kQueue;

// Every bank's program prints the golden list through the Windows spooler,
// byte for byte as the Linux edition prints it, and marks every bill in the
// file made on Linux; the settings file is read by Windows in either of the
// encodings Windows editors save.
TEST_P(WineEditionProgramsTest, EveryBankPrintsTheGoldenBytesThroughTheWindowsSpoolerAndMarks) {
  size_t jobs = host_->Jobs(0).size();
  for (const LayoutBanco& layout : LayoutsBancos()) {
    const std::string codigo(layout.Codigo);
    SCOPED_TRACE("banslip" + codigo);
    TempFolder folder;
    HostDatabase host(folder.File("Base.db"), "golden");
    FillHost(host);
    // Notepad's "Unicode" for one half of the banks, "ANSI" for the other.
    const bool utf16 = codigo < "300";
    std::ofstream(folder.File("Cfg.ini"), std::ios::binary)
        << (utf16 ? testing::Utf16WithMark(GoldenSettings(kQueue), false)
                  : Ansi(GoldenSettings(kQueue)));

    const ProgramRun run = host_->Run(
        "banslip" + codigo,
        {WindowsPath(folder.File("Base.db")) + ";" + WindowsPath(folder.File("Cfg.ini")) +
         ";B;D;A0001;A0002;A0003;"},
        {{"BANSLIP_DB_PASSWORD", "golden"}}, std::chrono::seconds(120), edition());
    ASSERT_EQ(run.exit_status, 0) << run.output;

    const std::vector<std::string> received = host_->Jobs(jobs + 1);
    ASSERT_EQ(received.size(), jobs + 1) << "no job reached the printer";
    const std::string job = received.back();
    jobs = received.size();
    EXPECT_EQ(testing::SepararSlips(job).size(), 3u);
    const std::string golden_path =
        std::string(BANSLIP_SOURCE_DIR) + "/tests/banks/golden/banslip" + codigo + ".txt";
    EXPECT_EQ(testing::BytesLegiveis(job), ReadFile(golden_path)) << "golden file: " << golden_path;
    for (const char* id : {"A0001", "a0002", "A0003"}) {
      EXPECT_EQ(host.BillField(id, "Banco"), Value(codigo)) << id;
      EXPECT_FALSE(IsNull(host.BillField(id, "DATA_ATUALIZADO"))) << id;
    }
  }
}

// A printer Windows does not know stops the run before anything is printed
// or marked, saying so.
TEST_F(WineProgramsTest, AnUnknownPrinterStopsTheRunWithNothingMarked) {
  TempFolder folder;
  HostDatabase host(folder.File("Base.db"), "golden");
  FillHost(host);
  std::ofstream(folder.File("Cfg.ini"), std::ios::binary) << Ansi(GoldenSettings("NAO_EXISTE"));
  const ProgramRun run = host_->Run(
      "banslip347",
      {WindowsPath(folder.File("Base.db")) + ";" + WindowsPath(folder.File("Cfg.ini")) +
       ";B;D;A0001;"},
      {{"BANSLIP_DB_PASSWORD", "golden"}});
  EXPECT_NE(run.exit_status, 0) << run.output;
  EXPECT_NE(run.output.find("a impressora não existe no Windows"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("NAO_EXISTE"), std::string::npos) << run.output;
  EXPECT_TRUE(IsNull(host.BillField("A0001", "Banco")));
}

// The demo database the Windows tool encrypts under Wine is printed from,
// and marked, by the Linux program: one file format for both editions.
TEST_F(WineProgramsTest, AFileMadeOnWindowsOpensOnLinux) {
  TempFolder folder;
  const ProgramRun made = host_->Run("banslip_make_demo_db",
                                     {WindowsPath(folder.File("Demo.db")), "s3gredo"}, {});
  ASSERT_EQ(made.exit_status, 0) << made.output;
  std::filesystem::create_directories(folder.File("spool/MATRICIAL"));
  std::ofstream(folder.File("Cfg.ini")) << GoldenSettings("Matricial");
  const ProgramRun run = testing::RunProgram(
      testing::BuiltProgram("banslip347"),
      {folder.File("Demo.db") + ";" + folder.File("Cfg.ini") + ";B;D;A0001;A0002;"},
      {{"BANSLIP_UI", "console"},
       {"BANSLIP_DB_PASSWORD", "s3gredo"},
       {"BANSLIP_SPOOL_DIR", folder.File("spool")}});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(testing::SepararSlips(ReadFile(folder.File("spool/MATRICIAL/Tavlo-000001.prn"))).size(),
            2u);
}

// Ctrl+C in the console (Wine turns SIGINT into the console's control event)
// ends a long list between two slips: the job is handed in with every slip
// printed so far, each of those bills and no other is marked, and the run
// says how many, as SIGINT does on Linux.
TEST_P(WineEditionProgramsTest, CtrlCEndsAListBetweenTwoSlipsWithThePrintedBillsMarked) {
  TempFolder folder;
  HostDatabase host(folder.File("Base.db"), "golden");
  FillHost(host);
  std::string list;
  constexpr int kBills = 1500;
  for (int i = 1; i <= kBills; ++i) {
    const std::string id = LongListId(i);
    host.AddBill({.id = id, .cliente = int64_t{15}, .vencimento = Date{2004, 5, 10},
                  .dia = Date{2004, 4, 20}, .duplicata = "9", .valor_total = Moeda::FromUnits(1000)});
    list += id + ";";
  }
  std::ofstream(folder.File("Cfg.ini"), std::ios::binary) << Ansi(GoldenSettings(kQueue));
  const size_t jobs = host_->Jobs(0).size();
  reliability::Child run(host_->Launched(
      "banslip347",
      {WindowsPath(folder.File("Base.db")) + ";" + WindowsPath(folder.File("Cfg.ini")) + ";B;D;" +
       list},
      {{"BANSLIP_DB_PASSWORD", "golden"}}, edition()));
  // Some bills marked, many still to come.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (run.Running() && std::chrono::steady_clock::now() < deadline &&
         IsNull(host.BillField("C0020", "Banco"))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(run.Running()) << "the list ended before it could be interrupted";
  run.Interrupt();
  EXPECT_EQ(run.WaitAtMost(std::chrono::seconds(30)), 5) << run.Output();

  int marked = 0;
  for (int i = 1; i <= kBills; ++i) {
    if (IsNull(host.BillField(LongListId(i), "Banco"))) break;
    ++marked;
  }
  ASSERT_GT(marked, 0);
  ASSERT_LT(marked, kBills);
  EXPECT_TRUE(IsNull(host.BillField(LongListId(marked + 1), "Banco")));
  EXPECT_NE(run.Output().find("SIGINT depois de " + std::to_string(marked) + " bloqueto(s)"),
            std::string::npos)
      << run.Output();
  const std::vector<std::string> received = host_->Jobs(jobs + 1);
  ASSERT_EQ(received.size(), jobs + 1) << "the job was not handed in";
  EXPECT_EQ(testing::SepararSlips(received.back()).size(), static_cast<size_t>(marked));
}

// The settings reader: Windows' own GetPrivateProfileStringW (under Wine, a
// second and independent reading of Windows' rules) and the Linux reader
// give the same values for the settings files sites write: both encodings a
// Windows editor saves, every line end, blanks, quotes, comments, cut
// values, defaults, letter case and a repeated key. (Two spellings of one key
// that differ only in case are where the two part: Windows takes the first,
// the Linux reader neither.)
TEST_F(WineProgramsTest, WindowsAndTheLinuxReaderReadSettingsFilesAlike) {
  const std::string lines = "[Imprime Bloqueto]\r\n; comentário\r\nNome = EPSON LX-300  \r\n"
                            "Linha0=\"Não receber após 30 dias.\"\r\nLinha1='Protestar'\r\n"
                            "Limite=\r\nNome=outra\r\n[Outra]\r\nTaxa=9\r\n";
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case files[] = {
      {"utf-16 little-endian", testing::Utf16WithMark(lines, false)},
      {"ansi, cr lf", Ansi(lines)},
      {"ansi, lf", [&] {
         std::string lf = Ansi(lines);
         std::erase(lf, '\r');
         return lf;
       }()},
  };
  struct Ask {
    const char* section;
    const char* key;
    const char* fallback;
    size_t size;
  };
  const Ask asks[] = {
      {"Imprime Bloqueto", "Nome", " ", 43},       // blanks around, the first of two keys
      {"IMPRIME BLOQUETO", "NOME", " ", 43},       // letter case
      {"Imprime Bloqueto", "Nome", " ", 6},        // cut to size - 1
      {"Imprime Bloqueto", "Linha0", " ", 80},     // double quotes, accents
      {"Imprime Bloqueto", "Linha1", " ", 80},     // single quotes
      {"Imprime Bloqueto", "Limite", "0", 80},     // present and empty
      {"Imprime Bloqueto", "Taxa", "2,5  ", 80},   // missing: the default without its blanks
      {"Imprime Bloqueto", "; comentário", "-", 80},  // a comment is no key
      {"Outra", "Taxa", " ", 80},
      {"Nenhuma", "Taxa", "x", 80},
  };
  IniProfileReader linux_reader("");
  for (const Case& file : files) {
    TempFolder folder;
    std::ofstream(folder.File("Cfg.ini"), std::ios::binary) << file.bytes;
    for (const Ask& ask : asks) {
      SCOPED_TRACE(std::string(file.what) + ": [" + ask.section + "] " + ask.key + " size " +
                   std::to_string(ask.size));
      const ProgramRun windows = host_->Run(
          "profile_probe", {WindowsPath(folder.File("Cfg.ini")), ask.section, ask.key,
                            ask.fallback, std::to_string(ask.size)},
          {});
      ASSERT_EQ(windows.exit_status, 0) << windows.output;
      EXPECT_EQ(windows.output, linux_reader.GetString(ask.section, ask.key, ask.fallback,
                                                       ask.size, folder.File("Cfg.ini")));
    }
  }
}

// The portable zip unpacked into a folder whose name has blanks and
// accents runs from any current folder: it prints and marks, and a failure
// lands in the LOGs folder beside the programs, not in the current folder.
TEST_F(WineProgramsTest, TheZipRunsFromAFolderWithBlanksAndAccentsAndLogsBesideItself) {
  const char* zip = std::getenv("BANSLIP_WINDOWS_ZIP");
  if (zip == nullptr || *zip == '\0') GTEST_SKIP() << "BANSLIP_WINDOWS_ZIP is not set";
  TempFolder folder;
  const std::string place = folder.File("Programas Bancários/Cobrança Ágil");
  std::filesystem::create_directories(place);
  const ProgramRun unzipped = testing::RunProgram("/usr/bin/unzip", {"-q", zip, "-d", place}, {});
  ASSERT_EQ(unzipped.exit_status, 0) << unzipped.output;
  std::string programs;
  for (const auto& entry : std::filesystem::directory_iterator(place)) programs = entry.path();
  ASSERT_TRUE(std::filesystem::exists(programs + "/banslip347.exe")) << programs;

  HostDatabase host(folder.File("Base.db"), "golden");
  FillHost(host);
  std::ofstream(folder.File("Cfg.ini"), std::ios::binary) << Ansi(GoldenSettings(kQueue));
  std::ofstream(folder.File("Outra.ini"), std::ios::binary) << Ansi(GoldenSettings("NAO_EXISTE"));
  std::filesystem::create_directories(folder.File("elsewhere"));
  const auto run = [&](const std::string& settings, const std::string& id) {
    reliability::Launch launch;
    launch.program = "/usr/bin/wine";
    launch.arguments = {WindowsPath(programs + "/banslip347.exe"),
                        WindowsPath(folder.File("Base.db")) + ";" +
                            WindowsPath(folder.File(settings)) + ";B;D;" + id + ";"};
    // Wine reads the accented command line in the desktop's UTF-8.
    launch.environment =
        host_->WithWine({{"BANSLIP_DB_PASSWORD", "golden"}, {"LC_ALL", "C.UTF-8"}});
    launch.working_folder = folder.File("elsewhere");
    return reliability::RunToEnd(launch);
  };
  const size_t jobs = host_->Jobs(0).size();
  const reliability::Ended printed = run("Cfg.ini", "A0001");
  ASSERT_EQ(printed.status, 0) << printed.output;
  ASSERT_EQ(host_->Jobs(jobs + 1).size(), jobs + 1) << "no job reached the printer";
  EXPECT_EQ(host.BillField("A0001", "Banco"), Value("347"));

  const reliability::Ended failed = run("Outra.ini", "A0002");
  EXPECT_EQ(failed.status, 2) << failed.output;
  EXPECT_NE(ReadFile(programs + "/LOGs/Log_Err.txt").find("NAO_EXISTE"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(folder.File("elsewhere")));
}

// The installer installs silently (/S) under Program Files; the installed
// program prints a job and, failing another, appends to the log in its
// LOGs folder; the uninstaller removes the programs and leaves the log.
TEST_F(WineProgramsTest, TheInstalledProgramPrintsAndLogsAndUninstalls) {
  const char* setup = std::getenv("BANSLIP_WINDOWS_SETUP");
  if (setup == nullptr || *setup == '\0') GTEST_SKIP() << "BANSLIP_WINDOWS_SETUP is not set";
  const ProgramRun installed = host_->RunProgram("/usr/bin/wine", {setup, "/S"}, {});
  ASSERT_EQ(installed.exit_status, 0) << installed.output;
  const std::string folder_on_disk = host_->folder().File("prefix/drive_c/Program Files/Banslip");
  const std::string program = "C:\\Program Files\\Banslip\\banslip347.exe";
  ASSERT_TRUE(std::filesystem::exists(folder_on_disk + "/banslip347.exe"));
  ASSERT_TRUE(std::filesystem::is_directory(folder_on_disk + "/LOGs"));

  TempFolder folder;
  HostDatabase host(folder.File("Base.db"), "golden");
  FillHost(host);
  std::ofstream(folder.File("Cfg.ini"), std::ios::binary) << Ansi(GoldenSettings(kQueue));
  std::ofstream(folder.File("Outra.ini"), std::ios::binary) << Ansi(GoldenSettings("NAO_EXISTE"));
  const size_t jobs = host_->Jobs(0).size();
  const std::string base = WindowsPath(folder.File("Base.db"));
  const ProgramRun printed = host_->RunProgram(
      "/usr/bin/wine", {program, base + ";" + WindowsPath(folder.File("Cfg.ini")) + ";B;D;A0001;"},
      {{"BANSLIP_DB_PASSWORD", "golden"}});
  ASSERT_EQ(printed.exit_status, 0) << printed.output;
  ASSERT_EQ(host_->Jobs(jobs + 1).size(), jobs + 1) << "no job reached the printer";
  EXPECT_EQ(host.BillField("A0001", "Banco"), Value("347"));

  const ProgramRun failed = host_->RunProgram(
      "/usr/bin/wine", {program, base + ";" + WindowsPath(folder.File("Outra.ini")) + ";B;D;A0002;"},
      {{"BANSLIP_DB_PASSWORD", "golden"}});
  EXPECT_NE(failed.exit_status, 0) << failed.output;
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(folder_on_disk + "/LOGs")) {
    log += ReadFile(entry.path().string());
  }
  EXPECT_NE(log.find("NAO_EXISTE"), std::string::npos) << log;

  // In place (_?=), so that the uninstaller has ended when it returns.
  const ProgramRun removed = host_->RunProgram(
      "/usr/bin/wine",
      {"C:\\Program Files\\Banslip\\uninstall.exe", "/S", "_?=C:\\Program Files\\Banslip"},
      {});
  EXPECT_EQ(removed.exit_status, 0) << removed.output;
  EXPECT_TRUE(testing::GoneSoon(folder_on_disk + "/banslip347.exe"));
  EXPECT_TRUE(std::filesystem::is_directory(folder_on_disk + "/LOGs")) << "the log must stay";
}

}  // namespace
}  // namespace banslip
