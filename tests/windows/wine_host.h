// A Windows host under Wine for the tests that run the Windows edition's
// programs (cross-built by scripts/build-windows.sh): one Wine prefix, one
// private print server whose raw queue Wine lists as a Windows printer, and
// a stand-in printer keeping the bytes of every job that queue sends on.
// Making a prefix takes Wine some seconds and Wine learns the server's
// queues when it first starts in the prefix, so a test suite shares one host
// across its cases (WineTest below).
//
// BANSLIP_WINDOWS_BUILD names the folder of the 64-bit edition's .exe files,
// BANSLIP_WINDOWS_BUILD_I686 the 32-bit edition's; without the first, or
// without Wine, the host says why it cannot run (why_not) and WineTest skips.
// Both editions run in the one 64-bit prefix, as on a 64-bit Windows; with
// both Wine architectures installed, `wine` is the 32-bit loader, which
// starts a 64-bit program as a process of its own in the launched one's
// process group (see Launched).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/reliability/reliability.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace banslip::testing {

// "/tmp/x/Base.db" as a Windows program names it: "Z:\tmp\x\Base.db".
std::string WindowsPath(const std::string& path);

// `text` (UTF-8) in Windows-1252, as a Windows editor saves "ANSI"; only the
// characters Latin-1 has.
std::string Ansi(const std::string& text);

// Waits, within 20 s, for `path` to be gone from the disk: with the prefix's
// server running on, wine returns a moment before an uninstaller's last
// deletions show. True when it went.
bool GoneSoon(const std::string& path);

// The Windows build's two editions.
enum class Edition { k64, k32 };

// "64 bits", "32 bits": as banslip_check.exe names its edition.
std::string Bits(Edition edition);
inline void PrintTo(Edition edition, std::ostream* out) { *out << Bits(edition); }

class WineHost {
 public:
  // The Windows printer (a raw queue of the private server) Jobs() watches.
  static constexpr const char* kQueue = "BANSLIP_FALHAS";

  WineHost();  // makes the prefix and starts the print server
  ~WineHost();  // stops Wine in the prefix, then the server
  WineHost(const WineHost&) = delete;
  WineHost& operator=(const WineHost&) = delete;

  // Why the host cannot run Windows programs; empty when it can.
  const std::string& why_not() const { return why_not_; }
  // The host's own folder (the prefix is folder().File("prefix")).
  const TempFolder& folder() const { return folder_; }
  // Why the host cannot run the programs of `edition`; empty when it can.
  std::string WhyNot(Edition edition) const;
  // The Linux path of the Windows build's program `name` ("banslip347").
  std::string Program(const std::string& name, Edition edition = Edition::k64) const;

  // The Windows program `name` run under Wine with `arguments` and the
  // installation `environment` (see WithWine), waited for at most `limit`:
  // a program still running then is killed and its status is -2. May be
  // called from several threads at once.
  ProgramRun Run(const std::string& name, const std::vector<std::string>& arguments,
                 std::map<std::string, std::string> environment,
                 std::chrono::milliseconds limit = std::chrono::seconds(120),
                 Edition edition = Edition::k64);

  // Any program (wine itself, wineboot, an installer) run the same way.
  ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                        std::map<std::string, std::string> environment,
                        std::chrono::milliseconds limit = std::chrono::seconds(120));

  // The run of the Windows program `name`, to be started as a child the test
  // may signal or wait for (reliability::Child). Its output comes through a
  // pipe, which a Wine process it starts and that outlives it (the desktop
  // of a first window) would hold open: for a program that opens windows,
  // call Run on a thread of its own instead. It leads a process group of its
  // own, as a job a console's shell starts: Child::Interrupt is the Ctrl+C
  // of that console, which reaches the program whichever Wine loader runs it
  // (a signal to the launched process alone stops at the 32-bit loader's
  // start.exe, which does not pass it on to a 64-bit program).
  reliability::Launch Launched(const std::string& name, const std::vector<std::string>& arguments,
                               std::map<std::string, std::string> environment,
                               Edition edition = Edition::k64) const;

  // `environment` and what Wine needs: the prefix, Wine's quiet, the print
  // server, the test's X display (DISPLAY) when it has one; BANSLIP_UI is
  // console unless `environment` says otherwise.
  std::map<std::string, std::string> WithWine(std::map<std::string, std::string> environment) const;

  // The jobs the printer has received whole: `count` of them, or fewer once
  // `limit` has passed.
  std::vector<std::string> Jobs(size_t count,
                                std::chrono::milliseconds limit = std::chrono::seconds(20));

  // Stops the print server in its tracks (SIGSTOP): it keeps its
  // connections and answers nothing until ResumePrinting. The server is the
  // host's, shared by the suite's cases: a case that pauses it resumes it.
  void PausePrinting();
  void ResumePrinting();

 private:
  struct Printing;  // the print server and the stand-in printer
  TempFolder folder_;
  std::unique_ptr<Printing> printing_;
  std::string build_;
  std::string build_i686_;  // empty without BANSLIP_WINDOWS_BUILD_I686
  std::string display_;  // the test's X display, or empty
  std::string why_not_;
  std::atomic<int> runs_{0};  // names each run's output file
};

// A test suite sharing one WineHost (host_) across its cases; each case is
// skipped, saying why, when the host cannot run.
class WineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  static WineHost* host_;
};

// The same, for cases run once for each edition (INSTANTIATE_TEST_SUITE_P
// with kEditions); a case whose edition was not built is skipped, but under
// CI=true, where scripts/build-windows.sh builds both, it fails.
class WineEditionTest : public WineTest, public ::testing::WithParamInterface<Edition> {
 protected:
  void SetUp() override;
  Edition edition() const { return GetParam(); }
};
inline constexpr Edition kEditions[] = {Edition::k64, Edition::k32};
std::string EditionTestName(const ::testing::TestParamInfo<Edition>& info);

}  // namespace banslip::testing
