/*
 * Drives MPrinter against a fake spooler and checks the exact bytes it sends, how they are split
 * into writes, and its public line and page counters. Opening a printer creates a job in the fake;
 * later calls append to that job's bytes and write counts, which the tests read back. Tests set
 * the counters and the line limit directly to reach a page state without printing up to it. Later
 * cases make writes or the commit fail and ask Flush what it remembers. The accent folding is
 * checked by itself, without opening a printer.
 */
#include "printer/m_printer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/fakes/fake_spooler.h"
#include "values/failure.h"
#include "values/text.h"

namespace banslip {
namespace {

constexpr char kPrinter[] = "EPSON LX-300";

// Printable form of a byte stream, so that a mismatch shows which byte differs.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Reading each byte as unsigned keeps values from 0x80 up, such as E7, positive, so the shift
  // gives a digit index from 0 to 15.
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// A channel on a fake spooler that knows one printer.
struct Rig {
  // Opens the printer and forgets what the open wrote, so that a test sees only
  // its own bytes.
  void Open() {
    // A successful open leaves 0 lines and page 1, and only the recorded bytes and write counts
    // are cleared here. The counters a test reads afterwards therefore start from 0 and 1.
    EXPECT_EQ(printer.OpenPrinter(kPrinter), 1);
    job().bytes.clear();
    job().write_counts.clear();
  }
  // The `at` throws when no job was opened, so a test that calls this without an open fails
  // instead of reading past the end.
  FakeSpooler::Job& job() { return spooler.jobs.at(0); }

  // Declared before the printer because members are built in order: the printer is constructed
  // from this spooler, which must exist first and is destroyed last.
  FakeSpooler spooler;
  MPrinter printer{spooler};
};

class MPrinterTest : public ::testing::Test, protected Rig {};

TEST_F(MPrinterTest, OpenStartsOneJobTavloAndSendsCarriageReturn) {
  // Counters start at values an open would not leave, so the 0 and 1 checked below prove that the
  // open resets them.
  printer.vContadorLinhas = 7;
  printer.vContadorPaginas = 9;
  ASSERT_EQ(printer.OpenPrinter(kPrinter), 1);

  ASSERT_EQ(spooler.jobs.size(), 1u);
  EXPECT_EQ(job().document_name, "Tavlo");
  EXPECT_EQ(Hex(job().bytes), "0D");
  EXPECT_EQ(job().write_counts, std::vector<int32_t>{1});
  EXPECT_EQ(printer.vContadorLinhas, 0);
  EXPECT_EQ(printer.vContadorPaginas, 1);
  EXPECT_EQ(spooler.calls, (std::vector<std::string>{"Open", "Write"}));
}

TEST_F(MPrinterTest, OpenOfUnknownPrinterAnswersZeroAndChangesNothing) {
  printer.vContadorLinhas = 7;
  printer.vContadorPaginas = 9;
  printer.vMaximoLinhas = 3;

  EXPECT_EQ(printer.OpenPrinter("NO SUCH PRINTER"), 0);

  EXPECT_TRUE(spooler.jobs.empty());
  EXPECT_EQ(spooler.calls, std::vector<std::string>{"Open"});
  EXPECT_EQ(printer.vContadorLinhas, 7);
  EXPECT_EQ(printer.vContadorPaginas, 9);
  EXPECT_EQ(printer.vMaximoLinhas, 3);
  // Why is kept for the caller, who tells the operator; a later open that
  // succeeds forgets it.
  ASSERT_TRUE(printer.OpenFailure().has_value());
  EXPECT_NE(printer.OpenFailure()->description.find("NO SUCH PRINTER"), std::string::npos);
  // After a failed open, Flush answers the same failure as OpenFailure, so a caller that only asks
  // Flush still learns that nothing can be printed.
  EXPECT_EQ(printer.Flush()->description, printer.OpenFailure()->description);
  ASSERT_EQ(printer.OpenPrinter(kPrinter), 1);
  EXPECT_FALSE(printer.OpenFailure().has_value());
}

struct MemberCase {
  const char* name;
  std::function<void(MPrinter&)> call;
  std::string bytes;            // in hexadecimal
  // Kept apart from the bytes because it tells an empty write from no write: empty text gives {0},
  // while a font type that is not handled gives {}.
  std::vector<int32_t> counts;  // one per write
  int32_t lines_after;          // from 0 lines, page 1
  int32_t pages_after;
};

TEST(MPrinterCases, EachMemberWritesItsBytesCountsAndCounters) {
  // Parameters travel as one raw byte: PageLength 32 ends in 20 and LineSpacing 48 in 30.
  // PrintLine's second argument adds CR LF and its third keeps the text unfolded, so "Ação nº 5"
  // is 9 characters plus 2, one write of 11 bytes either way. NewPage leaves the line counter at
  // 1, not 0.
  const std::vector<MemberCase> cases = {
      {"PageLength 32", [](MPrinter& p) { p.PageLength(32); }, "1B 43 20", {3}, 0, 1},
      {"PageLength 0", [](MPrinter& p) { p.PageLength(0); }, "1B 43 00", {3}, 0, 1},
      {"LineSpacing 48", [](MPrinter& p) { p.LineSpacing(48); }, "1B 30", {2}, 0, 1},
      {"FontSize 255", [](MPrinter& p) { p.FontSize(255); }, "1B FF", {2}, 0, 1},
      {"PrinterQuality 1", [](MPrinter& p) { p.PrinterQuality(1); }, "1B 78 01", {3}, 0, 1},
      {"FontType 15", [](MPrinter& p) { p.FontType(15); }, "0F", {1}, 0, 1},
      {"FontType 14", [](MPrinter& p) { p.FontType(14); }, "0E", {1}, 0, 1},
      {"FontType 20", [](MPrinter& p) { p.FontType(20); }, "14", {1}, 0, 1},
      {"FontType 18", [](MPrinter& p) { p.FontType(18); }, "12", {1}, 0, 1},
      // Any other font type sends nothing.
      {"FontType 16", [](MPrinter& p) { p.FontType(16); }, "", {}, 0, 1},
      {"NewPage", [](MPrinter& p) { p.NewPage(); }, "0C", {1}, 1, 2},
      {"empty line", [](MPrinter& p) { p.PrintLine("", true, false); }, "0D 0A", {2}, 1, 1},
      {"empty text", [](MPrinter& p) { p.PrintLine("", false, false); }, "", {0}, 1, 1},
      {"folded line",
       [](MPrinter& p) { p.PrintLine("Ação nº 5", true, false); },
       Hex("ACAO No 5\r\n"),
       {11},
       1,
       1},
      {"original line",
       [](MPrinter& p) { p.PrintLine("Ação nº 5", true, true); },
       "41 E7 E3 6F 20 6E BA 20 35 0D 0A",  // Windows-1252, one byte per character
       {11},
       1,
       1},
      {"acute accent",
       [](MPrinter& p) { p.PrintLine("d´água", false, false); },
       Hex("D'AGUA"),
       {6},
       1,
       1},
      {"outside Windows-1252",
       [](MPrinter& p) { p.PrintLine("a€b→c", false, true); },
       "61 80 62 3F 63",
       {5},
       1,
       1},
      {"UltimaLinha on page 1", [](MPrinter& p) { p.UltimaLinha(); }, "", {}, 0, 1},
  };
  for (const MemberCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig per case, since the counters and the job would otherwise carry over and the
    // expected values all assume 0 lines on page 1.
    Rig rig;
    rig.Open();
    MPrinter& printer = rig.printer;

    c.call(printer);

    EXPECT_EQ(Hex(rig.job().bytes), c.bytes);
    EXPECT_EQ(rig.job().write_counts, c.counts);
    EXPECT_EQ(printer.vContadorLinhas, c.lines_after);
    EXPECT_EQ(printer.vContadorPaginas, c.pages_after);
  }
}

TEST_F(MPrinterTest, ControlValueOutsideAByteIsAFailureAndSendsNothing) {
  Open();
  const std::vector<std::function<void()>> calls = {
      [&] { printer.PageLength(-1); },       [&] { printer.PageLength(256); },
      [&] { printer.LineSpacing(256); },     [&] { printer.FontSize(-1); },
      [&] { printer.PrinterQuality(1000); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    // Caught by hand rather than with EXPECT_THROW because the failure's number is checked too.
    try {
      calls[i]();
      ADD_FAILURE() << "no failure thrown";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number, err::kInvalidArgument);
    }
  }
  EXPECT_EQ(job().bytes, "");
}

TEST_F(MPrinterTest, OneSlipRun) {
  // Opened directly, not through the rig's Open, so the carriage return of the open stays in the
  // job and counts as the first write.
  ASSERT_EQ(printer.OpenPrinter(kPrinter), 1);
  printer.LineSpacing(48);
  printer.PageLength(32);
  printer.FontType(18);
  // In order: the open's CR, 1B 30 for the spacing, 1B 43 20 for the page length and 12 for the
  // font type.
  std::string expected = "\r\x1B\x30\x1B\x43\x20\x12";
  for (int i = 1; i <= 25; ++i) {
    printer.PrintLine("linha " + std::to_string(i), true, false);
    expected += "LINHA " + std::to_string(i) + "\r\n";
  }
  printer.NewPage();
  expected += "\x0C";
  EXPECT_EQ(printer.vContadorPaginas, 2);
  printer.ClosePrinter();

  ASSERT_EQ(spooler.jobs.size(), 1u);
  EXPECT_EQ(Hex(job().bytes), Hex(expected));
  EXPECT_EQ(job().write_counts.size(), 1u + 3u + 25u + 1u);  // one write per operation
  EXPECT_TRUE(job().ended);
  EXPECT_TRUE(job().closed);
  EXPECT_EQ(printer.vContadorLinhas, 0);
  EXPECT_EQ(printer.vContadorPaginas, 0);
  // Closing must commit the job before it closes the handle, so the order of the last two calls
  // matters, not just their presence.
  const std::vector<std::string> tail(spooler.calls.end() - 2, spooler.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Commit", "Close"}));
}

TEST_F(MPrinterTest, CloseKeepsTheLimit) {
  Open();
  printer.vMaximoLinhas = 60;
  printer.ClosePrinter();
  EXPECT_EQ(printer.vMaximoLinhas, 60);
  EXPECT_EQ(printer.vContadorLinhas, 0);
  EXPECT_EQ(printer.vContadorPaginas, 0);
}

TEST_F(MPrinterTest, FooterAfterLineLimitMinusTwoThenMinusThree) {
  Open();
  printer.vMaximoLinhas = 10;
  std::string expected;
  for (int i = 1; i <= 15; ++i) {
    printer.PrintLine("x", true, false);
    expected += "X\r\n";
    if (i == 8) {
      expected += "Pagina 1\r\n\x0C";
      EXPECT_EQ(printer.vContadorLinhas, 1);
      EXPECT_EQ(printer.vContadorPaginas, 2);
    }
    if (i == 15) expected += "Pagina 2\r\n\x0C";
  }
  EXPECT_EQ(job().bytes, expected);
  EXPECT_EQ(printer.vContadorPaginas, 3);
  // The footer line is written whole, as one write, then the form feed.
  const std::vector<int32_t> eighth(job().write_counts.begin() + 7,
                                    job().write_counts.begin() + 10);
  EXPECT_EQ(eighth, (std::vector<int32_t>{3, 10, 1}));
}

TEST(MPrinterCases, TinyLimitPutsAFooterAfterEveryLine) {
  // The limit minus two is -1 or 0 here, so the first line already reaches it. The footer's own
  // line must not call for another footer, or this would not end.
  for (int32_t limit : {1, 2}) {
    SCOPED_TRACE(limit);
    Rig rig;
    rig.Open();
    MPrinter& printer = rig.printer;
    printer.vMaximoLinhas = limit;
    printer.PrintLine("a", false, true);
    printer.PrintLine("b", false, true);
    // The literal is split before "b" because b is a hexadecimal digit and would otherwise be read
    // as part of the \x0C escape. The text was printed without a line end, so the footer follows
    // it on the same line.
    EXPECT_EQ(rig.job().bytes,
              "aPagina 1\r\n\x0C"
              "bPagina 2\r\n\x0C");
  }
}

TEST(MPrinterCases, UltimaLinhaWritesFooterOnlyWhenDue) {
  struct Case {
    int32_t limit, pages, lines;
    std::string bytes;
  };
  // A footer is due only with a limit set, past page 1 and with more than one line on the page. In
  // the last case the footer line raises the counter from 5 to 6, which is 8 - 2, so the overflow
  // rule prints a second footer and a form feed.
  const std::vector<Case> cases = {
      {60, 2, 5, "Pagina 2\r\n"},
      {60, 1, 5, ""},  // never on the first page
      {60, 2, 1, ""},
      {60, 2, 0, ""},
      {0, 2, 5, ""},                              // no limit
      {8, 3, 5, "Pagina 3\r\nPagina 3\r\n\x0C"},  // the footer line sets off the overflow rule
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Rig rig;
    rig.Open();
    MPrinter& printer = rig.printer;
    printer.vMaximoLinhas = c.limit;
    printer.vContadorPaginas = c.pages;
    printer.vContadorLinhas = c.lines;
    printer.UltimaLinha();
    EXPECT_EQ(rig.job().bytes, c.bytes);
  }
}

TEST_F(MPrinterTest, FailedWritesAreSilentAndCountersMoveOn) {
  Open();
  spooler.fail_writes = true;
  printer.PrintLine("texto", true, false);
  printer.NewPage();
  EXPECT_EQ(job().bytes, "");
  EXPECT_EQ(printer.vContadorLinhas, 1);
  EXPECT_EQ(printer.vContadorPaginas, 2);
}

TEST_F(MPrinterTest, NeverOpenedInstanceStillCounts) {
  printer.PrintLine("texto", true, false);
  printer.NewPage();
  EXPECT_TRUE(spooler.jobs.empty());
  EXPECT_EQ(printer.vContadorLinhas, 1);
  // The page counter starts at 0 without an open, so one new page brings it to 1, not 2.
  EXPECT_EQ(printer.vContadorPaginas, 1);
}

// Flush is the question the job driver asks before it marks a bill: the
// first failure of the job since the open, also once the printer is closed.
TEST(MPrinterFlushTest, AnswersTheFirstFailureOfTheJob) {
  class CommitFails : public FakeSpooler {
   public:
    std::optional<Failure> Commit(Job& job) override {
      // The fake's own commit runs first, so the job is recorded as usual and only the answer is a
      // failure.
      FakeSpooler::Commit(job);
      return Failure{err::kDeviceIoError, "commit"};
    }
  };
  const Failure refused{err::kDiskFull, "write"};
  // Lets the first write through so that OpenPrinter succeeds, then refuses and counts each later
  // one. The failure thus falls within an open job.
  class WriteFails : public FakeSpooler {
   public:
    explicit WriteFails(Failure failure) : failure_(std::move(failure)) {}
    std::optional<Failure> Write(Job& job, std::string_view bytes) override {
      if (job.bytes.empty()) return FakeSpooler::Write(job, bytes);  // the open's CR
      ++refusals;
      return failure_;
    }
    int refusals = 0;

   private:
    Failure failure_;
  };

  {
    SCOPED_TRACE("every write taken");
    FakeSpooler spooler;
    MPrinter printer{spooler};
    ASSERT_EQ(printer.OpenPrinter(kPrinter), 1);
    printer.PrintLine("linha", true, false);
    EXPECT_FALSE(printer.Flush().has_value());
    // One flush, recorded at 8 bytes: the open's CR and the 7 of "LINHA\r\n".
    EXPECT_EQ(spooler.jobs[0].flushes, std::vector<size_t>{1 + 7});
    printer.ClosePrinter();
    EXPECT_FALSE(printer.Flush().has_value()) << "the job was handed in whole";
  }
  {
    SCOPED_TRACE("a write refused");
    WriteFails spooler(refused);
    MPrinter printer{spooler};
    ASSERT_EQ(printer.OpenPrinter(kPrinter), 1);
    printer.PrintLine("linha", true, false);
    printer.NewPage();
    EXPECT_EQ(spooler.refusals, 1) << "a broken job takes no more writes";
    // Asked twice because asking must not clear the failure.
    for (int asked = 0; asked < 2; ++asked) {
      const std::optional<Failure> failure = printer.Flush();
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->description, "write");
    }
    EXPECT_TRUE(spooler.jobs[0].flushes.empty()) << "nothing to pass on once broken";
    printer.ClosePrinter();
    ASSERT_TRUE(printer.Flush().has_value());
    EXPECT_EQ(printer.Flush()->description, "write") << "the first cause stays";
    EXPECT_TRUE(spooler.jobs[0].ended) << "the spooler decides what a broken job hands in";
  }
  {
    SCOPED_TRACE("the commit failed");
    CommitFails spooler;
    MPrinter printer{spooler};
    ASSERT_EQ(printer.OpenPrinter(kPrinter), 1);
    // Nothing has failed before the close, so a clean answer here does not cover the commit; only
    // Flush after ClosePrinter reports it.
    EXPECT_FALSE(printer.Flush().has_value());
    printer.ClosePrinter();
    ASSERT_TRUE(printer.Flush().has_value());
    EXPECT_EQ(printer.Flush()->description, "commit");
  }
  {
    SCOPED_TRACE("never opened");
    // An empty set of known printers makes the open fail.
    FakeSpooler spooler(std::set<std::string>{});
    MPrinter printer{spooler};
    EXPECT_EQ(printer.OpenPrinter(kPrinter), 0);
    EXPECT_TRUE(printer.Flush().has_value());
  }
}

TEST(MPrinterFlushTest, NoticesOfTheOpenAreTheJobs) {
  FakeSpooler spooler;
  // Set before the open, since the printer has no notices until OpenPrinter collects them.
  spooler.notices = {Failure{err::kDeviceIoError, "left over"}};
  MPrinter printer{spooler};
  EXPECT_TRUE(printer.Notices().empty());
  ASSERT_EQ(printer.OpenPrinter(kPrinter), 1);
  ASSERT_EQ(printer.Notices().size(), 1u);
  EXPECT_EQ(printer.Notices()[0].description, "left over");
  EXPECT_FALSE(printer.Flush().has_value()) << "a notice does not break the job";
}

TEST_F(MPrinterTest, CounterAtTheTopIsAnOverflowFailure) {
  Open();
  // One more line would not fit in an int32_t, so the count must fail with a Failure rather than
  // wrap to a negative number.
  printer.vContadorLinhas = INT32_MAX;
  EXPECT_THROW(printer.PrintLine("x", true, false), Failure);
}

TEST(SemAcentosTest, FoldsTheTableAndKeepsLength) {
  FakeSpooler spooler;
  const MPrinter printer{spooler};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"áãâà ÁÃÂÀ", "AAAA AAAA"},
      {"éêè ÉÊÈ", "EEE EEE"},
      {"íìî ÍÌÎ", "III III"},
      {"óôõò ÓÔÕÒ", "OOOO OOOO"},
      {"úùû ÚÙÛ", "UUU UUU"},
      {"çÇ", "CC"},
      {"nº 1ª", "No 1a"},  // ordinals have no capital and come out lower case
      {"§ 2", "P 2"},
      {"d´água", "D'AGUA"},
      {"ü ñ ä ë ÿ", "Ü Ñ Ä Ë Ÿ"},  // not in the table: upper-cased, marks kept
      {"Rua 7, apto. 12-B", "RUA 7, APTO. 12-B"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    const std::string copy = in;
    const std::string folded = printer.SemAcentos(copy);
    EXPECT_EQ(folded, out);
    EXPECT_EQ(copy, in);
    // Compared in code points, not bytes: "ç" takes two bytes in UTF-8 and its folded "C" one, yet
    // each is one character, so columns laid out by character stay aligned.
    EXPECT_EQ(Utf8ToUtf32(folded).size(), Utf8ToUtf32(in).size());
  }
}

}  // namespace
}  // namespace banslip
