// banslip_align run as an operator runs it, beside copies of the programs'
// modules: its slip read back through banslip_preview for each of the eleven
// forms, the same bytes through a print server's raw queue, and what it says
// when it cannot print.
#include <gtest/gtest.h>

#include <regex>

#include "slip/alignment.h"
#include "tests/reliability/reliability.h"
#include "tests/support/print_server.h"

namespace banslip::reliability {
namespace {

// A folder with the tool and the modules in app/, a spool folder with the
// printer folder MATRICIAL and a settings file naming it.
struct AlignSite {
  AlignSite() {
    ::mkdir(app().c_str(), 0755);
    tool = CopyProgram("banslip_align", app());
    std::filesystem::create_directories(printer());
    WriteFile(settings(), Settings("Matricial"));
  }
  std::string app() const { return folder.File("app"); }
  std::string spool() const { return folder.File("spool"); }
  std::string printer() const { return folder.File("spool/MATRICIAL"); }
  std::string settings() const { return folder.File("Cfg.ini"); }

  Launch Align(std::vector<std::string> arguments) const {
    Launch launch;
    launch.program = tool;
    launch.arguments = std::move(arguments);
    launch.environment = {{"BANSLIP_SPOOL_DIR", spool()}};
    return launch;
  }

  TempFolder folder;
  std::string tool;
};

// The 25 lines banslip_preview draws inside its frame for the one slip of
// `job`, as it shows them (a line not sent is empty).
std::vector<std::string> PreviewLines(const std::string& job) {
  Launch preview;
  preview.program = testing::BuiltProgram("banslip_preview");
  preview.arguments = {job};
  const Ended run = RunToEnd(preview);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(", 1 slip\n"), std::string::npos) << run.output;
  std::vector<std::string> lines(kLinhasDoBloqueto);
  static const std::regex kRow(R"(^ *(\d+)\|(.*)\|$)");
  std::istringstream text(run.output);
  for (std::string row; std::getline(text, row);) {
    std::smatch match;
    if (!std::regex_match(row, match, kRow)) continue;
    const int n = std::stoi(match[1]);
    if (n >= 1 && n <= kLinhasDoBloqueto) lines[static_cast<size_t>(n - 1)] = match[2];
  }
  return lines;
}

TEST(AlignTest, EachFormShowsItsBoxesFilledInThePreview) {
  AlignSite site;
  for (const LayoutBanco& layout : LayoutsBancos()) {
    const std::string code(layout.Codigo);
    SCOPED_TRACE(code);
    std::filesystem::remove_all(site.printer());
    std::filesystem::create_directory(site.printer());
    const Ended run = RunToEnd(site.Align({code, site.settings()}));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Bloqueto de alinhamento do banco " + code), std::string::npos)
        << run.output;
    const std::vector<std::string> jobs = FilesStarting(site.printer(), "Tavlo-");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(CompleteSlips(ReadFile(jobs[0])).size(), 1u);

    std::vector<std::string> lines = PreviewLines(jobs[0]);
    for (const FormBox& box : FormBoxes(layout)) {
      SCOPED_TRACE(std::string(box.name) + " at line " + std::to_string(box.line));
      std::string& line = lines[static_cast<size_t>(box.line - 1)];
      ASSERT_EQ(line.size(), 80u) << line;
      const auto at = static_cast<size_t>(box.column - 1);
      const auto width = static_cast<size_t>(box.width);
      EXPECT_EQ(line.substr(at, width), AlignmentPattern(box.width)) << line;
      if (at + width < line.size()) {
        EXPECT_EQ(line[at + width], ' ') << line;
      }
      line.replace(at, width, width, ' ');  // what is left must be the fixed texts alone
    }
    std::string rest;
    for (const std::string& line : lines) rest += line;
    std::erase(rest, ' ');
    // The document's line stands above the amount's on every form.
    std::string fixed;
    if (layout.ColunaEspecie != 0) fixed += "DM";
    if (layout.ColunaAceite != 0) fixed += "NAO";
    for (const TextoFixo& texto : layout.TextosFixosValor) fixed += texto.texto;
    EXPECT_EQ(rest, fixed) << "nothing printed but the boxes and the form's fixed texts";
  }
}

// The programs' name serves as the bank too, and a settings file named
// without a folder is looked for where the programs look for it.
TEST(AlignTest, FindsTheBankByProgramNameAndTheSettingsAsTheProgramsDo) {
  AlignSite site;
  WriteFile(site.app() + "/Bloq.ini", Settings("matricial"));
  const Ended run = RunToEnd(site.Align({"banslip104", "BLOQ.INI"}));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(FilesStarting(site.printer(), "Tavlo-").size(), 1u);
}

// Through a print server's raw queue the printer gets the very bytes the
// spool folder gets.
TEST(AlignTest, ThroughThePrintServerThePrinterGetsTheSameBytes) {
  PrinterListener printer;
  ASSERT_EQ(printer.error(), "");
  AlignSite site;
  // The server runs its backend as another user, who must reach its folder.
  ::chmod(site.folder.path().c_str(), 0755);
  PrivatePrintServer server(site.folder.File("cupsd"), printer.port());
  if (!server.why_not().empty()) GTEST_SKIP() << "no print server: " << server.why_not();

  ASSERT_EQ(RunToEnd(site.Align({"041", site.settings()})).status, 0);
  const std::vector<std::string> spooled = FilesStarting(site.printer(), "Tavlo-");
  ASSERT_EQ(spooled.size(), 1u);

  WriteFile(site.settings(), Settings(PrivatePrintServer::kQueue));
  Launch through = site.Align({"041", site.settings()});
  through.environment = {{"CUPS_SERVER", server.socket()}};
  const Ended run = RunToEnd(through);
  EXPECT_EQ(run.status, 0) << run.output;
  const std::vector<std::string> received = printer.WaitFor(1, 60s);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], ReadFile(spooled[0]));
}

TEST(AlignTest, SaysWhyItCannotPrint) {
  AlignSite site;
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string settings;  // written to Cfg.ini when not empty
    int status;
    std::string said;
  } cases[] = {
      {"no arguments", {}, "", 2, "usage: banslip_align BANK SETTINGS_FILE"},
      {"one argument", {"347"}, "", 2, "usage: banslip_align BANK SETTINGS_FILE"},
      {"unknown bank", {"999", site.settings()}, "", 2, "347 104 008"},
      {"no such settings file",
       {"347", site.folder.File("Nada.ini")},
       "",
       1,
       "banslip_align: Ocorreu o erro 76 - Caminho não encontrado: o arquivo de configuração '" +
           site.folder.File("Nada.ini")},
      {"a settings file the system refuses to read",
       {"347", "/proc/self/mem"},
       "",
       1,
       "banslip_align: Ocorreu o erro 76 - Caminho não encontrado: o arquivo de configuração "
       "'/proc/self/mem' não existe ou não pode ser lido"},
      {"no such printer",
       {"347", site.settings()},
       Settings("Laser"),
       1,
       "Ocorreu o erro 76 - Caminho não encontrado: não há pasta da impressora 'Laser'"},
      {"a fee that is not an amount",
       {"347", site.settings()},
       "[Imprime Bloqueto]\r\nNome=Matricial\r\nTaxa=dois\r\n",
       1,
       "Ocorreu o erro 13 - "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.settings.empty()) WriteFile(site.settings(), c.settings);
    const Ended run = RunToEnd(site.Align(c.arguments));
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_TRUE(Entries(site.printer()).empty());
    EXPECT_FALSE(Exists(site.app() + "/LOGs")) << "a tool's message is not a job's failure";
  }
}

}  // namespace
}  // namespace banslip::reliability
