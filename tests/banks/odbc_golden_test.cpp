// Each of the eleven programs on a File DSN, run as the host runs it, through
// the ODBC module and a real driver: to an SQLite file (Debian's SQLite3
// driver), to the MariaDB test server (MariaDB Unicode) and to the
// PostgreSQL one (PostgreSQL Unicode). The bytes must match the bank's
// golden file, the same as an SQLite host's run, and every printed bill must
// carry the bank's mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "slip/layout_banco.h"
#include "tests/banks/golden_bills.h"
#include "tests/slip/slip_stream.h"
#include "tests/support/files.h"
#include "tests/support/odbc_host.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace banslip {
namespace {

using testing::OdbcRoute;
using testing::ReadFile;
using testing::TempFolder;

// `connection_string` as the File DSN Windows' administrator would save for
// it: one key a line under [ODBC], the driver's name without its braces.
std::string FileDsn(const std::string& connection_string) {
  std::string dsn = "[ODBC]\r\n";
  size_t at = 0;
  while (at < connection_string.size()) {
    size_t end = connection_string.find(';', at);
    if (end == std::string::npos) end = connection_string.size();
    std::string key = connection_string.substr(at, end - at);
    const size_t equals = key.find('=');
    if (equals != std::string::npos && key[equals + 1] == '{' && key.back() == '}') {
      key = key.substr(0, equals + 1) + key.substr(equals + 2, key.size() - equals - 3);
    }
    dsn += key + "\r\n";
    at = end + 1;
  }
  return dsn;
}

class OdbcGoldenTest : public ::testing::TestWithParam<std::tuple<OdbcRoute, std::string_view>> {};

TEST_P(OdbcGoldenTest, ListModeRunOnAFileDsnMatchesGoldenBytes) {
  const auto [route, code] = GetParam();
  BANSLIP_NEED_ODBC_ROUTE(route);
  const std::string codigo(code);
  TempFolder folder;
  testing::OdbcHostDatabase host(folder.File("Base.dsn"), route);
  FillHost(host);
  // Without a password: the programs give theirs, BANSLIP_DB_PASSWORD, as PWD.
  testing::WriteFile(host.path(), FileDsn(host.connection_string()));
  std::ofstream(folder.File("Cfg.ini")) << GoldenSettings("Matricial");
  std::filesystem::create_directories(folder.File("spool/MATRICIAL"));

  const testing::ProgramRun run = testing::RunProgram(
      testing::BuiltProgram("banslip" + codigo),
      {host.path() + ";" + folder.File("Cfg.ini") + ";B;D;A0001;A0002;A0003;"},
      {{"BANSLIP_UI", "console"},
       {"BANSLIP_DB_PASSWORD", host.password()},
       {"BANSLIP_SPOOL_DIR", folder.File("spool")}});
  ASSERT_EQ(run.exit_status, 0) << run.output;

  const std::string job = ReadFile(folder.File("spool/MATRICIAL/Tavlo-000001.prn"));
  ASSERT_EQ(testing::SepararSlips(job).size(), 3u);
  const std::string golden_path =
      std::string(BANSLIP_SOURCE_DIR) + "/tests/banks/golden/banslip" + codigo + ".txt";
  EXPECT_EQ(testing::BytesLegiveis(job), ReadFile(golden_path)) << "golden file: " << golden_path;

  for (const char* id : {"A0001", "a0002", "A0003"}) {
    EXPECT_EQ(host.BillField(id, "Banco"), Value(codigo)) << id;
    EXPECT_FALSE(IsNull(host.BillField(id, "DATA_ATUALIZADO"))) << id;
  }
}

std::vector<std::tuple<OdbcRoute, std::string_view>> Runs() {
  std::vector<std::tuple<OdbcRoute, std::string_view>> runs;
  for (const OdbcRoute route : {OdbcRoute::kSqlite, OdbcRoute::kMariaDb, OdbcRoute::kPostgres}) {
    for (const LayoutBanco& layout : LayoutsBancos()) runs.emplace_back(route, layout.Codigo);
  }
  return runs;
}

INSTANTIATE_TEST_SUITE_P(EveryBankOnEachRoute, OdbcGoldenTest, ::testing::ValuesIn(Runs()),
                         [](const auto& info) {
                           std::string name = testing::RouteName(std::get<0>(info.param));
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name + "_banslip" + std::string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace banslip
