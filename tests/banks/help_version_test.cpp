// "--help" and "--version" on the built programs and tools: answered only for
// a first argument that is exactly one of them, without a job, a log line or
// a file; every other line stays the host's job.
#include "job/help_version.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "slip/layout_banco.h"
#include "tests/reliability/reliability.h"
#include "values/text.h"

namespace banslip::reliability {
namespace {

const std::string kVersion = BANSLIP_EXPECTED_VERSION;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> ProgramNames() {
  std::vector<std::string> names;
  for (const LayoutBanco& banco : LayoutsBancos())
    names.push_back("banslip" + std::string(banco.Codigo));
  return names;
}

// Every program and tool answers both, on standard output, with status 0 and
// nothing else: no LOGs folder beside it, nothing printed or marked.
TEST(HelpVersionTest, EveryProgramAndToolAnswersBoth) {
  std::vector<std::string> names = ProgramNames();
  // Every tool the build installs beside the programs.
  std::istringstream tools(BANSLIP_TOOL_NAMES);
  for (std::string tool; std::getline(tools, tool, ',');) names.push_back(tool);
  ASSERT_GT(names.size(), ProgramNames().size());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Installation site(1);
    const std::string program = CopyProgram(name, site.app());
    Launch launch = site.Job();
    launch.program = program;
    launch.working_folder = site.folder.path();

    launch.arguments = {"--version"};
    Ended ended = RunToEnd(launch);
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.output, name + " (banslip) " + kVersion + "\n");

    // Whatever follows the first argument is not looked at.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"--help", "A0001;"}}) {
      launch.arguments = arguments;
      ended = RunToEnd(launch);
      EXPECT_EQ(ended.status, 0);
      EXPECT_EQ(ended.output.rfind("Usage: " + name + " ", 0), 0u) << ended.output;
      for (const std::string& line : Lines(ended.output)) EXPECT_LE(line.size(), 80u) << line;
    }
    if (name.rfind("banslip", 0) == 0 && name.find('_') == std::string::npos) {
      const LayoutBanco* banco = LayoutDoBanco(name.substr(7));
      ASSERT_NE(banco, nullptr);
      EXPECT_NE(ended.output.find(std::string(banco->Nome)), std::string::npos);
      EXPECT_NE(ended.output.find("Exit status"), std::string::npos);
      EXPECT_NE(ended.output.find("--help | --version"), std::string::npos);
      EXPECT_NE(ended.output.find("banslip(1)"), std::string::npos);
    }

    // In Portuguese where the locale says so, to the same width in characters.
    launch.arguments = {"--help"};
    launch.environment["LANG"] = "pt_BR.UTF-8";
    ended = RunToEnd(launch);
    launch.environment.erase("LANG");
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.output.rfind("Uso: " + name + " ", 0), 0u) << ended.output;
    EXPECT_NE(ended.output.find("Código de saída"), std::string::npos) << ended.output;
    EXPECT_NE(ended.output.find("Veja banslip(1)"), std::string::npos);
    for (const std::string& line : Lines(ended.output)) {
      EXPECT_LE(CharacterCount(line), 80u) << line;
    }

    EXPECT_FALSE(Exists(site.folder.File("app/LOGs")));
    EXPECT_TRUE(Entries(site.printer()).empty());
    EXPECT_TRUE(site.Marked().empty());
    // The demo database maker made no database named after the argument.
    EXPECT_FALSE(Exists(site.folder.File("--help")));
    EXPECT_FALSE(Exists(site.folder.File("--version")));
  }
}

// The locale that names the language of messages decides, as the C library
// chooses it: LC_ALL, then LC_MESSAGES, then LANG, the first set and not empty.
TEST(HelpVersionTest, PortugueseWhenTheMessagesLocaleIsPortuguese) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    bool portugues;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "pt_BR.UTF-8", true},
      {nullptr, nullptr, "pt_PT", true},
      {nullptr, nullptr, "pt", true},
      {nullptr, nullptr, "en_US.UTF-8", false},
      {nullptr, nullptr, "C", false},
      {nullptr, "pt_BR.UTF-8", "en_US.UTF-8", true},
      {nullptr, "C", "pt_BR.UTF-8", false},
      {"en_US.UTF-8", "pt_BR.UTF-8", "pt_BR.UTF-8", false},
      {"pt_BR.UTF-8", nullptr, "C", true},
      {"", "", "pt_BR.UTF-8", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lc_all ? c.lc_all : "-") + " " +
                 (c.lc_messages ? c.lc_messages : "-") + " " + (c.lang ? c.lang : "-"));
    EXPECT_EQ(HelpInPortuguese(c.lc_all, c.lc_messages, c.lang), c.portugues);
  }
}

// Help that cannot be written is not passed off as shown.
TEST(HelpVersionTest, AnswerThatCannotBeWrittenFails) {
  for (const char* argument : {"--help", "--version"}) {
    SCOPED_TRACE(argument);
    Launch launch;
    launch.program = "/bin/sh";
    launch.arguments = {"-c", "exec \"$0\" \"$1\" >/dev/full", testing::BuiltProgram("banslip347"),
                        argument};
    EXPECT_EQ(RunToEnd(launch).status, 1);
  }
}

// Only the whole first argument, exactly, is an answer: near misses and lines
// that merely hold the word are the host's command line, run as jobs as any
// other line would be: a wrong line fails (shown and logged), a bill nobody
// has is reported, and a whole job prints.
TEST(HelpVersionTest, AnythingElseIsAJob) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    bool logged;
  };
  Installation site(2);
  const std::string line = ListCommand(site.host.path(), site.settings(), {"B0001"});
  const std::vector<Case> cases = {
      {{"--helpX"}, 1, true},
      {{"--help;"}, 1, true},
      {{"--help;rest;of;it;"}, 1, true},
      {{"--version;"}, 1, true},
      {{"--HELP"}, 1, true},
      {{"-h"}, 1, true},
      {{" --help"}, 1, true},
      {{"--help "}, 1, true},
      {{"x", "--help"}, 1, true},
      // The bill "--HELP" is not found, after B0001 printed.
      {{line + "--help;"}, 1, false},
      // Text after the last ";" is no field: the job prints B0001.
      {{line, "--version"}, 0, false},
  };
  size_t logged = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments.back() : ""));
    Launch launch = site.Job();
    launch.arguments = c.arguments;
    const Ended ended = RunToEnd(launch);
    EXPECT_EQ(ended.status, c.status) << ended.output;
    EXPECT_EQ(ended.output.find("Usage:"), std::string::npos) << ended.output;
    EXPECT_EQ(ended.output.find("(banslip) "), std::string::npos) << ended.output;
    if (c.logged) ++logged;
    EXPECT_EQ(ReadLog(site.log()).lines.size(), logged);
  }
  EXPECT_EQ(site.Marked(), std::vector<std::string>{"B0001"});
  EXPECT_EQ(site.PrintedSlips().size(), 2u);
}

// Installed, LOGs is a link to a log folder its group may write (set-group-id):
// the first failure of a user whose umask keeps the group out still makes a
// log every member of the group can append to.
TEST(HelpVersionTest, LogMadeInASharedFolderIsOpenToItsGroup) {
  const std::string why = CannotRunAsNobody();
  if (!why.empty()) GTEST_SKIP() << why;
  Installation site(1);
  site.OpenToNobody();
  const std::string shared = site.folder.File("var-log-banslip");
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chown(shared.c_str(), 0, kNobody), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);
  std::filesystem::create_directory_symlink(shared, site.folder.File("app/LOGs"));

  const mode_t previous = ::umask(022);
  Launch launch = site.Job();
  launch.arguments = {"--helpX"};
  launch.as_nobody = true;
  const Ended ended = RunToEnd(launch);
  ::umask(previous);

  EXPECT_EQ(ended.status, 1) << ended.output;
  const std::string log = shared + "/Log_Err.txt";
  EXPECT_EQ(ReadLog(log).lines.size(), 1u);
  struct stat info {};
  ASSERT_EQ(::stat(log.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0664u);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNobody);
}

}  // namespace
}  // namespace banslip::reliability
