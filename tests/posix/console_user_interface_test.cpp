#include "posix/console_user_interface.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace banslip {
namespace {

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
      // A lone CR is not a line break; a text that already ends its line gets no second one.
      {"a\rb\n", "[Imprime Bloqueto]\na\rb\n\n"},
      {"", "[Imprime Bloqueto]\n\n\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream err;
    ConsoleUserInterface ui(err);
    ui.ShowError(c.text);
    EXPECT_EQ(err.str(), c.written) << c.text;
  }
}

TEST(ConsoleUserInterfaceTest, BoxesFollowOneAnotherInOrder) {
  std::ostringstream err;
  ConsoleUserInterface ui(err);
  ui.ShowError("primeiro");
  ui.ShowError("segundo");
  EXPECT_EQ(err.str(), "[Imprime Bloqueto]\nprimeiro\n\n[Imprime Bloqueto]\nsegundo\n\n");
}

TEST(ConsoleUserInterfaceTest, RunRunsTheActivationOnceAndLetsFailuresThrough) {
  std::ostringstream err;
  ConsoleUserInterface ui(err);
  int runs = 0;
  ui.Run([&] {
    ++runs;
    ui.ProcessPendingEvents();
  });
  EXPECT_EQ(runs, 1);
  EXPECT_THROW(ui.Run([] { throw std::runtime_error("falha"); }), std::runtime_error);
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace banslip
