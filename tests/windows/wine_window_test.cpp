// The Windows program's own window under Wine on the test's X display: an
// error box (MessageBoxW) stands on the screen, shows the failure's text to
// a program reading the Windows desktop, holds the run until the operator
// answers it with the keyboard, and the run then ends as it does without a
// window. A screenshot of the display shows it drawn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <atomic>

#include "tests/banks/golden_bills.h"
#include "tests/reliability/reliability.h"
#include "tests/support/host_database.h"
#include "tests/support/screen.h"
#include "tests/support/temp_folder.h"
#include "tests/windows/wine_host.h"

namespace banslip {
namespace {

using testing::CommandOutput;
using testing::HostDatabase;
using testing::TempFolder;
using testing::WindowsPath;

class WineWindowTest : public testing::WineTest {
 protected:
  void SetUp() override {
    testing::WineTest::SetUp();
    if (IsSkipped()) return;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
    display_ = display;
    screen_.emplace(display_);
  }

  std::string display_;
  std::optional<testing::ScreenLock> screen_;
};

TEST_F(WineWindowTest, TheErrorBoxIsDrawnShowsTheFailureAndHoldsTheRunUntilAnswered) {
  TempFolder folder;
  HostDatabase host(folder.File("Base.db"), "golden");
  FillHost(host);
  reliability::WriteFile(folder.File("Cfg.ini"), testing::Ansi(GoldenSettings("NAO_EXISTE")));
  std::filesystem::create_directories(folder.File("app"));
  std::filesystem::copy_file(host_->Program("banslip347"), folder.File("app/banslip347.exe"));

  // The run waits on its box: it goes on a thread of its own, as the
  // operator at the screen goes on with the test's.
  testing::ProgramRun run;
  std::atomic<bool> ended{false};
  std::thread program([&] {
    run = host_->RunProgram(
        "/usr/bin/wine",
        {folder.File("app/banslip347.exe"), WindowsPath(folder.File("Base.db")) + ";" +
                                                WindowsPath(folder.File("Cfg.ini")) +
                                                ";B;D;A0001;"},
        {{"BANSLIP_UI", "window"}, {"BANSLIP_DB_PASSWORD", "golden"}},
        std::chrono::seconds(90));
    ended = true;
  });
  struct Joined {
    std::thread& thread;
    ~Joined() { thread.join(); }
  } joined{program};

  // Read from the Windows desktop, as the operator reads it.
  const testing::ProgramRun box = host_->RunProgram(
      "/usr/bin/wine", {host_->Program("box_probe"), "Imprime Bloqueto", "60"}, {});
  ASSERT_EQ(box.exit_status, 0) << "no box came";
  EXPECT_NE(box.output.find("a impressora não existe no Windows"), std::string::npos)
      << box.output;
  EXPECT_NE(box.output.find("NAO_EXISTE"), std::string::npos) << box.output;
  EXPECT_FALSE(ended) << "the box holds the run";

  // The screen holds the drawn box: many colours, not one blank field.
  const std::string shot = folder.File("screen.png");
  ASSERT_EQ(std::system(("import -display '" + display_ + "' -window root '" + shot + "'").c_str()),
            0);
  const int colours =
      std::atoi(CommandOutput("convert '" + shot + "' -format %k info:").c_str());
  EXPECT_GT(colours, 4) << "the screen is blank";

  // The operator answers with the keyboard.
  const std::string x_window = CommandOutput("DISPLAY='" + display_ +
                                             "' xdotool search --name '^Imprime Bloqueto$' | "
                                             "tail -n 1");
  ASSERT_FALSE(x_window.empty());
  EXPECT_EQ(std::system(("DISPLAY='" + display_ + "' xdotool windowfocus --sync " + x_window +
                         " key Return")
                            .c_str()),
            0);
  for (int i = 0; i < 300 && !ended; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(ended) << "the run did not end once the box was answered";
  EXPECT_EQ(run.exit_status, 2) << run.output;
  EXPECT_NE(reliability::ReadFile(folder.File("app/LOGs/Log_Err.txt")).find("NAO_EXISTE"),
            std::string::npos);
  EXPECT_TRUE(IsNull(host.BillField("A0001", "Banco")));
}

}  // namespace
}  // namespace banslip
