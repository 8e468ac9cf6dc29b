// The Windows programs on a host database reached through ODBC, under Wine:
// Wine's odbc32.dll hands a Windows program's ODBC calls to the host's
// unixODBC and its drivers (the 32-bit edition's to the i386 ones), so a
// File DSN written as Windows' ODBC administrator saves one, with the Unix
// path the host's driver opens, reaches a real SQLite3 driver from either
// edition, and the MariaDB test server from the 64-bit one (its driver has
// no i386 package beside the amd64 one). The bytes printed are the golden
// file's, the marks are read back through the driver on Linux.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/banks/golden_bills.h"
#include "tests/reliability/reliability.h"
#include "tests/slip/slip_stream.h"
#include "tests/support/files.h"
#include "tests/support/odbc_host.h"
#include "tests/support/temp_folder.h"
#include "tests/windows/wine_host.h"

namespace banslip {
namespace {

using testing::Ansi;
using testing::Edition;
using testing::HostTables;
using testing::ProgramRun;
using testing::ReadFile;
using testing::TempFolder;
using testing::WindowsPath;

constexpr const char* kQueue = testing::WineHost::kQueue;

// The File DSN Windows' ODBC administrator would save ("ANSI", CRLF) for
// `connection_string` ("DRIVER={SQLite3};Database=/x/Base.db"): the paths
// in it are the Unix ones the host's driver opens. Without its password,
// which the programs take from BANSLIP_DB_PASSWORD: it is returned.
std::string WriteFileDsn(const std::string& dsn, const std::string& connection_string) {
  std::string lines = "[ODBC]\r\n";
  std::string password;
  std::istringstream keys(connection_string);
  for (std::string key; std::getline(keys, key, ';');) {
    if (key.rfind("PWD=", 0) == 0) password = key.substr(4);
    if (key.empty() || key.rfind("PWD=", 0) == 0) continue;
    std::erase(key, '{');
    std::erase(key, '}');
    lines += key + "\r\n";
  }
  std::ofstream(dsn, std::ios::binary) << lines;
  return password;
}

// A host database through a File DSN: the golden office's bills on it.
struct Site {
  TempFolder folder;
  std::unique_ptr<testing::OdbcHostDatabase> host;
  std::string dsn;       // the File DSN the command line names
  std::string password;  // BANSLIP_DB_PASSWORD
};

std::unique_ptr<Site> MakeSite(testing::OdbcRoute route) {
  auto site = std::make_unique<Site>();
  site->host = std::make_unique<testing::OdbcHostDatabase>(site->folder.File("Base"), route);
  site->dsn = site->folder.File("Cobranca.dsn");
  site->password = WriteFileDsn(site->dsn, site->host->connection_string());
  if (site->password.empty()) site->password = site->host->password();
  FillHost(*site->host);
  return site;
}

class WineOdbcRoutesTest : public testing::WineEditionTest {
 protected:
  // The golden list (three bills of the golden office) printed by banslip347
  // of this test's edition from the site's File DSN, compared with the
  // golden file; each bill marked.
  void PrintsTheGoldenList(const Site& site) {
    HostTables& host = *site.host;
    const std::string& dsn = site.dsn;
    TempFolder folder;
    std::ofstream(folder.File("Cfg.ini"), std::ios::binary) << Ansi(GoldenSettings(kQueue));
    const size_t jobs = host_->Jobs(0).size();
    const ProgramRun run = host_->Run(
        "banslip347",
        {WindowsPath(dsn) + ";" + WindowsPath(folder.File("Cfg.ini")) + ";B;D;A0001;A0002;A0003;"},
        {{"BANSLIP_DB_PASSWORD", site.password}}, std::chrono::seconds(120), edition());
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const std::vector<std::string> received = host_->Jobs(jobs + 1);
    ASSERT_EQ(received.size(), jobs + 1) << "no job reached the printer";
    EXPECT_EQ(testing::BytesLegiveis(received.back()),
              ReadFile(std::string(BANSLIP_SOURCE_DIR) + "/tests/banks/golden/banslip347.txt"));
    for (const char* id : {"A0001", "a0002", "A0003"}) {
      EXPECT_EQ(host.BillField(id, "Banco"), Value("347")) << id;
      EXPECT_FALSE(IsNull(host.BillField(id, "DATA_ATUALIZADO"))) << id;
    }
  }
};
INSTANTIATE_TEST_SUITE_P(Editions, WineOdbcRoutesTest, ::testing::ValuesIn(testing::kEditions),
                         testing::EditionTestName);

TEST_P(WineOdbcRoutesTest, AFileDsnToTheSqliteDriverPrintsTheGoldenBytesAndMarks) {
  const std::unique_ptr<Site> site = MakeSite(testing::OdbcRoute::kSqlite);
  PrintsTheGoldenList(*site);
}

TEST_P(WineOdbcRoutesTest, AFileDsnToTheMariaDbServerPrintsTheGoldenBytesAndMarks) {
  if (edition() == Edition::k32) {
    GTEST_SKIP() << "the 32-bit MariaDB driver (odbc-mariadb:i386) would replace the 64-bit one";
  }
  BANSLIP_NEED_ODBC_ROUTE(testing::OdbcRoute::kMariaDb);
  const std::unique_ptr<Site> site = MakeSite(testing::OdbcRoute::kMariaDb);
  PrintsTheGoldenList(*site);
}

// Another user holds the first bill (on SQLite, the whole file, in an open
// transaction; on MariaDB, its row): the run waits the installation's bound
// and stops with 3260, no bill marked; or Ctrl+C ends that wait within a
// moment, as an interruption (5).
TEST_P(WineOdbcRoutesTest, AHeldBillStopsTheRunOrCtrlCEndsItsWait) {
  struct Case {
    const char* name;
    bool mariadb;           // else SQLite
    const char* lock_wait;  // BANSLIP_DB_LOCK_WAIT
    bool ctrl_c;
    int status;
    const char* told;
  };
  const Case cases[] = {
      {"SQLite: the wait runs out", false, "1", false, 1, "Ocorreu o erro 3260"},
      {"SQLite: Ctrl+C in the wait", false, "60", true, 5, "SIGINT"},
      {"MariaDB: the wait runs out", true, "1", false, 1, "Ocorreu o erro 3260"},
      {"MariaDB: Ctrl+C in the wait", true, "60", true, 5, "SIGINT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.mariadb &&
        (edition() == Edition::k32 || testing::MissingFor(testing::OdbcRoute::kMariaDb))) {
      continue;  // MariaDB's absence is the case above's to report
    }
    const std::unique_ptr<Site> site =
        MakeSite(c.mariadb ? testing::OdbcRoute::kMariaDb : testing::OdbcRoute::kSqlite);
    std::ofstream(site->folder.File("Cfg.ini"), std::ios::binary) << Ansi(GoldenSettings(kQueue));
    std::unique_ptr<testing::HeldBill> held = site->host->HoldBill("A0001");
    reliability::Child run(host_->Launched(
        "banslip347",
        {WindowsPath(site->dsn) + ";" + WindowsPath(site->folder.File("Cfg.ini")) +
         ";B;D;A0001;A0002;"},
        {{"BANSLIP_DB_LOCK_WAIT", c.lock_wait}, {"BANSLIP_DB_PASSWORD", site->password}},
        edition()));
    auto from = reliability::Clock::now();
    if (c.ctrl_c) {
      // Well into the wait for the lock: the first slip is out by then.
      std::this_thread::sleep_for(std::chrono::seconds(4));
      ASSERT_TRUE(run.Running()) << run.Output();
      from = reliability::Clock::now();
      run.Interrupt();
    }
    const int status = run.WaitAtMost(std::chrono::seconds(60));
    const auto took = reliability::Clock::now() - from;
    EXPECT_EQ(status, c.status) << run.Output();
    EXPECT_NE(run.Output().find(c.told), std::string::npos) << run.Output();
    // Ctrl+C cut the minute's wait short (the program's end, which comes
    // after the job is handed in to Wine's spooler).
    if (c.ctrl_c) {
      EXPECT_LT(took, std::chrono::seconds(15)) << run.Output();
    }
    held.reset();
    for (const char* id : {"A0001", "A0002"}) {
      EXPECT_TRUE(IsNull(site->host->BillField(id, "Banco"))) << id;
    }
  }
}

}  // namespace
}  // namespace banslip
