#include "posix/console_user_interface.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "tests/fakes/fake_interruption_watch.h"

namespace banslip {
namespace {

// A pipe whose write end a console writes to, read back whole.
class Terminal {
 public:
  Terminal() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  }
  ~Terminal() {
    CloseWriter();
    ::close(fds_[0]);
  }
  int fd() const { return fds_[1]; }

  // Everything written so far (the writer is closed first).
  std::string Read() {
    CloseWriter();
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
    return text;
  }

  // Fills the pipe until a write would wait.
  void Fill() {
    ::fcntl(fds_[1], F_SETFL, O_NONBLOCK);
    const std::string block(4096, 'x');
    while (::write(fds_[1], block.data(), block.size()) > 0) {
    }
    ::fcntl(fds_[1], F_SETFL, 0);
  }

 private:
  void CloseWriter() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  int fds_[2] = {-1, -1};
};

TEST(ConsoleUserInterfaceTest, WritesEachBoxWithTitleLinesAndClosingEmptyLine) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"Ocorreu o erro 5 - Argumento "
       "inválido!\r\n(RotinasBloquetosMatriciais.pImpressaoDuplicatas)",
       "[Imprime Bloqueto]\nOcorreu o erro 5 - Argumento inválido!\n"
       "(RotinasBloquetosMatriciais.pImpressaoDuplicatas)\n\n"},
      {"Cliente não encontrado para impressão do bloqueto.",
       "[Imprime Bloqueto]\nCliente não encontrado para impressão do bloqueto.\n\n"},
      // Only CR LF breaks a line; every other control character, a lone CR or
      // LF, an escape sequence, a C1 control, reaches the terminal as a space.
      {"a\rb\n", "[Imprime Bloqueto]\na b \n\n"},
      {"A duplicata X\x1b[2J\x1b]0;titulo\x07 não\tfoi\xc2\x9b"
       "encontrada",
       "[Imprime Bloqueto]\nA duplicata X [2J ]0;titulo  não foi encontrada\n\n"},
      {"fim de linha\r\n", "[Imprime Bloqueto]\nfim de linha\n\n"},
      {"", "[Imprime Bloqueto]\n\n\n"},
  };
  for (const Case& c : cases) {
    Terminal terminal;
    ConsoleUserInterface ui(terminal.fd());
    ui.ShowError(c.text);
    EXPECT_EQ(terminal.Read(), c.written) << c.text;
  }
}

TEST(ConsoleUserInterfaceTest, BoxesFollowOneAnotherInOrder) {
  Terminal terminal;
  ConsoleUserInterface ui(terminal.fd());
  ui.ShowError("primeiro");
  ui.ShowError("segundo");
  // A long box arrives whole too, in pieces a pipe takes.
  const std::string longo(20000, 'l');
  ui.ShowError(longo);
  EXPECT_EQ(terminal.Read(),
            "[Imprime Bloqueto]\nprimeiro\n\n[Imprime Bloqueto]\nsegundo\n\n"
            "[Imprime Bloqueto]\n" +
                longo + "\n\n");
}

// A terminal that takes nothing more (a pipe its reader no longer reads)
// holds a box as long as it likes; once a stop signal is seen, no longer than
// the grace after it.
TEST(ConsoleUserInterfaceTest, ABoxNobodyTakesGivesWayToAStopSignal) {
  Terminal terminal;
  terminal.Fill();
  FakeInterruptionWatch watch;
  watch.signal_number = SIGTERM;
  ConsoleUserInterface ui(terminal.fd(), &watch);
  const auto start = std::chrono::steady_clock::now();
  ui.ShowError("ninguém lê");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, kGraceAfterInterruption - std::chrono::milliseconds(50));
  EXPECT_LT(took, kGraceAfterInterruption + std::chrono::milliseconds(500));
}

TEST(ConsoleUserInterfaceTest, RunRunsTheActivationOnceAndLetsFailuresThrough) {
  Terminal terminal;
  ConsoleUserInterface ui(terminal.fd());
  int runs = 0;
  ui.Run([&] {
    ++runs;
    ui.ProcessPendingEvents();
  });
  EXPECT_EQ(runs, 1);
  EXPECT_THROW(ui.Run([] { throw std::runtime_error("falha"); }), std::runtime_error);
  EXPECT_EQ(terminal.Read(), "");
}

}  // namespace
}  // namespace banslip
