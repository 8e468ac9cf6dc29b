// Reading a printed job back as a dot-matrix printer would lay it on paper.
//
// The job is the raw byte stream of one spool document: a carriage return when
// the printer was opened, then for every slip the set-up ESC 0, ESC C n and
// DC2, its lines ended by CR LF, and a form feed. ReadPrinterStream splits it at
// its form feeds into slips and places every text byte at its line and column,
// so that a person can check the slips against the pre-printed forms.
//
// Understood: CR (back to column 1), LF (next line, column 1, as ESC/P printers
// do), FF (to the next top of form: the slip ends), DC2 (condensed print off:
// normal width, the layout is unchanged), ESC 0 (lines 1/8 inch apart) and
// ESC C n (a form of n lines whose top is where the paper stands). Bytes 0x20
// and up are text in Windows-1252. Anything else is kept as an UnknownBytes
// entry of its slip and skipped.
//
// Printing over a character (after a CR without LF) strikes both on paper. The
// preview keeps the later character, except that a space leaves the earlier
// one, as the ribbon puts no ink down for a space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace banslip::preview {

// The size of the print area of every slip form.
inline constexpr int kSlipLines = 25;
inline constexpr int kSlipColumns = 80;

// Bytes the preview does not know, and skipped.
struct UnknownBytes {
  size_t offset = 0;    // of the first byte, from the start of the file
  std::string bytes;    // the bytes skipped
  std::string meaning;  // plain words for a person: what they are and what was done
};

struct PrintedLine {
  // Windows-1252 bytes, one per column from column 1, padded with spaces up to
  // the last character placed; longer than kSlipColumns when text ran past it.
  std::string text;
  bool overprinted = false;  // a character was struck over a different one
};

struct Slip {
  size_t first_offset = 0;  // the slip's bytes in the file: [first_offset, end_offset)
  size_t end_offset = 0;
  // Every line the slip reached, from its first; a line that was fed but got no
  // text is empty. A last line with text but no line feed counts too.
  std::vector<PrintedLine> lines;
  // Lines per form as the last ESC C set it (here or in an earlier slip, as the
  // printer keeps it); 0 when the job never set it.
  int form_length = 0;
  bool eighth_inch_lines = false;  // ESC 0 was in force at the end of the slip
  bool ended_by_form_feed = false;
  // Where the form feed left the paper: the line, counted from 0 at the slip's
  // first line, on which the next slip begins (the next top of form). 0 when the
  // slip had no form feed or the form length is unknown.
  int next_form_line = 0;
  std::vector<UnknownBytes> unknown;
};

// Splits `bytes` into slips: each ends at a form feed, and bytes after the last
// form feed, if any, make one more slip without it. An empty stream gives no
// slip. Never fails: whatever it cannot interpret is reported in the slips.
std::vector<Slip> ReadPrinterStream(std::string_view bytes);

// True when no slip holds unknown bytes.
bool AllUnderstood(const std::vector<Slip>& slips);

}  // namespace banslip::preview
