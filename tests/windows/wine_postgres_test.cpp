// The Windows edition on a host database on a PostgreSQL server, under Wine
// (tests/windows/wine_host.h): the programs reach the test server
// (tests/postgres/start-postgres.sh) through a connection file named by a
// Windows path, print through Wine's spooler to the private print server,
// and the marks are read back on the server. Their failures, and the check
// tool's answers, are those of the Linux edition on the same files.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "tests/banks/golden_bills.h"
#include "tests/slip/slip_stream.h"
#include "tests/support/pg_host.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"
#include "tests/windows/wine_host.h"

namespace banslip {
namespace {

using testing::Ansi;
using testing::PgHostDatabase;
using testing::ProgramRun;
using testing::TempFolder;
using testing::WindowsPath;

constexpr const char* kQueue = testing::WineHost::kQueue;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class WinePostgresTest : public testing::WineTest {
 protected:
  void SetUp() override {
    BANSLIP_NEED_TEST_SERVER();
    WineTest::SetUp();
  }

  // The Linux program `name` on the same files, as the Windows one runs:
  // the console, and a spool folder standing in for the Windows printer.
  static ProgramRun RunOnLinux(const std::string& name, const std::string& command_line,
                               const TempFolder& folder) {
    return testing::RunProgram(testing::BuiltProgram(name), {command_line},
                               {{"BANSLIP_UI", "console"},
                                {"BANSLIP_SPOOL_DIR", folder.File("spool")}});
  }
};

// The golden list through the Windows spooler, byte for byte as the Linux
// edition prints it from an SQLite file, and every bill marked on the server.
TEST_F(WinePostgresTest, AListPrintsTheGoldenBytesAndMarksOnTheServer) {
  TempFolder folder;
  PgHostDatabase host(folder.File("Erp.pgconn"));
  FillHost(host);
  std::ofstream(folder.File("Cfg.ini"), std::ios::binary) << Ansi(GoldenSettings(kQueue));
  const size_t jobs = host_->Jobs(0).size();

  const ProgramRun run = host_->Run(
      "banslip347", {WindowsPath(host.path()) + ";" + WindowsPath(folder.File("Cfg.ini")) +
                     ";B;D;A0001;A0002;A0003;"},
      {});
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

}  // namespace
}  // namespace banslip
