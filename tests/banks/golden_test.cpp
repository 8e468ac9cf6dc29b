// Each of the eleven programs, run as the host runs it, prints the same list
// of bills through the spool folder; the bytes must match the bank's golden
// file byte for byte, and every printed bill must carry the bank's mark.
//
// After a deliberate change of what is printed, rewrite the golden files with
//   BANSLIP_UPDATE_GOLDEN=1 ./golden_test
// and review the difference before committing it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "slip/layout_banco.h"
#include "tests/banks/golden_bills.h"
#include "tests/slip/slip_stream.h"
#include "tests/support/files.h"
#include "tests/support/host_database.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace banslip {
namespace {

using testing::HostDatabase;
using testing::ReadFile;
using testing::TempFolder;

class GoldenTest : public ::testing::TestWithParam<std::string_view> {};

TEST_P(GoldenTest, ListModeRunMatchesGoldenBytes) {
  const std::string codigo(GetParam());
  TempFolder folder;
  HostDatabase host(folder.File("Base.db"), "golden");
  FillHost(host);
  std::ofstream(folder.File("Cfg.ini")) << GoldenSettings("Matricial");
  std::filesystem::create_directories(folder.File("spool/MATRICIAL"));

  const testing::ProgramRun run = testing::RunProgram(
      testing::BuiltProgram("banslip" + codigo),
      {folder.File("Base.db") + ";" + folder.File("Cfg.ini") + ";B;D;A0001;A0002;A0003;"},
      {{"BANSLIP_UI", "console"},
       {"BANSLIP_DB_PASSWORD", "golden"},
       {"BANSLIP_SPOOL_DIR", folder.File("spool")}});
  ASSERT_EQ(run.exit_status, 0) << run.output;

  const std::string job = ReadFile(folder.File("spool/MATRICIAL/Tavlo-000001.prn"));
  ASSERT_EQ(testing::SepararSlips(job).size(), 3u);
  const std::string golden_path =
      std::string(BANSLIP_SOURCE_DIR) + "/tests/banks/golden/banslip" + codigo + ".txt";
  const std::string readable = testing::BytesLegiveis(job);
  if (std::getenv("BANSLIP_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(golden_path, std::ios::binary) << readable;
  }
  EXPECT_EQ(readable, ReadFile(golden_path)) << "golden file: " << golden_path;

  for (const char* id : {"A0001", "a0002", "A0003"}) {
    EXPECT_EQ(host.BillField(id, "Banco"), Value(codigo)) << id;
    EXPECT_FALSE(IsNull(host.BillField(id, "DATA_ATUALIZADO"))) << id;
  }
}

std::vector<std::string_view> Codes() {
  std::vector<std::string_view> codes;
  for (const LayoutBanco& layout : LayoutsBancos()) codes.push_back(layout.Codigo);
  return codes;
}

INSTANTIATE_TEST_SUITE_P(EveryBank, GoldenTest, ::testing::ValuesIn(Codes()),
                         [](const auto& info) { return "banslip" + std::string(info.param); });

}  // namespace
}  // namespace banslip
