// Showing a slip read back from a printed job as text for a terminal: a header in
// plain words, the 25 lines of 80 columns in a frame with line and column
// rulers, and a note ("!") for everything that would not sit right on the form.
#pragma once

#include <string>

#include "tools/lib/preview_stream.h"

namespace banslip::preview {

// The slip numbered `number` (from 1) of `count`, as UTF-8 lines each ended by
// "\n". Text past column 80 is shown after the right edge of the frame; lines
// past line 25 are shown below line 25, and lines not sent are shown empty,
// each marked at its end.
std::string RenderSlip(const Slip& slip, int number, int count);

// "0x" and at least six upper-case hexadecimal digits: how offsets are shown.
std::string HexOffset(size_t offset);

}  // namespace banslip::preview
