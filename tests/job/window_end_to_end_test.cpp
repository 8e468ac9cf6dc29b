// The program for bank 347, run as the host runs it, on the X display that
// $DISPLAY names (Xvfb in CI): its window is up while the job runs, a bill
// that is missing brings up an error box that holds the job until the
// operator presses OK (xdotool here), and the program ends by itself after the
// last one. Skipped without a display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/host_database.h"
#include "tests/support/run_program.h"
#include "tests/support/screen.h"
#include "tests/support/temp_folder.h"

// After gtest: Xlib's macros (None, Bool, ...) break its headers.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace banslip {
namespace {

using testing::CommandOutput;
using testing::HostDatabase;
using testing::TempFolder;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// What the operator met on the screen, box after box.
struct BoxMet {
  std::string title;
  bool window_up_behind = false;  // the 312 x 54 window was on the screen too
};

// Plays the operator: waits for each new box, looks at it and presses Enter.
// Stops after `expected` boxes, or when none comes within `patience`.
std::vector<BoxMet> PressOkOnEachBox(size_t expected, std::chrono::seconds patience) {
  std::vector<BoxMet> met;
  std::set<std::string> seen;
  auto deadline = std::chrono::steady_clock::now() + patience;
  while (met.size() < expected && std::chrono::steady_clock::now() < deadline) {
    std::string box;
    for (const std::string& id : Lines(CommandOutput(
             "xdotool search --onlyvisible --name '^Imprime Bloqueto$' 2>/dev/null"))) {
      if (seen.count(id) == 0) box = id;
    }
    if (box.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    seen.insert(box);
    BoxMet one;
    one.title = CommandOutput("xdotool getwindowname " + box);
    for (const std::string& id : Lines(CommandOutput(
             "xdotool search --onlyvisible --class '^ImprimeBloqueto$' 2>/dev/null"))) {
      one.window_up_behind =
          one.window_up_behind ||
          CommandOutput("xdotool getwindowgeometry " + id).find("Geometry: 312x54") !=
              std::string::npos;
    }
    met.push_back(one);
    CommandOutput("xdotool windowfocus --sync " + box + " key Return");
    deadline = std::chrono::steady_clock::now() + patience;
  }
  return met;
}

class WindowEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
    display_ = display;
    screen_.emplace(display_);
    // Held open for the test: an X server started without -noreset refuses
    // connections for a moment whenever its last client leaves.
    for (int attempt = 0; attempt < 30 && connection_ == nullptr; ++attempt) {
      if (attempt > 0) usleep(100 * 1000);
      connection_ = XOpenDisplay(nullptr);
    }
    ASSERT_NE(connection_, nullptr) << "cannot open display " << display_;
  }
  void TearDown() override {
    if (connection_ != nullptr) XCloseDisplay(connection_);
    screen_.reset();
  }

  std::string display_;
  Display* connection_ = nullptr;
  std::optional<testing::ScreenLock> screen_;
};

TEST_F(WindowEndToEndTest, MissingBillsShowBoxesThatHoldTheJobUntilOkAndTheProgramEnds) {
  TempFolder folder;
  HostDatabase host(folder.File("Base.db"), "janela");
  host.AddCustomer({.codigo = 15, .nome = "Comércio São João Ltda", .cidade = "São Paulo"});
  host.AddBill({.id = "A0001",
                .cliente = int64_t{15},
                .vencimento = Date{2004, 5, 10},
                .dia = Date{2004, 4, 20},
                .duplicata = "471",
                .valor_total = Moeda::FromUnits(100)});
  host.AddRate(Moeda::FromTenThousandths(3300));
  std::ofstream(folder.File("Cfg.ini")) << "[Imprime Bloqueto]\r\nNome=Matricial\r\n";
  std::filesystem::create_directories(folder.File("spool/MATRICIAL"));

  std::vector<BoxMet> boxes;
  std::thread operator_at_screen(
      [&boxes] { boxes = PressOkOnEachBox(2, std::chrono::seconds(30)); });
  const testing::ProgramRun run = testing::RunProgram(
      testing::BuiltProgram("banslip347"),
      {folder.File("Base.db") + ";" + folder.File("Cfg.ini") + ";B;D;X0001;A0001;X0002;"},
      {{"DISPLAY", display_},
       {"BANSLIP_UI", "window"},
       {"BANSLIP_DB_PASSWORD", "janela"},
       {"BANSLIP_SPOOL_DIR", folder.File("spool")}});
  operator_at_screen.join();

  EXPECT_EQ(run.exit_status, 1) << "a run that showed messages\n" << run.output;
  ASSERT_EQ(boxes.size(), 2u) << "one box per missing bill\n" << run.output;
  for (const BoxMet& box : boxes) {
    EXPECT_EQ(box.title, "Imprime Bloqueto");
    EXPECT_TRUE(box.window_up_behind);
  }
  // The boxes were the window's, not text on standard error.
  EXPECT_EQ(run.output.find("não foi encontrada"), std::string::npos) << run.output;
  // The job went on between the boxes and after them.
  EXPECT_EQ(host.BillField("A0001", "Banco"), Value("347"));
  EXPECT_TRUE(std::filesystem::exists(folder.File("spool/MATRICIAL/Tavlo-000001.prn")));
  // And the program took its window with it.
  EXPECT_EQ(CommandOutput("xdotool search --onlyvisible --class '^ImprimeBloqueto$' 2>/dev/null"),
            "");
}

}  // namespace
}  // namespace banslip
