#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/lib/preview_render.h"
#include "tools/lib/preview_stream.h"

namespace banslip::preview {
namespace {

// What the printer channel sends at the start of every slip: ESC 0, ESC C 32, DC2.
const std::string kSetUp = "\x1b\x30\x1b\x43\x20\x12";

// One slip as the system sends it: the set-up, each line ended by CR LF, a form feed.
std::string SlipBytes(const std::vector<std::string>& lines) {
  std::string bytes = kSetUp;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes + "\f";
}

// `count` lines of one space, as the renderer sends lines without data, with
// `text` on line `line` (from 1).
std::vector<std::string> Lines(int count, int line = 0, const std::string& text = "") {
  std::vector<std::string> lines(count, " ");
  if (line > 0) lines[line - 1] = text;
  return lines;
}

// A whole job: the carriage return sent when the printer is opened, then the slips.
std::string JobBytes(const std::vector<std::vector<std::string>>& slips) {
  std::string bytes = "\r";
  for (const auto& slip : slips) bytes += SlipBytes(slip);
  return bytes;
}

TEST(PreviewStreamTest, OneSlipAsTheSystemSendsIt) {
  const std::string bytes = JobBytes({Lines(25, 3, "    ABC")});
  const std::vector<Slip> slips = ReadPrinterStream(bytes);

  ASSERT_EQ(slips.size(), 1u);
  const Slip& slip = slips[0];
  EXPECT_EQ(slip.first_offset, 0u);
  EXPECT_EQ(slip.end_offset, bytes.size());
  ASSERT_EQ(slip.lines.size(), 25u);
  EXPECT_EQ(slip.lines[2].text, "    ABC");
  EXPECT_EQ(slip.lines[0].text, " ");
  EXPECT_EQ(slip.form_length, 32);
  EXPECT_TRUE(slip.eighth_inch_lines);
  EXPECT_TRUE(slip.ended_by_form_feed);
  EXPECT_EQ(slip.next_form_line, 32);
  EXPECT_TRUE(AllUnderstood(slips));

  const std::string shown = RenderSlip(slip, 1, 1);
  EXPECT_NE(shown.find("Slip 1 of 1 (file bytes 0x000000-0x000058): lines 1-25 of a 32-line "
                       "form, lines 1/8 inch apart\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("Form feed: lines 26-32 stay blank"), std::string::npos);
  EXPECT_EQ(shown.find('!'), std::string::npos) << "a slip as sent has nothing to flag";
}

TEST(PreviewStreamTest, TwoSlipsSplitAtTheFormFeedAndKeepThePrinterSettings) {
  const std::string first = std::string("\r").append(SlipBytes(Lines(25, 1, "FIRST")));
  // The second slip leaves out its set-up: the printer still has the first one's.
  const std::string bytes = first + "SECOND\r\n" + "\f";
  const std::vector<Slip> slips = ReadPrinterStream(bytes);

  ASSERT_EQ(slips.size(), 2u);
  EXPECT_EQ(slips[0].lines[0].text, "FIRST");
  EXPECT_EQ(slips[0].end_offset, first.size());
  EXPECT_EQ(slips[1].first_offset, first.size());
  ASSERT_EQ(slips[1].lines.size(), 1u);
  EXPECT_EQ(slips[1].lines[0].text, "SECOND");
  EXPECT_EQ(slips[1].form_length, 32);
  EXPECT_TRUE(slips[1].eighth_inch_lines);
  EXPECT_TRUE(slips[1].ended_by_form_feed);
  EXPECT_NE(RenderSlip(slips[1], 2, 2).find("Slip 2 of 2"), std::string::npos);
}

TEST(PreviewStreamTest, UnknownBytesAreReportedWithOffsetAndSkipped) {
  struct Case {
    std::string line;       // the first line of a slip, after the job's CR and set-up
    size_t offset_in_line;  // where the unknown bytes start
    std::string bytes;      // the bytes reported
    std::string text;       // the line as shown
    std::string meaning;    // part of the plain words
  };
  const std::vector<Case> cases = {
      {"A\x07"
       "B",
       1, "\x07", "AB", "control byte BEL"},
      {"A\x0f"
       "B",
       1, "\x0f", "AB", "control byte SI"},
      {"A\x7f"
       "B",
       1, "\x7f", "AB", "control byte DEL"},
      {"A\x1b@B", 1, "\x1b@", "AB", "printer command ESC 0x40 ('@')"},
      {"A\x81"
       "B",
       1, "\x81", "AB", "no character in Windows-1252"},
      {std::string("A\x1b\x43\x00\x04"
                   "B",
                   6),
       1, std::string("\x1b\x43\x00\x04", 4), "AB", "page length in inches"},
      {"A\x1b\x43\xc8"
       "B",
       1, "\x1b\x43\xc8", "AB", "page length of 200 lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meaning);
    const std::string bytes = std::string("\r").append(SlipBytes(Lines(25, 1, c.line)));
    const std::vector<Slip> slips = ReadPrinterStream(bytes);
    ASSERT_EQ(slips.size(), 1u);
    EXPECT_FALSE(AllUnderstood(slips));
    ASSERT_EQ(slips[0].unknown.size(), 1u);
    const UnknownBytes& unknown = slips[0].unknown[0];
    EXPECT_EQ(unknown.offset, 1 + kSetUp.size() + c.offset_in_line);
    EXPECT_EQ(unknown.bytes, c.bytes);
    EXPECT_NE(unknown.meaning.find(c.meaning), std::string::npos) << unknown.meaning;
    EXPECT_EQ(slips[0].lines[0].text, c.text);
    EXPECT_EQ(slips[0].form_length, 32) << "a bad command must not change the form";
  }

  // As shown to the operator: offset and bytes in hexadecimal.
  const std::vector<Slip> slips =
      ReadPrinterStream(std::string("\r").append(SlipBytes(Lines(25, 1, "A\x07"))));
  EXPECT_NE(
      RenderSlip(slips[0], 1, 1).find("! Unknown bytes at offset 0x000008: 07, control byte BEL"),
      std::string::npos);
}

TEST(PreviewStreamTest, CommandsCutOffByTheEndOfTheFile) {
  for (const std::string tail : {"\x1b", "\x1b\x43"}) {
    const std::vector<Slip> slips = ReadPrinterStream("AB" + tail);
    ASSERT_EQ(slips.size(), 1u);
    ASSERT_EQ(slips[0].unknown.size(), 1u);
    EXPECT_EQ(slips[0].unknown[0].offset, 2u);
    EXPECT_EQ(slips[0].unknown[0].bytes, tail);
    EXPECT_FALSE(slips[0].ended_by_form_feed);
  }
}

TEST(PreviewStreamTest, TextPastColumn80IsKeptAndShownAsOverflow) {
  const std::string line = std::string(80, 'x') + "12345";
  const std::vector<Slip> slips = ReadPrinterStream(JobBytes({Lines(25, 2, line)}));
  ASSERT_EQ(slips.size(), 1u);
  EXPECT_EQ(slips[0].lines[1].text, line);

  const std::string shown = RenderSlip(slips[0], 1, 1);
  EXPECT_NE(shown.find("  2|" + std::string(80, 'x') + "| past column 80: \"12345\"\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("! Line 2: 5 characters past column 80"), std::string::npos);
  // A full line of exactly 80 columns is not overflow.
  const std::vector<Slip> full = ReadPrinterStream(JobBytes({Lines(25, 2, std::string(80, 'y'))}));
  EXPECT_EQ(RenderSlip(full[0], 1, 1).find("past column 80"), std::string::npos);
}

TEST(PreviewStreamTest, CarriageReturnPrintsOverTheLine) {
  struct Case {
    std::string line;
    std::string shown;
    bool overprinted;
  };
  const std::vector<Case> cases = {
      {"ABC\rXY", "XYC", true},   {"ABC\r X", "AXC", true},  // a space puts no ink down: A stays
      {"ABC\r   ", "ABC", false},                            // spaces over text leave it
      {"ABC\rAB", "ABC", false},                             // the same letters struck twice
      {"AB\r\rCD", "CD", true},   {"\rABC", "ABC", false},   // CR at column 1 changes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<Slip> slips = ReadPrinterStream(SlipBytes(Lines(25, 1, c.line)));
    ASSERT_EQ(slips.size(), 1u);
    EXPECT_EQ(slips[0].lines[0].text, c.shown);
    EXPECT_EQ(slips[0].lines[0].overprinted, c.overprinted);
    EXPECT_TRUE(slips[0].unknown.empty());
  }
}

TEST(PreviewStreamTest, SlipsWithOtherThan25LinesAreFlagged) {
  struct Case {
    int lines;
    int next_form_line;
    std::vector<std::string> expected;  // parts of the rendering
  };
  const std::vector<Case> cases = {
      {20,
       32,
       {" 21|", "|  (not sent)\n", "! Only 20 lines were sent; a slip has 25 (lines 21-25",
        "Form feed: lines 21-32 stay blank"}},
      {27, 32, {" 27|", "|  (past line 25)\n", "! 27 lines were sent; a slip has 25 (lines 26-27"}},
      {32, 32, {"Form feed: no blank lines left on the form"}},
      {40, 64, {"! The lines run past the end of the 32-line form"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::vector<Slip> slips = ReadPrinterStream(JobBytes({Lines(c.lines)}));
    ASSERT_EQ(slips.size(), 1u);
    EXPECT_EQ(slips[0].lines.size(), static_cast<size_t>(c.lines));
    EXPECT_EQ(slips[0].next_form_line, c.next_form_line);
    EXPECT_TRUE(AllUnderstood(slips)) << "odd line counts are flagged, not unknown";
    const std::string shown = RenderSlip(slips[0], 1, 1);
    for (const std::string& part : c.expected) {
      EXPECT_NE(shown.find(part), std::string::npos) << part << "\n" << shown;
    }
  }
}

TEST(PreviewStreamTest, FormFeedCountsFromTheTopOfFormSetByPageLength) {
  // ESC C after two lines puts the top of the 10-line form on line 3.
  const std::string bytes =
      "A\r\nB\r\n\x1b\x43\x0a"
      "C\r\n\f";
  const std::vector<Slip> slips = ReadPrinterStream(bytes);
  ASSERT_EQ(slips.size(), 1u);
  EXPECT_EQ(slips[0].form_length, 10);
  EXPECT_EQ(slips[0].next_form_line, 12);
  // A last line without its line feed is printed by the form feed and counts.
  const std::vector<Slip> pending = ReadPrinterStream(
      "\x1b\x43\x02"
      "A\r\nB\r\nC\f");
  ASSERT_EQ(pending[0].lines.size(), 3u);
  EXPECT_EQ(pending[0].next_form_line, 4);
}

TEST(PreviewStreamTest, EndsOfFileAndMissingSettings) {
  EXPECT_TRUE(ReadPrinterStream("").empty());

  // Bytes after the last form feed make a slip of their own, flagged.
  const std::vector<Slip> slips = ReadPrinterStream(JobBytes({Lines(25)}) + "A\r\nB");
  ASSERT_EQ(slips.size(), 2u);
  EXPECT_EQ(slips[1].lines.size(), 2u);
  EXPECT_FALSE(slips[1].ended_by_form_feed);
  EXPECT_NE(RenderSlip(slips[1], 2, 2).find("! The file ends before this slip's form feed"),
            std::string::npos);

  // Without ESC 0 and ESC C the printer's own settings apply: said so, not flagged.
  const std::vector<Slip> plain = ReadPrinterStream("A\r\n\f");
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].form_length, 0);
  EXPECT_EQ(plain[0].next_form_line, 0);
  const std::string shown = RenderSlip(plain[0], 1, 1);
  EXPECT_NE(shown.find("the page length was never set"), std::string::npos);
  EXPECT_NE(shown.find("line spacing never set"), std::string::npos);
  EXPECT_NE(shown.find("Form feed: the paper moves to the next top of form"), std::string::npos);
}

TEST(PreviewRenderTest, GridWithRulersFrameAndWindows1252Text) {
  // 0xC7 and 0x80 are Ç and € in Windows-1252.
  const std::vector<Slip> slips = ReadPrinterStream(JobBytes({Lines(25, 1, "A\xc7\x80")}));
  const std::string shown = RenderSlip(slips[0], 1, 1);
  const std::string tens =
      "             1         2         3         4         5         6         7         8\n";
  const std::string units =
      "    " +
      std::string(
          "12345678901234567890123456789012345678901234567890123456789012345678901234567890\n");
  const std::string edge = "   +" + std::string(80, '-') + "+\n";
  const std::string first = "  1|A\u00c7\u20ac" + std::string(77, ' ') + "|\n";
  const std::string second = "  2| " + std::string(79, ' ') + "|\n";
  EXPECT_NE(shown.find(tens + units + edge + first + second), std::string::npos) << shown;
  EXPECT_NE(shown.find(" 25|" + std::string(80, ' ') + "|\n" + edge), std::string::npos);
}

}  // namespace
}  // namespace banslip::preview
