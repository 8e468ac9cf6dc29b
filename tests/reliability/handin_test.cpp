// banslip_handin run as an operator runs it on what killed runs left: a
// spool folder's hidden job and a print journal, on their real folders and a
// print server of the test's own. Each case ends with the mark's promise
// kept: every marked bill's whole slip is in what printed, or in a leftover
// that the tool then hands in byte for byte, once; a second hand-in of the
// same file does nothing at all (status 3).
//
// The tool is also killed (SIGKILL) and stopped (SIGTERM) at each step of a
// hand-in. The steps are found in a trace of a whole hand-in (strace -f) by
// the system call that begins each one, and the signal is sent as that call
// is entered (strace's fault injection), so that it lands exactly there.
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "tests/reliability/reliability.h"
#include "tests/support/print_server.h"

namespace banslip::reliability {
namespace {

// The tool's statuses the cases expect.
constexpr int kHandedIn = 0;
constexpr int kNothingToDo = 3;
constexpr int kCheckPaper = 4;

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Every file under each of `folders`, with its bytes: what a hand-in that
// does nothing must leave exactly as it was.
std::map<std::string, std::string> Contents(const std::vector<std::string>& folders) {
  std::map<std::string, std::string> contents;
  for (const std::string& folder : folders) {
    for (const std::string& path : Tree(folder)) {
      contents[folder + "/" + path] = path.ends_with('/') ? "" : ReadFile(folder + "/" + path);
    }
  }
  return contents;
}

// The hidden job files of `folder`.
std::vector<std::string> Hidden(const std::string& folder) {
  std::vector<std::string> hidden;
  for (const std::string& path : FilesStarting(folder, ".")) {
    if (path.ends_with(".part")) hidden.push_back(path);
  }
  return hidden;
}

std::string LastLine(const std::string& output) {
  std::string last;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) last = line;
  }
  return last;
}

size_t Count(const std::vector<std::string>& jobs, const std::string& bytes) {
  return static_cast<size_t>(std::count(jobs.begin(), jobs.end(), bytes));
}

// The tool of the installation in `app`, run directly on `arguments`.
Launch Tool(const std::string& app, const std::map<std::string, std::string>& environment,
            std::vector<std::string> arguments) {
  // TypeHandIn puts the built tool in the program's folder, as installed.
  TypeHandIn("true", app, environment);
  Launch tool;
  tool.program = app + "/banslip_handin";
  tool.arguments = std::move(arguments);
  tool.environment = environment;
  return tool;
}

// `launch` under strace, which follows its children and sends `signal` to it
// as it enters the `nth` call of `syscall` (0: no signal, only the trace into
// `trace`).
Launch Traced(Launch launch, const std::string& trace, const std::string& syscall = "",
              int nth = 0, const std::string& signal = "") {
  std::vector<std::string> arguments = {"-f", "-qq", "-o", trace.empty() ? "/dev/null" : trace};
  if (nth > 0) {
    arguments.insert(arguments.end(), {"-e", "trace=" + syscall, "-e",
                                       "inject=" + syscall + ":signal=" + signal +
                                           ":when=" + std::to_string(nth)});
  } else {
    arguments.insert(arguments.end(), {"-s", "64"});
  }
  arguments.push_back(launch.program);
  arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
  launch.program = "/usr/bin/strace";
  launch.arguments = std::move(arguments);
  // LeakSanitizer cannot run in a traced process (the sanitizer build).
  const char* options = std::getenv("ASAN_OPTIONS");
  launch.environment["ASAN_OPTIONS"] =
      (options != nullptr && *options != '\0' ? std::string(options) + ":" : "") +
      "detect_leaks=0";
  return launch;
}

std::string CannotTrace() {
  if (!Exists("/usr/bin/strace")) return "strace is not installed";
  Launch probe;
  probe.program = "/usr/bin/strace";
  probe.arguments = {"-qq", "-o", "/dev/null", "/bin/true"};
  const Ended ended = RunToEnd(probe);
  return ended.status == 0 ? "" : "strace cannot trace here: " + ended.output;
}

// One step of a hand-in, as a trace shows where it begins: the first call of
// `syscall` whose line holds `holding`, after the first line that holds
// `after` (anywhere when empty).
struct Step {
  const char* name;
  const char* syscall;
  const char* holding;
  const char* after = "";
  bool middle = false;  // the middle one of such calls up to the next step's
  // Its calls come round as many times as the server's answer takes pieces,
  // which varies from run to run: the kill may find the tool done instead.
  bool may_miss = false;
};

// Which call of its kind `step` is in `trace` (1 the first); 0 when the
// trace shows no such call.
int NthCall(const std::string& trace, const Step& step, const Step* next) {
  std::istringstream lines(trace);
  const std::regex call(R"(^\d+\s+([a-z0-9_]+)\()");
  bool past = std::string(step.after).empty();
  int seen = 0;
  std::vector<int> candidates;
  for (std::string line; std::getline(lines, line);) {
    std::smatch found;
    if (!std::regex_search(line, found, call)) continue;
    const bool same = found[1] == step.syscall;
    if (same) ++seen;
    if (!past) {
      past = line.find(step.after) != std::string::npos;
      continue;
    }
    if (step.middle && next != nullptr && found[1] == next->syscall &&
        line.find(next->holding) != std::string::npos) {
      break;
    }
    if (same && line.find(step.holding) != std::string::npos) {
      if (!step.middle) return seen;
      candidates.push_back(seen);
    }
  }
  return candidates.empty() ? 0 : candidates[candidates.size() / 2];
}

// What one signal at one step came to.
struct Outcome {
  std::string route, step, signal;
  int status = 0;           // the tool's
  std::string left;         // "leftover" or "gone"
  std::string then;         // what the next hand-in did
};

void PrintTable(const std::vector<Outcome>& outcomes) {
  std::printf("%-7s %-44s %-7s %-6s %-9s %s\n", "route", "step", "signal", "status", "file",
              "then");
  for (const Outcome& o : outcomes) {
    std::printf("%-7s %-44s %-7s %-6d %-9s %s\n", o.route.c_str(), o.step.c_str(),
                o.signal.c_str(), o.status, o.left.c_str(), o.then.c_str());
  }
}

// ---- the spool folder --------------------------------------------------------

// An installation whose list job was killed mid-list: its hidden job file
// holds the slips of the marked bills.
struct SpoolLeftover {
  explicit SpoolLeftover(int bills, InstallationNames names = {})
      : site(bills, "347", {}, std::move(names)) {
    Child child(site.Job());
    EXPECT_TRUE(site.WaitForSlips(child, site.ids.size() / 2)) << child.Output();
    child.Kill();
    EXPECT_EQ(child.Wait(), 128 + SIGKILL);
    const std::vector<std::string> left = Hidden(site.printer());
    EXPECT_EQ(left.size(), 1u);
    if (left.size() != 1) return;
    path = left[0];
    bytes = ReadFile(path);
    whole = UpToTheLastFormFeed(bytes);
  }

  std::map<std::string, std::string> environment() const {
    return {{"BANSLIP_SPOOL_DIR", site.spool()}};
  }
  std::map<std::string, std::string> Now() const { return Contents({site.spool(), site.app()}); }

  // Puts the leftover back as the killed run left it, every job since gone.
  void Restore() const {
    std::filesystem::remove_all(site.printer());
    std::filesystem::create_directories(site.printer());
    WriteFile(path, bytes);
  }

  // The leftover handed in once, wherever it went: in one finished job, and
  // not pending; a second hand-in of it changes nothing.
  void ExpectHandedInOnce() {
    EXPECT_TRUE(Hidden(site.printer()).empty());
    EXPECT_EQ(Count(site.HandedInJobs(), whole), 1u) << "the leftover's slips, once";
    EXPECT_EQ(site.MarkPromiseBroken(), "");
    const auto before = Now();
    const Ended again = RunToEnd(Tool(site.app(), environment(), {path}));
    EXPECT_EQ(again.status, kNothingToDo) << again.output;
    EXPECT_TRUE(Now() == before) << "a second hand-in changed the folders";
  }

  Installation site;
  std::string path;
  std::string bytes;
  std::string whole;
};

// The next run names the leftover and the command; the command, as the log
// line shows it, typed in a shell, hands it in; the check lists it before
// and is ready after.
TEST(HandInTest, SpoolFolderLeftoverIsHandedInOnceByTheReportsCommand) {
  SpoolLeftover left(Scaled(200, 40));
  ASSERT_FALSE(left.path.empty());
  EXPECT_NE(left.site.MarkPromiseBroken(), "") << "the killed run's marks wait for the hand-in";
  const Launch check = [&] {
    Launch launch = left.site.Job();
    launch.program = CopyProgram("banslip_check", left.site.app());
    return launch;
  }();
  const Ended checked = RunToEnd(check);
  EXPECT_EQ(checked.status, 0) << checked.output;
  EXPECT_NE(checked.output.find("AVISO  Trabalho pendente: " + LeftoverTold(left.path, left.bytes)),
            std::string::npos)
      << checked.output;
  const std::string last = LastLine(checked.output);
  EXPECT_NE(last.find("esperam ser entregues"), std::string::npos) << "the last line says what waits: " << last;

  const Ended next = RunToEnd(left.site.Job({"NADA"}));
  EXPECT_NE(next.output.find(LeftoverTold(left.path, left.bytes)), std::string::npos)
      << next.output;
  const LogFile log = ReadLog(left.site.log());
  ASSERT_EQ(log.lines.size(), 1u);
  const std::string command = HandInCommand(log.lines[0]);
  EXPECT_TRUE(command.starts_with("banslip_handin " + Quoted(left.path))) << command;
  const Ended handed_in = TypeHandIn(command, left.site.app(), left.environment());
  EXPECT_EQ(handed_in.status, kHandedIn) << handed_in.output;
  left.ExpectHandedInOnce();
  const Ended ready = RunToEnd(check);
  EXPECT_EQ(ready.status, 0) << ready.output;
  EXPECT_EQ(ready.output.find("AVISO"), std::string::npos) << ready.output;
  EXPECT_TRUE(LastLine(ready.output).starts_with("Tudo pronto")) << ready.output;
}

// ---- the print journal ---------------------------------------------------------

class JournalSite : public CupsSite {
 public:
  explicit JournalSite(int bills) : CupsSite(bills) {}

  std::string journals() const { return site.app() + "/" + "Copias"; }
  std::map<std::string, std::string> environment() const {
    return {{"CUPS_SERVER", server.socket()}};
  }
  Launch Nothing() const {
    Launch next = Job();
    next.arguments = {ListCommand(site.host.path(), site.settings(), {"NADA"})};
    return next;
  }
  // Every job the printer got, once those the server still passes on arrived.
  std::vector<std::string> Printed(size_t at_least) {
    std::vector<std::string> printed = printer.WaitFor(at_least, 20s);
    // A second copy would come as fast as the first.
    std::this_thread::sleep_for(500ms);
    return printer.WaitFor(printed.size() + 1, 0ms);
  }
  // A run killed after `marks` marks: its journal.
  std::string KillAfter(size_t marks) {
    Child child(Job());
    WaitForMarks(child, marks);
    EXPECT_TRUE(child.Running()) << "the job ended before it could be killed";
    child.Kill();
    EXPECT_EQ(child.Wait(), 128 + SIGKILL);
    const std::vector<std::string> left = Hidden(journals());
    EXPECT_EQ(left.size(), 1u);
    return left.empty() ? "" : left[0];
  }
  // The promise over what printed and the journals left.
  std::string PromiseBroken(const std::vector<std::string>& printed) {
    std::vector<std::string> jobs = printed;
    for (const std::string& journal : Hidden(journals())) {
      jobs.push_back(UpToTheLastFormFeed(ReadFile(journal)));
    }
    return MarkPromiseBroken(jobs, site.Marked());
  }
};

// A site whose run, killed half-way through its list, left a journal the
// server did not complete, in `*journal`. The server now and then completes
// a killed run's document after all (the next test's case): another run is
// killed then, three at most.
std::unique_ptr<JournalSite> IncompleteJournal(int bills, std::string* journal) {
  std::unique_ptr<JournalSite> site;
  for (int attempt = 0; attempt < 3; ++attempt) {
    journal->clear();
    site = std::make_unique<JournalSite>(bills);
    if (!site->WhyNot().empty()) return site;
    *journal = site->KillAfter(site->site.ids.size() / 2);
    if (journal->empty() || site->printer.WaitFor(1, 2s).empty()) return site;
    std::printf("the server completed the killed run's job; killing another\n");
  }
  journal->clear();
  return site;
}

// Killed mid-list, the server never completes the job: the printer gets the
// journal's whole slips from the tool, once; a second run does nothing.
TEST(HandInTest, JournalOfAJobTheServerNeverCompletedPrintsOnce) {
  std::string journal;
  const std::unique_ptr<JournalSite> site = IncompleteJournal(Scaled(400, 50), &journal);
  if (!site->WhyNot().empty()) GTEST_SKIP() << site->WhyNot();
  ASSERT_FALSE(journal.empty());
  JournalSite& cups = *site;
  EXPECT_NE(journal.find("-j"), std::string::npos) << "it names its server job: " << journal;
  const std::string whole = UpToTheLastFormFeed(ReadFile(journal));

  const Ended next = RunToEnd(cups.Nothing());
  EXPECT_NE(next.output.find("o servidor de impressão nunca recebeu inteiro o trabalho"),
            std::string::npos)
      << next.output;
  const std::string command = HandInCommand(next.output);
  EXPECT_EQ(command.find("--conferido"), std::string::npos) << "the server can tell: " << command;
  const auto started = Clock::now();
  const Ended handed_in = TypeHandIn(command, cups.site.app(), cups.environment());
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  EXPECT_EQ(handed_in.status, kHandedIn) << handed_in.output;
  std::printf("hand-in of a journal of %zu slips (%zu bytes): %.3f s\n",
              CompleteSlips(whole).size(), whole.size(), seconds);
  // The run that reported it sent an empty job of its own.
  const std::vector<std::string> printed = cups.Printed(2);
  EXPECT_EQ(Count(printed, whole), 1u) << "the journal's slips, once";
  EXPECT_EQ(cups.PromiseBroken(printed), "");
  EXPECT_TRUE(Hidden(cups.journals()).empty());

  const auto before = Contents({cups.journals()});
  const Ended again = TypeHandIn(command, cups.site.app(), cups.environment());
  EXPECT_EQ(again.status, kNothingToDo) << again.output;
  EXPECT_EQ(Contents({cups.journals()}), before);
  EXPECT_EQ(cups.Printed(printed.size()), printed) << "nothing more printed";
}

// The server completed the job, but the program was killed before its
// journal went (as it removed it): the next run asks the server, removes the
// journal and says so, and nothing prints twice.
TEST(HandInTest, JournalOfAJobTheServerCompletedIsRemovedByTheNextRun) {
  const std::string why = CannotTrace();
  if (!why.empty()) GTEST_SKIP() << why;
  JournalSite cups(Scaled(200, 50));
  if (!cups.WhyNot().empty()) GTEST_SKIP() << cups.WhyNot();
  // Its only unlink is its journal's, once the server holds the job.
  const Ended killed = RunToEnd(Traced(cups.Job(), "", "unlink,unlinkat", 1, "SIGKILL"));
  EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.output;
  const std::vector<std::string> left = Hidden(cups.journals());
  ASSERT_EQ(left.size(), 1u);
  const std::string whole = UpToTheLastFormFeed(ReadFile(left[0]));
  EXPECT_EQ(cups.site.Marked(), cups.site.ids);
  std::vector<std::string> printed = cups.Printed(1);
  EXPECT_EQ(Count(printed, whole), 1u);

  const Ended next = RunToEnd(cups.Nothing());
  EXPECT_NE(next.output.find("'" + left[0] + "': removida, o servidor de impressão já tem o trabalho"),
            std::string::npos)
      << next.output;
  EXPECT_TRUE(Hidden(cups.journals()).empty());
  const Ended tool = RunToEnd(Tool(cups.site.app(), cups.environment(), {left[0]}));
  EXPECT_EQ(tool.status, kNothingToDo) << tool.output;
  printed = cups.Printed(printed.size() + 1);  // the empty job of the run
  EXPECT_EQ(Count(printed, whole), 1u) << "printed once";
  EXPECT_EQ(cups.PromiseBroken(printed), "");
}

// The server stalls (SIGSTOP) and is then killed and started afresh: it has
// lost its record of the job, so neither the next run nor the tool can tell
// whether it printed. The tool asks for the paper to be looked at (4); once
// it was, --conferido prints the journal, once.
TEST(HandInTest, JournalOfAStalledAndRestartedServerWaitsForThePaperCheck) {
  JournalSite cups(Scaled(3000, 300));
  if (!cups.WhyNot().empty()) GTEST_SKIP() << cups.WhyNot();
  {
    Child child(cups.Job("2"));
    cups.WaitForMarks(child, 20);
    ASSERT_TRUE(child.Running());
    cups.server.Pause();
    ::kill(child.pid(), SIGTERM);
    // Stopped between two slips (5) or in a wait on the server (1): either
    // way the server never confirmed the end of the document.
    const int status = child.WaitAtMost(30s);
    EXPECT_TRUE(status == 1 || status == 5) << status << ": " << child.Output();
  }
  ASSERT_TRUE(cups.server.Restart());
  const std::vector<std::string> left = Hidden(cups.journals());
  ASSERT_EQ(left.size(), 1u);
  const std::string whole = UpToTheLastFormFeed(ReadFile(left[0]));

  const Ended next = RunToEnd(cups.Nothing());
  EXPECT_NE(next.output.find(LeftoverTold(left[0], ReadFile(left[0]))), std::string::npos)
      << next.output;
  const std::string command = HandInCommand(next.output);
  const Ended asked = RunToEnd(Tool(cups.site.app(), cups.environment(), {left[0]}));
  std::printf("after the restart the tool answers %d: %s", asked.status,
              asked.output.substr(0, asked.output.find('\n') + 1).c_str());
  std::vector<std::string> printed = cups.Printed(1);
  if (asked.status == kCheckPaper) {
    EXPECT_NE(command.find("--conferido"), std::string::npos) << command;
    EXPECT_EQ(Count(printed, whole), 0u) << "the paper shows nothing of it";
    EXPECT_EQ(Hidden(cups.journals()), left) << "the journal is as it was";
    const Ended conferido = TypeHandIn(command, cups.site.app(), cups.environment());
    EXPECT_EQ(conferido.status, kHandedIn) << conferido.output;
  } else {
    EXPECT_EQ(asked.status, kHandedIn) << asked.output;
  }
  printed = cups.Printed(printed.size() + 1);
  EXPECT_EQ(Count(printed, whole), 1u);
  EXPECT_EQ(cups.PromiseBroken(printed), "");
  const Ended again = TypeHandIn(command, cups.site.app(), cups.environment());
  EXPECT_EQ(again.status, kNothingToDo) << again.output;
  EXPECT_EQ(cups.Printed(printed.size()), printed);
}

// ---- the tool killed or stopped at each step ----------------------------------------

const Step kSpoolSteps[] = {
    {"before the claim (its lock)", "flock", "", "", false},
    {"claimed, counted, before the cut", "ftruncate", "", "", false},
    {"cut back, before its sync", "fsync", "", "ftruncate", false},
    {"synced, at the rename into the finished job", "renameat2", "Tavlo-", "", false},
    {"renamed, before the folder's sync", "fsync", "", "renameat2", false},
    {"handed in, before the log line", "openat", "Log_Err.txt", "renameat2", false},
};

TEST(HandInKillTest, SpoolFolderHandInKilledAtEachStepIsHandedInOnce) {
  const std::string why = CannotTrace();
  if (!why.empty()) GTEST_SKIP() << why;
  SpoolLeftover left(Scaled(400, 40));
  ASSERT_FALSE(left.path.empty());
  // Half a slip after the whole ones, as a kill in the middle of a write
  // leaves it: the hand-in cuts it off.
  left.bytes += "\r" + std::string(40, ' ') + "N";
  left.Restore();
  const std::string trace = left.site.folder.File("handin.trace");
  const auto started = Clock::now();
  const Ended traced = RunToEnd(Traced(Tool(left.site.app(), left.environment(), {left.path}), trace));
  ASSERT_EQ(traced.status, kHandedIn) << traced.output;
  const std::string calls = ReadFile(trace);
  left.Restore();
  const Measured plain = RunMeasured(Tool(left.site.app(), left.environment(), {left.path}));
  EXPECT_EQ(plain.status, kHandedIn);
  std::printf("hand-in of a spool leftover of %zu slips (%zu bytes): %.3f s (traced: %.3f s)\n",
              CompleteSlips(left.whole).size(), left.whole.size(), plain.seconds,
              std::chrono::duration<double>(Clock::now() - started).count() - plain.seconds);

  std::vector<Outcome> outcomes;
  for (const Step& step : kSpoolSteps) {
    const int nth = NthCall(calls, step, nullptr);
    ASSERT_GT(nth, 0) << "no step '" << step.name << "' in the trace:\n" << calls;
    for (const char* signal : {"SIGKILL", "SIGTERM"}) {
      SCOPED_TRACE(std::string(step.name) + ", " + signal);
      left.Restore();
      Outcome outcome{"spool", step.name, signal, 0, "", ""};
      const Ended cut = RunToEnd(
          Traced(Tool(left.site.app(), left.environment(), {left.path}), "", step.syscall, nth,
                 signal));
      outcome.status = cut.status;
      if (std::string(signal) == "SIGKILL") {
        if (!step.may_miss || cut.status != kHandedIn) {
          EXPECT_EQ(cut.status, 128 + SIGKILL) << cut.output;
        }
      }
      const std::vector<std::string> still = Hidden(left.site.printer());
      const std::vector<std::string> jobs = left.site.HandedInJobs();
      EXPECT_LE(still.size() + jobs.size(), 1u) << "one place: the leftover or its job";
      if (!still.empty()) {
        outcome.left = "leftover";
        EXPECT_EQ(still[0], left.path);
        EXPECT_EQ(UpToTheLastFormFeed(ReadFile(still[0])), left.whole) << "its whole slips kept";
        const Ended again = RunToEnd(Tool(left.site.app(), left.environment(), {still[0]}));
        EXPECT_EQ(again.status, kHandedIn) << again.output;
        outcome.then = "handed in (" + std::to_string(again.status) + ")";
      } else {
        outcome.left = "gone";
        EXPECT_EQ(jobs, std::vector<std::string>{left.whole}) << "the finished job holds it";
        outcome.then = "nothing to do";
      }
      left.ExpectHandedInOnce();
      outcomes.push_back(outcome);
      if (::testing::Test::HasFailure()) break;
    }
  }
  PrintTable(outcomes);
  RecordProperty("kill_points", static_cast<int>(outcomes.size()));
}

const Step kJournalSteps[] = {
    {"before the claim (its lock)", "flock", "", "", false},
    {"claimed, asking the old job's fate", "connect", "", "flock", false},
    {"fate known, creating the new job", "sendto", "POST /printers/", "flock", false},
    {"job created, at the rename to its number", "renameat2", "-j", "POST /printers/", false},
    {"renamed, before the folder's sync", "fsync", "", "renameat2", false},
    {"mid-send", "sendto", "", "renameat2", true},
    {"whole document sent, before its end", "sendto", "0\\r\\n\\r\\n", "renameat2", false},
    {"end sent, before the server's answer", "recvfrom", "", "0\\r\\n\\r\\n", false, true},
    {"the server holds it, at the removal", "unlinkat", ".part", "", false},
    {"removed, before the log line", "openat", "Log_Err.txt", "unlinkat", false},
};

TEST(HandInKillTest, JournalHandInKilledAtEachStepPrintsOnce) {
  const std::string why = CannotTrace();
  if (!why.empty()) GTEST_SKIP() << why;
  std::string journal;
  const std::unique_ptr<JournalSite> site = IncompleteJournal(Scaled(400, 50), &journal);
  if (!site->WhyNot().empty()) GTEST_SKIP() << site->WhyNot();
  ASSERT_FALSE(journal.empty());
  JournalSite& cups = *site;
  const std::string bytes = ReadFile(journal);
  const std::string whole = UpToTheLastFormFeed(bytes);
  const std::string trace = cups.site.folder.File("handin.trace");
  const Ended traced = RunToEnd(Traced(Tool(cups.site.app(), cups.environment(), {journal}), trace));
  ASSERT_EQ(traced.status, kHandedIn) << traced.output;
  const std::string calls = ReadFile(trace);
  size_t printed_count = cups.Printed(1).size();
  ASSERT_EQ(printed_count, 1u);

  std::vector<Outcome> outcomes;
  for (size_t s = 0; s < std::size(kJournalSteps); ++s) {
    const Step& step = kJournalSteps[s];
    const Step* next = s + 1 < std::size(kJournalSteps) ? &kJournalSteps[s + 1] : nullptr;
    const int nth = NthCall(calls, step, next);
    ASSERT_GT(nth, 0) << "no step '" << step.name << "' in the trace:\n" << calls;
    for (const char* signal : {"SIGKILL", "SIGTERM"}) {
      SCOPED_TRACE(std::string(step.name) + ", " + signal);
      for (const std::string& other : Hidden(cups.journals())) std::filesystem::remove(other);
      WriteFile(journal, bytes);
      ::chmod(journal.c_str(), 0660);
      Outcome outcome{"journal", step.name, signal, 0, "", ""};
      const Ended cut = RunToEnd(Traced(Tool(cups.site.app(), cups.environment(), {journal}), "",
                                        step.syscall, nth, signal));
      outcome.status = cut.status;
      if (std::string(signal) == "SIGKILL") {
        if (!step.may_miss || cut.status != kHandedIn) {
          EXPECT_EQ(cut.status, 128 + SIGKILL) << cut.output;
        }
      }
      std::vector<std::string> printed = cups.Printed(printed_count);
      const size_t before = Count(printed, whole);
      EXPECT_LE(before, printed_count + 1) << "at most this hand-in's copy";
      const std::vector<std::string> still = Hidden(cups.journals());
      EXPECT_LE(still.size(), 1u);
      if (still.empty()) {
        outcome.left = "gone";
        EXPECT_EQ(printed.size(), printed_count + 1) << "gone only once the server had it";
        outcome.then = "nothing to do";
      } else {
        outcome.left = "leftover";
        EXPECT_EQ(UpToTheLastFormFeed(ReadFile(still[0])), whole);
        Ended again = RunToEnd(Tool(cups.site.app(), cups.environment(), {still[0]}));
        if (again.status == kCheckPaper) {
          // The operator looks at the paper: printed already, or not.
          const bool on_paper = printed.size() > printed_count;
          outcome.then = on_paper ? "check the paper: printed" : "check the paper: not printed, ";
          if (!on_paper) {
            again = RunToEnd(Tool(cups.site.app(), cups.environment(), {"--conferido", still[0]}));
          } else {
            std::filesystem::remove(still[0]);
            again.status = kNothingToDo;
          }
        }
        if (again.status == kHandedIn) {
          outcome.then += "handed in";
          printed = cups.Printed(printed_count + 1);
        } else {
          EXPECT_EQ(again.status, kNothingToDo) << again.output;
          outcome.then += "the server had it: removed";
        }
      }
      EXPECT_EQ(printed.size(), printed_count + 1) << "printed once: " << cut.output;
      EXPECT_TRUE(printed.empty() || printed.back() == whole);
      EXPECT_TRUE(Hidden(cups.journals()).empty());
      EXPECT_EQ(cups.PromiseBroken(printed), "");
      const Ended last = RunToEnd(Tool(cups.site.app(), cups.environment(), {journal}));
      EXPECT_EQ(last.status, kNothingToDo) << last.output;
      printed_count = cups.Printed(printed.size()).size();
      EXPECT_EQ(printed_count, printed.size()) << "a second hand-in printed nothing";
      outcomes.push_back(outcome);
      if (::testing::Test::HasFailure()) break;
    }
    if (::testing::Test::HasFailure()) break;
  }
  PrintTable(outcomes);
  RecordProperty("kill_points", static_cast<int>(outcomes.size()));
}

// ---- names the shell and the print server take as they are --------------------------

// Blanks, accents, quotes of three kinds, a variable of cmd, and the
// characters the shells treat apart: the report's command, run by sh -c,
// hands the file in.
const char kStrange[] = "Sala d'Ana \"2\" ’ção %PATH% !&^";

TEST(HandInNamesTest, SpoolFolderLeftoverInFoldersOfAnyNameIsHandedIn) {
  InstallationNames names;
  names.app = std::string("Programas ") + kStrange;
  names.spool = std::string("Impressão ") + kStrange;
  names.printer_folder = names.printer = std::string("LX ") + kStrange;
  SpoolLeftover left(20, names);
  ASSERT_FALSE(left.path.empty());
  const Ended next = RunToEnd(left.site.Job({"NADA"}));
  const std::string command = HandInCommand(next.output);
  ASSERT_NE(command, "") << next.output;
  const Ended handed_in = TypeHandIn(command, left.site.app(), left.environment());
  EXPECT_EQ(handed_in.status, kHandedIn) << command << "\n" << handed_in.output;
  left.ExpectHandedInOnce();
}

TEST(HandInNamesTest, JournalInAProgramFolderOfAnyNameOnAQueueOfAnyNamePrints) {
  // A queue's name takes no blank, quote, '/', '\', '?' or '#'.
  const std::string queue = "LX_%PATH%!&^ção";
  InstallationNames names;
  names.app = std::string("Programas ") + kStrange;
  names.printer = queue;
  PrinterListener printer;
  Installation site(20, "347", {}, names);
  site.host.sql().Execute("PRAGMA journal_mode = WAL");
  PrivatePrintServer server(CupsSite::ServerFolder(site), printer.port(), queue);
  if (!server.why_not().empty()) GTEST_SKIP() << server.why_not();
  Launch job = site.Job();
  job.environment.erase("BANSLIP_SPOOL_DIR");
  job.environment["CUPS_SERVER"] = server.socket();
  {
    Child child(job);
    const auto deadline = Clock::now() + 60s;
    while (child.Running() && Clock::now() < deadline && site.Marked().size() < 10) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(child.Running()) << child.Output();
    child.Kill();
    child.Wait();
  }
  const std::vector<std::string> left = Hidden(site.app() + "/Copias");
  ASSERT_EQ(left.size(), 1u);
  const std::string whole = UpToTheLastFormFeed(ReadFile(left[0]));
  std::vector<std::string> printed = printer.WaitFor(1, 1s);
  Launch nothing = job;
  nothing.arguments = {ListCommand(site.host.path(), site.settings(), {"NADA"})};
  const Ended next = RunToEnd(nothing);
  if (next.output.find("removida, o servidor de impressão já tem") != std::string::npos) {
    // The server completed the killed run's job after all, and said so when
    // asked about it on this queue.
    EXPECT_TRUE(Hidden(site.app() + "/Copias").empty());
    EXPECT_EQ(MarkPromiseBroken(printer.WaitFor(1, 20s), site.Marked()), "");
    return;
  }
  const std::string command = HandInCommand(next.output);
  ASSERT_NE(command, "") << next.output;
  EXPECT_EQ(command.find("--conferido"), std::string::npos) << "the server knows its job: " << command;
  const std::map<std::string, std::string> environment = {{"CUPS_SERVER", server.socket()}};
  const Ended handed_in = TypeHandIn(command, site.app(), environment);
  EXPECT_EQ(handed_in.status, kHandedIn) << command << "\n" << handed_in.output;
  printed = printer.WaitFor(printed.size() + 2, 20s);
  EXPECT_EQ(Count(printed, whole), 1u);
  std::vector<std::string> jobs = printed;
  EXPECT_EQ(MarkPromiseBroken(jobs, site.Marked()), "");
  EXPECT_TRUE(Hidden(site.app() + "/Copias").empty());
  const Ended again = TypeHandIn(command, site.app(), environment);
  EXPECT_EQ(again.status, kNothingToDo) << again.output;
}

}  // namespace
}  // namespace banslip::reliability
