// Names the host writes in one letter case and the command line brings in
// capitals, through the built program: where two names differ only in case,
// the exact spelling is taken and any other spelling finds nothing, so the job
// never prints to, or reads from, one of two things chosen by chance.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/reliability/reliability.h"

namespace banslip::reliability {
namespace {

TEST(CaseBlindNamesTest, TwoSpellingsAreToldApartByTheExactOneAlone) {
  const struct {
    const char* name;
    std::function<void(const Installation&)> arrange;
    const char* printed_in;  // printer folder under the spool; nullptr: no printer found
  } cases[] = {
      {"one printer folder, in other case", [](const Installation&) {}, "MATRICIAL"},
      {"two printer folders, neither exact",
       [](const Installation& site) {
         std::filesystem::create_directory(site.spool() + "/matricial");
       },
       nullptr},
      {"two printer folders, one exact",
       [](const Installation& site) {
         std::filesystem::create_directory(site.spool() + "/Matricial");
       },
       "Matricial"},
      {"two settings files, neither exact",
       [](const Installation& site) {
         WriteFile(site.folder.File("cfg.ini"), Settings("Matricial"));
       },
       nullptr},
      {"two spellings of the key, one exact",
       [](const Installation& site) {
         WriteFile(site.settings(),
                   "[Imprime Bloqueto]\r\nNOME=Outra\r\nNome=Matricial\r\nLimite=100,00\r\n");
       },
       "MATRICIAL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation site(2);
    c.arrange(site);
    const Ended run = RunToEnd(site.Job());
    if (c.printed_in == nullptr) {
      // As for a printer that cannot be opened: reported, nothing printed or
      // marked.
      EXPECT_EQ(run.status, 2) << run.output;
      EXPECT_NE(run.output.find("Ocorreu o erro 76 - Caminho não encontrado: "), std::string::npos)
          << run.output;
      // Which of the two, and what to do: not a bare "not found".
      EXPECT_NE(run.output.find("que diferem só em maiúsculas e minúsculas: renomeie"),
                std::string::npos)
          << run.output;
      EXPECT_EQ(ReadLog(site.log()).lines.size(), 1u);
      EXPECT_TRUE(site.Marked().empty());
      for (const auto& entry : std::filesystem::recursive_directory_iterator(site.spool())) {
        EXPECT_TRUE(entry.is_directory()) << entry.path();
      }
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(site.Marked(), site.ids);
    const std::vector<std::string> jobs =
        FilesStarting(site.spool() + "/" + c.printed_in, "Tavlo-");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(CompleteSlips(ReadFile(jobs[0])).size(), site.ids.size());
  }
}

}  // namespace
}  // namespace banslip::reliability
