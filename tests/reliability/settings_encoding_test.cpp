// A settings file saved by whatever editor the site has: the built program
// reads its printer and its instruction lines alike from UTF-8 (with or
// without a byte-order mark), Windows-1252 and UTF-16 with a byte-order mark
// in either byte order, and prints the accented lines folded as always.
#include <gtest/gtest.h>

#include "tests/reliability/reliability.h"
#include "tests/support/utf16.h"

namespace banslip::reliability {
namespace {

TEST(SettingsEncodingTest, EveryEncodingPrintsTheSameSlip) {
  const std::string text =
      "[Imprime Bloqueto]\r\nNome=Matricial\r\nLinha0=Não receber após o 30º dia\r\n"
      "Limite=100,00\r\nTaxa=2,50\r\n";
  std::string first_slip;
  for (const testing::SavedText& c : testing::AsEditorsSaveIt(text)) {
    SCOPED_TRACE(c.encoding);
    Installation site(1);
    WriteFile(site.settings(), c.bytes);
    const Ended run = RunToEnd(site.Job());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(site.Marked(), site.ids);
    const std::vector<std::string> slips = site.PrintedSlips();
    ASSERT_EQ(slips.size(), 1u);
    EXPECT_NE(slips[0].find("\nNAO RECEBER APOS O 30O DIA "), std::string::npos) << slips[0];
    if (first_slip.empty()) first_slip = slips[0];
    EXPECT_EQ(slips[0], first_slip);
  }
}

}  // namespace
}  // namespace banslip::reliability
