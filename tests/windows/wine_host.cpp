/*
 * Runs Windows programs under Wine against a private print server and hands back their status,
 * output and printed jobs. The WineHost constructor works in stages and stops at the first that
 * fails, leaving the reason in why_not_, which the test fixtures turn into a skip. Run and the
 * constructor's own Wine commands go through RunProgram, while Launched only describes a process
 * for the caller to start; both take their environment from WithWine, so they share one prefix and
 * one print queue. Printed bytes travel from the program through the print server to the listener,
 * where Jobs waits for them.
 */
#include "tests/windows/wine_host.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>

#include "tests/support/print_server.h"
#include "tests/support/printer_listener.h"
#include "tests/support/utf16.h"

namespace banslip::testing {

// Expects an absolute path: a relative "x/y" would become "Z:x\y", which Windows resolves against
// the current folder of drive Z.
std::string WindowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

// Each code point is cut to its low byte, which is right only up to U+00FF: U+00E7 gives the byte
// E7, but U+20AC would give AC, a different character.
std::string Ansi(const std::string& text) {
  std::string bytes;
  for (const char32_t c : Utf8ToUtf32(text)) bytes += static_cast<char>(c);
  return bytes;
}

// The path is looked at before the clock, so one already gone returns true without sleeping.
bool GoneSoon(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string Bits(Edition edition) { return edition == Edition::k32 ? "32 bits" : "64 bits"; }

static_assert(std::string_view(WineHost::kQueue) == reliability::PrivatePrintServer::kQueue,
              "the printer Wine lists is the print server's queue");

// The server is given the listener's port, so the listener is declared first: it is built before
// the server and destroyed after it. The server stays null when the constructor stops before
// creating it.
struct WineHost::Printing {
  PrinterListener listener;
  std::unique_ptr<reliability::PrivatePrintServer> server;
};

WineHost::WineHost() : printing_(std::make_unique<Printing>()) {
  const char* build = std::getenv("BANSLIP_WINDOWS_BUILD");
  if (build == nullptr || *build == '\0') {
    why_not_ = "BANSLIP_WINDOWS_BUILD is not set (scripts/build-windows.sh sets it)";
    return;
  }
  if (!std::filesystem::exists("/usr/bin/wine")) {
    why_not_ = "Wine is not installed";
    return;
  }
  if (!printing_->listener.error().empty()) {
    why_not_ = "listener: " + printing_->listener.error();
    return;
  }
  // The server runs its backend as another user, who must reach its folder.
  ::chmod(folder_.path().c_str(), 0755);
  printing_->server = std::make_unique<reliability::PrivatePrintServer>(
      folder_.File("cupsd"), printing_->listener.port());
  if (!printing_->server->why_not().empty()) {
    why_not_ = "print server: " + printing_->server->why_not();
    return;
  }
  // From here on the destructor runs wineserver -k, since it takes a non-empty build_ as the sign
  // that Wine may have been started.
  build_ = build;
  if (const char* i686 = std::getenv("BANSLIP_WINDOWS_BUILD_I686"); i686 != nullptr) {
    build_i686_ = i686;
  }
  if (const char* display = std::getenv("DISPLAY"); display != nullptr) display_ = display;
  // One server for the host's whole life (until the destructor's -k), with
  // its services booted: a server a program started would keep that
  // program's output open, and end seconds after it.
  std::filesystem::create_directories(folder_.File("prefix"));
  // WithWine reads display_ and the print server's socket, so both are set before this first Wine
  // command.
  const ProgramRun server = RunProgram("/usr/bin/wineserver", {"-p"}, {});
  if (server.exit_status != 0) {
    why_not_ = "wineserver: " + server.output;
    return;
  }
  const ProgramRun boot = RunProgram("/usr/bin/wineboot", {"-i"}, {});
  if (boot.exit_status != 0) why_not_ = "wineboot: " + boot.output;
}

// Members are destroyed only after this body, so the prefix folder and the print server still
// exist while Wine shuts down.
WineHost::~WineHost() {
  if (!build_.empty()) RunProgram("/usr/bin/wineserver", {"-k"}, {});
}

std::string WineHost::WhyNot(Edition edition) const {
  if (!why_not_.empty() || edition == Edition::k64) return why_not_;
  if (build_i686_.empty()) {
    return "BANSLIP_WINDOWS_BUILD_I686 is not set (scripts/build-windows.sh sets it)";
  }
  // Without wine32 a 32-bit program cannot start at all.
  if (!std::filesystem::exists("/usr/lib/wine/wine")) {
    return "32-bit Wine (wine32) is not installed";
  }
  return "";
}

// Does not check that the edition was built: without a 32-bit folder the result is just
// "/name.exe", so ask WhyNot first.
std::string WineHost::Program(const std::string& name, Edition edition) const {
  return (edition == Edition::k32 ? build_i686_ : build_) + "/" + name + ".exe";
}

ProgramRun WineHost::Run(const std::string& name, const std::vector<std::string>& arguments,
                         std::map<std::string, std::string> environment,
                         std::chrono::milliseconds limit, Edition edition) {
  std::vector<std::string> command{Program(name, edition)};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProgram("/usr/bin/wine", command, std::move(environment), limit);
}

// The exit status tells the endings apart: 0 to 255 from the program itself or 128 plus a signal,
// -1 when it could not be started, -2 when it ran past the limit.
ProgramRun WineHost::RunProgram(const std::string& program,
                                const std::vector<std::string>& arguments,
                                std::map<std::string, std::string> environment,
                                std::chrono::milliseconds limit) {
  // The output goes to a file, not a pipe: the Wine processes a program
  // starts (the server, the desktop) keep its output open after it ends.
  const std::string output = folder_.File("output-" + std::to_string(++runs_) + ".txt");
  const testing::ExecVectors exec(program, arguments, WithWine(std::move(environment)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order added, so stdout is already the output file here and stderr
  // joins it, sharing one file offset.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // A group of its own, so that a run past its limit is killed with the
  // program the 32-bit loader started apart from it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Zero makes the child's own pid its group id, which is what lets kill(-pid) below reach the
  // whole group.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, program.c_str(), &actions, &attributes, exec.argv(), exec.envp());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return ProgramRun{-1, "cannot start " + program};
  const auto deadline = reliability::Clock::now() + limit;
  int raw = 0;
  pid_t ended = 0;
  // waitpid comes before the clock, so a program that ended during the last sleep is still
  // reported with its real status.
  while ((ended = ::waitpid(pid, &raw, WNOHANG)) == 0 && reliability::Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ProgramRun run;
  if (ended == pid) {
    // A program ended by SIGSEGV (11) gives 139, as a shell would report it.
    run.exit_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  } else {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &raw, 0);
    run.exit_status = -2;
  }
  // Read on both paths, so a killed run still shows what it wrote. Removing the file does not
  // disturb Wine processes that still hold it open.
  run.output = reliability::ReadFile(output);
  std::filesystem::remove(output);
  return run;
}

reliability::Launch WineHost::Launched(const std::string& name,
                                       const std::vector<std::string>& arguments,
                                       std::map<std::string, std::string> environment,
                                       Edition edition) const {
  reliability::Launch launch;
  launch.program = "/usr/bin/wine";
  launch.arguments = {Program(name, edition)};
  launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
  launch.environment = WithWine(std::move(environment));
  launch.own_process_group = true;
  return launch;
}

// Values set by subscript replace the caller's, since the run must stay in this prefix and on this
// print server; those set by emplace yield to the caller's.
std::map<std::string, std::string> WineHost::WithWine(
    std::map<std::string, std::string> environment) const {
  environment["WINEPREFIX"] = folder_.File("prefix");
  environment["WINEDEBUG"] = "-all";
  if (printing_->server != nullptr) environment["CUPS_SERVER"] = printing_->server->socket();
  environment.emplace("BANSLIP_UI", "console");
  // The prefix's desktop is made once, on the display the first program
  // finds: every program gets the test's display, so that a window can show.
  if (!display_.empty()) environment.emplace("DISPLAY", display_);
  return environment;
}

std::vector<std::string> WineHost::Jobs(size_t count, std::chrono::milliseconds limit) {
  return printing_->listener.WaitFor(count, limit);
}

void WineHost::PausePrinting() {
  if (printing_->server != nullptr) printing_->server->Pause();
}

void WineHost::ResumePrinting() {
  if (printing_->server != nullptr) printing_->server->Resume();
}

// One pointer serves every suite derived from WineTest; googletest runs suites one after another,
// so each creates its host and deletes it before the next.
WineHost* WineTest::host_ = nullptr;

void WineTest::SetUpTestSuite() { host_ = new WineHost(); }

void WineTest::TearDownTestSuite() {
  delete host_;
  host_ = nullptr;
}

void WineTest::SetUp() {
  if (!host_->why_not().empty()) GTEST_SKIP() << host_->why_not();
}

void WineEditionTest::SetUp() {
  WineTest::SetUp();
  // GTEST_SKIP returns only from the base SetUp. Without this check a host-wide reason, which
  // WhyNot repeats for either edition, would reach the FAIL below under CI.
  if (IsSkipped()) return;
  const std::string why = host_->WhyNot(edition());
  if (why.empty()) return;
  const char* ci = std::getenv("CI");
  if (ci != nullptr && std::string_view(ci) == "true") FAIL() << why;
  GTEST_SKIP() << why;
}

// googletest accepts only letters, digits and underscores in these names, so the text of Bits,
// which has a space, would not do.
std::string EditionTestName(const ::testing::TestParamInfo<Edition>& info) {
  return info.param == Edition::k32 ? "i686" : "x86_64";
}

}  // namespace banslip::testing
