#include "posix/shell_quote.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_program.h"

namespace banslip {
namespace {

// Every word comes back from a real shell byte for byte, as one argument.
TEST(ShellQuoteTest, TheShellReadsBackExactlyTheText) {
  const std::string words[] = {
      "",
      "plain",
      "two words",
      "it's",
      "''",
      "'\\''",
      "$HOME `id` $(id) ${x:-y}",
      "a\\b\\",
      "line\nbreak\ttab",
      "-n",
      "*?[a]~",
      "; rm -rf / #",
      "Impressão Nº 1 \xC7\xE3",  // UTF-8 and stray Windows-1252 bytes
  };
  for (const std::string& word : words) {
    SCOPED_TRACE(word);
    // printf's own format is fixed: the word is its one argument.
    const testing::ProgramRun run =
        testing::RunProgram("/bin/sh", {"-c", "printf '[%s]' " + QuotedForShell(word)}, {});
    EXPECT_EQ(run.exit_status, 0) << run.output;
    EXPECT_EQ(run.output, "[" + word + "]");
  }
}

TEST(ShellQuoteTest, ANulByteCannotBePassedAndIsDropped) {
  EXPECT_EQ(QuotedForShell(std::string("a\0b", 3)), "'ab'");
}

}  // namespace
}  // namespace banslip
