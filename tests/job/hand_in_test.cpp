// The hand-in tool's work on a spooler that answers as it is told: its
// arguments, each outcome's status, words and log line, and the list.
#include "job/hand_in.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_file_system.h"
#include "tests/fakes/fake_spooler.h"
#include "tests/fakes/fake_user_interface.h"
#include "values/text.h"

namespace banslip {
namespace {

const std::string kLog = "/opt/app/LOGs/Log_Err.txt";

// Answers HandIn with `answer` and Pending with `pending`, and keeps the calls.
class KeptJobsSpooler : public FakeSpooler {
 public:
  std::vector<PendingJob> Pending() override {
    calls.push_back("Pending");
    return pending;
  }
  HandInOutcome HandIn(const std::string& path, bool paper_checked) override {
    calls.push_back("HandIn " + path + (paper_checked ? " conferido" : ""));
    if (throws) throw Failure{err::kOutOfMemory, "Memória insuficiente"};
    return answer;
  }

  std::vector<PendingJob> pending;
  HandInOutcome answer;
  bool throws = false;
};

class HandInTest : public ::testing::Test {
 protected:
  HandInTest() { files.folders.insert("/opt/app"); }

  int Run(const std::vector<std::string>& arguments) {
    const std::optional<HandInRequest> request = ParseHandInArguments(arguments);
    EXPECT_TRUE(request.has_value());
    if (!request) return kHandInWrongArguments;
    return HandInPending(*request, spooler, log, "banslip_handin", out);
  }
  std::string Logged() { return files.files.count(kLog) ? files.files[kLog] : ""; }

  KeptJobsSpooler spooler;
  FakeUserInterface ui;
  FakeFileSystem files;
  FakeClock clock{Date{2027, 1, 4, 10, 12, 0}};
  ErrorLog log{ui, files, clock, ProgramLocation{"/opt/app", "banslip_handin"}};
  std::ostringstream out;
};

TEST(HandInArgumentsTest, AFileWithItsOptionOrNothingAtAll) {
  struct Case {
    std::vector<std::string> arguments;
    bool valid;
    std::optional<std::string> file;
    bool paper_checked;
  };
  const Case cases[] = {
      {{}, true, std::nullopt, false},
      {{"/var/spool/banslip/.Q-1-2.part"}, true, "/var/spool/banslip/.Q-1-2.part", false},
      {{"--conferido", "C:\\SPOOL\\A B\\.Tavlo-1.part"},
       true,
       "C:\\SPOOL\\A B\\.Tavlo-1.part",
       true},
      {{"F", "--conferido"}, true, "F", true},
      {{"--", "-arquivo"}, true, "-arquivo", false},
      {{"--", "--conferido"}, true, "--conferido", false},
      // Looking at the paper is about one file; anything else is no request.
      {{"--conferido"}, false, std::nullopt, false},
      {{"A", "B"}, false, std::nullopt, false},
      {{"-x", "A"}, false, std::nullopt, false},
      {{"--conferir", "A"}, false, std::nullopt, false},
      {{""}, false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
    SCOPED_TRACE(shown);
    const std::optional<HandInRequest> request = ParseHandInArguments(c.arguments);
    ASSERT_EQ(request.has_value(), c.valid);
    if (!request) continue;
    EXPECT_EQ(request->file, c.file);
    EXPECT_EQ(request->paper_checked, c.paper_checked);
  }
}

// Each outcome has its status and its words; what was handed in, and what
// failed, is one line in the log; what changed nothing is not logged.
TEST_F(HandInTest, EachOutcomeItsStatusWordsAndLogLine) {
  struct Case {
    HandInResult result;
    int status;
    std::string said_first;  // the start of what the tool says
    std::string logged;      // the log line after its date, or none
  };
  const Case cases[] = {
      {HandInResult::kHandedIn, kHandInDone, "Entregue: 3 bloqueto(s) na fila 'Q'\n",
       "Trabalho pendente entregue: 3 bloqueto(s) na fila 'Q'! "
       "(banslip_handin:EntregaPendente.pEntregar)"},
      {HandInResult::kNothingToDo, kHandInNothingToDo,
       "Nada a entregar: 3 bloqueto(s) na fila 'Q'\n", ""},
      {HandInResult::kCheckPaper, kHandInCheckPaper,
       "Confira o papel antes: 3 bloqueto(s) na fila 'Q'\nOlhe os formulários", ""},
      {HandInResult::kFailed, kHandInFailed,
       "Ocorreu o erro 57 - 3 bloqueto(s) na fila 'Q'! O arquivo ficou como estava.\n",
       "Ocorreu o erro 57 - 3 bloqueto(s) na fila 'Q' (trabalho pendente não entregue)! "
       "(banslip_handin:EntregaPendente.pEntregar)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said_first);
    files.files.erase(kLog);
    out.str("");
    spooler.calls.clear();
    spooler.answer = {c.result, Failure{err::kDeviceIoError, "3 bloqueto(s) na fila 'Q'"}};

    EXPECT_EQ(Run({"/spool/Q/.Tavlo-7.part"}), c.status);
    EXPECT_EQ(out.str().rfind(c.said_first, 0), 0u) << out.str();
    EXPECT_EQ(spooler.calls, std::vector<std::string>{"HandIn /spool/Q/.Tavlo-7.part"});
    if (c.logged.empty()) {
      EXPECT_EQ(Logged(), "");
    } else {
      // Windows-1252, as every line of the log.
      EXPECT_EQ(Logged(), "2027/01/04 10:12:00 " + Utf8ToCp1252(c.logged) + "\r\n");
    }
    EXPECT_TRUE(ui.errors.empty());
  }
}

TEST_F(HandInTest, TheOperatorsLookAtThePaperIsPassedOn) {
  spooler.answer = {HandInResult::kHandedIn, Failure{0, "entregue"}};
  EXPECT_EQ(Run({"--conferido", "/var/spool/banslip/.Q-1-2.part"}), kHandInDone);
  EXPECT_EQ(spooler.calls,
            std::vector<std::string>{"HandIn /var/spool/banslip/.Q-1-2.part conferido"});
}

// Words that quote a file name cannot command the terminal; the log keeps
// one line.
TEST_F(HandInTest, ControlCharactersInTheSpoolersWordsAreNotPassedOn) {
  spooler.answer = {HandInResult::kHandedIn, Failure{0, "arquivo '\x1b[2Ja\nb'"}};
  EXPECT_EQ(Run({"x"}), kHandInDone);
  EXPECT_EQ(out.str(), "Entregue: arquivo ' [2Ja b'\n");
  EXPECT_EQ(Logged().find('\n'), Logged().size() - 1);
}

TEST_F(HandInTest, AFailureThrownIsAFailedHandInLogged) {
  spooler.throws = true;
  EXPECT_EQ(Run({"x"}), kHandInFailed);
  EXPECT_EQ(out.str(), "Ocorreu o erro 7 - Memória insuficiente!\n");
  EXPECT_NE(Logged().find("erro 7"), std::string::npos);
}

TEST_F(HandInTest, TheListSaysWhatWaitsAndLogsNothing) {
  EXPECT_EQ(Run({}), kHandInDone);
  EXPECT_EQ(out.str(), "Nenhum trabalho pendente: nenhum bloqueto espera ser entregue.\n");

  out.str("");
  spooler.pending = {
      {"/var/spool/banslip/.Q-1-2.part", "Q", 3, 6000, "Q: 3 bloqueto(s) em '/v/.Q-1-2.part'"},
      {"/var/spool/banslip/.R-1-3.part", "R", 1, 2000, "R: 1 bloqueto(s) em '\x1b[2J'"},
  };
  EXPECT_EQ(Run({}), kHandInPendingListed);
  EXPECT_EQ(out.str(),
            "2 trabalho(s) pendente(s), com bloquetos de duplicatas já marcadas que a impressora "
            "nunca recebeu; entregue cada um com o comando da sua linha:\n"
            "  Q: 3 bloqueto(s) em '/v/.Q-1-2.part'\n"
            "  R: 1 bloqueto(s) em ' [2J'\n");
  EXPECT_EQ(Logged(), "");
  EXPECT_EQ(spooler.calls, (std::vector<std::string>{"Pending", "Pending"}));
}

// A list that could not be shown does not pass for "nothing waits" or for
// shown; a job handed in stays handed in, whatever became of the words.
TEST_F(HandInTest, OutputThatCannotBeWrittenFailsOnlyTheList) {
  out.setstate(std::ios::badbit);
  EXPECT_EQ(Run({}), kHandInFailed);
  spooler.pending = {{"/a", "Q", 1, 10, "Q"}};
  EXPECT_EQ(Run({}), kHandInFailed);

  spooler.answer = {HandInResult::kHandedIn, Failure{0, "entregue"}};
  EXPECT_EQ(Run({"/a"}), kHandInDone);
  EXPECT_NE(Logged().find("entregue"), std::string::npos);
}

}  // namespace
}  // namespace banslip
