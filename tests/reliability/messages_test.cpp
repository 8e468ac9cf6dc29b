// A message the operator or the technician reads must say what to do: where a
// file named without a folder was looked for, where the password comes from,
// which settings file names the printer, how a user gets to write the log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/reliability/reliability.h"

namespace banslip::reliability {
namespace {

// One row of the table below. `make` spoils an installation that is otherwise complete, and `says`
// gives the text the run's output must then contain.
struct Mistake {
  const char* name;
  // Root ignores permission bits, so a mistake made of them would go unnoticed in a run as root.
  bool as_nobody;                                    // the mistake only shows to a user
  std::function<void(Installation&, Launch&)> make;  // made before the run
  // A function rather than a fixed string, because some messages quote paths that exist only once
  // the test has made its `site`.
  std::function<std::string(const Installation&)> says;
};

class MessagesTest : public ::testing::TestWithParam<Mistake> {};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `Mistake`; without it a failing case would be shown as raw bytes.
void PrintTo(const Mistake& mistake, std::ostream* os) {
  *os << mistake.name;
}

TEST_P(MessagesTest, SayWhatToDo) {
  const Mistake& mistake = GetParam();
  Installation site(1);
  Launch job = site.Job();
  // Fixes the folder against which a bare file name resolves, so the message that quotes it can be
  // compared exactly.
  job.working_folder = site.folder.path();
  if (mistake.as_nobody) {
    const std::string why = CannotRunAsNobody();
    if (::geteuid() != 0 || !why.empty()) GTEST_SKIP() << "needs root to run as nobody: " << why;
    // Comes before `make`, so that a permission the mistake sets afterwards is the one the run
    // meets.
    site.OpenToNobody();
    job.as_nobody = true;
  }
  mistake.make(site, job);
  const Ended run = RunToEnd(job);
  EXPECT_NE(run.status, 0);
  const std::string expected = mistake.says(site);
  EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;
}

// The name becomes the last part of the test's name, as in
// Mistakes/MessagesTest.SayWhatToDo/WrongPassword, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, MessagesTest,
    ::testing::Values(
        Mistake{"WrongPassword", false,
                [](Installation&, Launch& job) {
                  job.environment["BANSLIP_DB_PASSWORD"] = "outra-senha";
                },
                [](const Installation&) {
                  return std::string(
                      "A senha vem de BANSLIP_DB_PASSWORD, que o script com que "
                      "o ERP chama o programa define");
                }},
        Mistake{
            "DatabaseNamedWithoutAFolder", false,
            [](Installation& site, Launch& job) {
              job.arguments = {ListCommand("NADA.DB", site.settings(), site.ids)};
            },
            [](const Installation& site) {
              return "Um nome sem pasta é procurado na pasta em que o programa foi iniciado ('" +
                     site.folder.path() + "')";
            }},
        Mistake{"SettingsNamedWithoutAFolder", false,
                [](Installation& site, Launch& job) {
                  job.arguments = {ListCommand(site.host.path(), "SEM.INI", site.ids)};
                },
                [](const Installation&) {
                  return std::string(
                      "Um nome sem pasta é procurado na pasta de BANSLIP_SYSTEM_DIR");
                }},
        Mistake{
            "NoSuchPrinter", false,
            [](Installation& site, Launch&) { WriteFile(site.settings(), Settings("NaoExiste")); },
            [](const Installation& site) {
              return "A impressora é a chave Nome do arquivo de configuração '" + site.settings() +
                     "'";
            }},
        Mistake{"LogFolderNotWritable", true,
                [](Installation& site, Launch&) {
                  ::mkdir(site.folder.File("app/LOGs").c_str(), 0755);
                  // The unknown printer provides a failure to log; the log writer then meets a
                  // folder that mode 0755 lets only its owner, root, write to.
                  WriteFile(site.settings(), Settings("NaoExiste"));
                },
                [](const Installation&) {
                  return std::string("inclua-o no grupo banslip (adduser USUARIO banslip)");
                }}),
    [](const ::testing::TestParamInfo<Mistake>& info) { return info.param.name; });

}  // namespace
}  // namespace banslip::reliability
