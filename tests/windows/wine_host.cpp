#include "tests/windows/wine_host.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "tests/reliability/print_server.h"
#include "tests/support/printer_listener.h"
#include "tests/support/utf16.h"

namespace banslip::testing {

std::string WindowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

std::string Ansi(const std::string& text) {
  std::string bytes;
  for (const char32_t c : Utf8ToUtf32(text)) bytes += static_cast<char>(c);
  return bytes;
}

static_assert(std::string_view(WineHost::kQueue) == reliability::PrivatePrintServer::kQueue,
              "the printer Wine lists is the print server's queue");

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
  build_ = build;
  const ProgramRun boot = RunProgram("/usr/bin/wineboot", {"-i"}, {});
  if (boot.exit_status != 0) why_not_ = "wineboot: " + boot.output;
}

WineHost::~WineHost() {
  if (!build_.empty()) RunProgram("/usr/bin/wineserver", {"-k"}, {});
}

std::string WineHost::Program(const std::string& name) const {
  return build_ + "/" + name + ".exe";
}

ProgramRun WineHost::Run(const std::string& name, const std::vector<std::string>& arguments,
                         std::map<std::string, std::string> environment,
                         std::chrono::milliseconds limit) {
  std::vector<std::string> command{Program(name)};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProgram("/usr/bin/wine", command, std::move(environment), limit);
}

ProgramRun WineHost::RunProgram(const std::string& program,
                                const std::vector<std::string>& arguments,
                                std::map<std::string, std::string> environment,
                                std::chrono::milliseconds limit) {
  reliability::Launch launch;
  launch.program = program;
  launch.arguments = arguments;
  launch.environment = WithWine(std::move(environment));
  const reliability::Ended ended = reliability::RunToEnd(launch, limit);
  return ProgramRun{ended.status, ended.output};
}

reliability::Launch WineHost::Launched(const std::string& name,
                                       const std::vector<std::string>& arguments,
                                       std::map<std::string, std::string> environment) const {
  reliability::Launch launch;
  launch.program = "/usr/bin/wine";
  launch.arguments = {Program(name)};
  launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
  launch.environment = WithWine(std::move(environment));
  return launch;
}

std::map<std::string, std::string> WineHost::WithWine(
    std::map<std::string, std::string> environment) const {
  environment["WINEPREFIX"] = folder_.File("prefix");
  environment["WINEDEBUG"] = "-all";
  if (printing_->server != nullptr) environment["CUPS_SERVER"] = printing_->server->socket();
  environment.emplace("BANSLIP_UI", "console");
  return environment;
}

std::vector<std::string> WineHost::Jobs(size_t count, std::chrono::milliseconds limit) {
  return printing_->listener.WaitFor(count, limit);
}

WineHost* WineTest::host_ = nullptr;

void WineTest::SetUpTestSuite() { host_ = new WineHost(); }

void WineTest::TearDownTestSuite() {
  delete host_;
  host_ = nullptr;
}

void WineTest::SetUp() {
  if (!host_->why_not().empty()) GTEST_SKIP() << host_->why_not();
}

}  // namespace banslip::testing
