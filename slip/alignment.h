// The alignment slip: every box of a bank's form filled with a pattern as
// wide as the box, so that an operator can line the pre-printed forms up in
// the printer before a run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "slip/bloqueto.h"
#include "slip/layout_banco.h"

namespace banslip {

// One box of a form that a slip fills with data, where the data may go.
struct FormBox {
  std::string_view name;  // the datum, as Bloqueto names it
  int line;               // 1 to 25
  int column;             // 1 to 80
  int width;              // columns, at least 1
};

// The boxes `layout` fills with data (a column of 0: the form has no such
// box), top to bottom and left to right. A box is as wide as its data may
// be: the due date, the document's date in the bank's format, the amount and
// the fee as their fields, an instruction line's 42 characters (up to one
// column before the fee on the fee's line); the payment place and the
// document number up to one column before the next box on their line, the
// payer and the address to column 80. The form's fixed texts ("DM", "nao" and
// the bank's own on the amount's line) are not boxes: every slip prints them
// as they are.
std::vector<FormBox> FormBoxes(const LayoutBanco& layout);

// "1234567890" repeated and cut to `width` characters: a box's start and
// every tenth column show on the paper.
std::string AlignmentPattern(int width);

// The slip that fills each box of FormBoxes(layout) with its
// pattern and nothing else.
Bloqueto AlignmentBloqueto(const LayoutBanco& layout);

}  // namespace banslip
