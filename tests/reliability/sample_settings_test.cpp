// The sample settings file the documentation ships is a working one: a job
// run with it, as shipped, prints what its comments promise.
#include <gtest/gtest.h>

#include "tests/reliability/reliability.h"

namespace banslip::reliability {
namespace {

TEST(SampleSettingsTest, AJobWithTheShippedFilePrintsWhatItsCommentsSay) {
  Installation site(1);
  // It names the printer MATRICIAL; the installation's folder is "Matricial".
  std::filesystem::copy_file(BANSLIP_SOURCE_DIR "/docs/exemplo.ini", site.settings(),
                             std::filesystem::copy_options::overwrite_existing);

  const Ended ended = RunToEnd(site.Job());
  ASSERT_EQ(ended.status, 0) << ended.output;
  const std::vector<std::string> slips = site.PrintedSlips();
  ASSERT_EQ(slips.size(), 1u);
  const std::string& slip = slips[0];
  EXPECT_NE(slip.find("NAO RECEBER APOS 30 DIAS DO VENCIMENTO"), std::string::npos) << slip;
  EXPECT_NE(slip.find("PROTESTAR APOS 5 DIAS UTEIS DO VENCIMENTO"), std::string::npos);
  // The first blank line takes the interest note (the office's rate is 0,33 %).
  EXPECT_NE(slip.find("APOS VENCIMENTO COBRAR R$ 0,33 POR DIA DE ATRASO."), std::string::npos);
  // A bill of 100,00, below the 1.000,00 limit, carries the 2,50 fee.
  EXPECT_NE(slip.find("2,50"), std::string::npos);
  EXPECT_EQ(site.Marked(), site.ids);
}

}  // namespace
}  // namespace banslip::reliability
