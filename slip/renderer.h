// The slip laid out on one bank's form: 25 lines of 80 columns, and those
// lines sent to the printer channel.
#pragma once

#include <array>
#include <span>
#include <string>

#include "printer/m_printer.h"
#include "slip/bloqueto.h"
#include "slip/layout_banco.h"

namespace banslip {

using LinhasDoBloqueto = std::array<std::string, kLinhasDoBloqueto>;

// Places every box of `bloqueto` at the line and column `layout` gives it.
// A line that holds a box is 80 characters (later boxes overwrite earlier
// ones where they meet, and whatever passes column 80 is dropped; a control
// character in a text is placed as a blank, so that no datum can move the
// paper or command the printer); a line without one is " ". Never fails.
LinhasDoBloqueto LayOutBloqueto(const LayoutBanco& layout, const Bloqueto& bloqueto);

// Sends a slip: the printer set-up (1/8-inch line spacing, a 32-line page,
// condensed print off), each of `linhas` folded and ended by CR LF, then the
// form feed. The form feed also follows a failure part-way, which is then
// thrown: the next slip's set-up takes the paper's line as its top of form, so
// a slip left unfed would push every later one out of its boxes. `linhas` may
// be fewer than 25 (a slip that stops above a box it could not fill).
void PrintBloqueto(MPrinter& impressora, std::span<const std::string> linhas);

}  // namespace banslip
