/*
 * Turns one Slip, as ReadPrinterStream fills it, into terminal text by building strings and
 * keeping no state between calls. RenderSlip joins the pieces in reading order: header, column
 * rulers, framed rows, the effect of the form feed, then the notes. Slip text stays in
 * Windows-1252, one byte per column, while it is measured and cut, and becomes UTF-8 only as it is
 * written out. Offsets and lines in a Slip count from 0, while the lines shown to the reader count
 * from 1.
 */
#include "tools/lib/preview_render.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "values/text.h"

namespace banslip::preview {
namespace {

constexpr const char* kGutter = "    ";  // as wide as a line number and the frame's edge

std::string Count(size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The cast to unsigned char matters where char is signed: byte 0x9D would otherwise widen to
// FFFFFF9D and be cut to "FFF" by the small buffer.
std::string HexBytes(const std::string& bytes) {
  std::string text;
  for (char c : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
    if (!text.empty()) text += ' ';
    text += hex;
  }
  return text;
}

// end_offset is exclusive, so the last byte shown is one less. This needs a slip of at least one
// byte, which the reader ensures by starting a slip only when bytes remain.
std::string Header(const Slip& slip, int number, int count) {
  const size_t lines = slip.lines.size();
  std::string text = "Slip " + std::to_string(number) + " of " + std::to_string(count) +
                     " (file bytes " + HexOffset(slip.first_offset) + "-" +
                     HexOffset(slip.end_offset - 1) + "): ";
  text += lines == 0 ? "no lines" : lines == 1 ? "line 1" : "lines 1-" + std::to_string(lines);
  text += slip.form_length > 0
              ? " of a " + std::to_string(slip.form_length) + "-line form"
              : " (the page length was never set: the printer's own form length applies)";
  text += slip.eighth_inch_lines ? ", lines 1/8 inch apart"
                                 : ", line spacing never set (the printer's own, usually 1/6 inch)";
  return text + "\n";
}

// The tens digit stands only over columns 10, 20 and so on to 80; column 20 reads 2 above 0.
std::string Rulers() {
  std::string tens = kGutter;
  std::string units = kGutter;
  for (int column = 1; column <= kSlipColumns; ++column) {
    tens += column % 10 == 0 ? static_cast<char>('0' + column / 10 % 10) : ' ';
    units += static_cast<char>('0' + column % 10);
  }
  return tens + "\n" + units + "\n";
}

std::string Edge() {
  return "   +" + std::string(kSlipColumns, '-') + "+\n";
}

// Cutting and padding come before the UTF-8 conversion: an accented letter takes two bytes there,
// so counting afterwards would shift the right edge.
std::string Row(const Slip& slip, size_t index) {
  char number[8];
  std::snprintf(number, sizeof number, "%3zu|", index + 1);
  const std::string text = index < slip.lines.size() ? slip.lines[index].text : "";
  std::string cells = text.substr(0, std::min<size_t>(text.size(), kSlipColumns));
  cells.resize(kSlipColumns, ' ');
  std::string row = number + Cp1252ToUtf8(cells) + "|";
  if (text.size() > static_cast<size_t>(kSlipColumns)) {
    row += " past column 80: \"" + Cp1252ToUtf8(text.substr(kSlipColumns)) + "\"";
  }
  // A line that was fed but left blank is in slip.lines and gets no mark.
  if (index >= slip.lines.size()) row += "  (not sent)";
  if (index >= static_cast<size_t>(kSlipLines)) row += "  (past line 25)";
  if (index < slip.lines.size() && slip.lines[index].overprinted) row += "  (printed over)";
  return row + "\n";
}

std::string FormFeed(const Slip& slip) {
  if (!slip.ended_by_form_feed) return "";
  // Without a form length the reader leaves next_form_line at 0, so no blank lines can be counted.
  if (slip.form_length == 0) {
    return std::string(kGutter) +
           "Form feed: the paper moves to the next top of form, as the printer's own form "
           "length sets it.\n";
  }
  const size_t used = slip.lines.size();
  const size_t next = slip.next_form_line;
  std::string text = std::string(kGutter) + "Form feed: ";
  if (next > used + 1) {
    text += "lines " + std::to_string(used + 1) + "-" + std::to_string(next) + " stay blank";
  } else if (next == used + 1) {
    text += "line " + std::to_string(next) + " stays blank";
  } else {
    text += "no blank lines left on the form";
  }
  return text + "; the next slip starts at the top of the next form.\n";
}

// The messages spell out 25 and 80, so a change to kSlipLines or kSlipColumns must change them
// too.
std::vector<std::string> Notes(const Slip& slip) {
  std::vector<std::string> notes;
  const size_t used = slip.lines.size();
  if (used == 0) {
    notes.push_back("No lines were sent; a slip has 25.");
  } else if (used < static_cast<size_t>(kSlipLines)) {
    notes.push_back("Only " + Count(used, "line was", "lines were") +
                    " sent; a slip has 25 (lines " + std::to_string(used + 1) + "-25 stay empty).");
  } else if (used > static_cast<size_t>(kSlipLines)) {
    notes.push_back(std::to_string(used) + " lines were sent; a slip has 25 (lines 26-" +
                    std::to_string(used) + " fall below the slip's print area).");
  }
  // With the form's top at the slip's first line, 40 lines on a 33-line form put the next slip at
  // 66, beyond 33.
  if (slip.form_length > 0 && slip.next_form_line > slip.form_length) {
    notes.push_back("The lines run past the end of the " + std::to_string(slip.form_length) +
                    "-line form: the form feed moves on to the top of a later form, so the "
                    "next slip does not start on the form right after this one.");
  }
  for (size_t i = 0; i < used; ++i) {
    const PrintedLine& line = slip.lines[i];
    const std::string name = "Line " + std::to_string(i + 1) + ": ";
    if (line.text.size() > static_cast<size_t>(kSlipColumns)) {
      notes.push_back(name + Count(line.text.size() - kSlipColumns, "character", "characters") +
                      " past column 80, outside the form (an 80-column printer would carry "
                      "them onto a line of their own).");
    }
    if (line.overprinted) {
      notes.push_back(name +
                      "characters printed over others (a carriage return without a line "
                      "feed); the paper shows both, the preview the later one.");
    }
  }
  // Skipped bytes have no cell in the frame, so they show up only here.
  for (const UnknownBytes& unknown : slip.unknown) {
    notes.push_back("Unknown bytes at offset " + HexOffset(unknown.offset) + ": " +
                    HexBytes(unknown.bytes) + ", " + unknown.meaning + ".");
  }
  if (!slip.ended_by_form_feed) {
    notes.push_back(
        "The file ends before this slip's form feed: the paper stays where the last line "
        "left it.");
  }
  return notes;
}

}  // namespace

std::string HexOffset(size_t offset) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%06zX", offset);
  return text;
}

std::string RenderSlip(const Slip& slip, int number, int count) {
  std::string text = Header(slip, number, count) + Rulers() + Edge();
  // At least 25 rows, so a short slip still shows the whole form, and more when extra lines were
  // sent.
  const size_t rows = std::max(slip.lines.size(), static_cast<size_t>(kSlipLines));
  for (size_t i = 0; i < rows; ++i) text += Row(slip, i);
  text += Edge() + FormFeed(slip);
  for (const std::string& note : Notes(slip)) text += std::string(kGutter) + "! " + note + "\n";
  return text;
}

}  // namespace banslip::preview
