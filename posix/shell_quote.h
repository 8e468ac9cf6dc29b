// Text made into one word of a POSIX shell command line, for the commands the
// programs show an operator to run by hand.
#pragma once

#include <string>
#include <string_view>

namespace banslip {

// `text` in single quotes, each single quote in it written as '\'' : the shell
// takes it back byte for byte as one word, whatever it holds ($, `, \, spaces,
// newlines, a leading '-'; a NUL byte cannot be passed at all and is dropped).
// A word that begins with '-' still reads as an option to most commands: put
// "--" before it.
std::string QuotedForShell(std::string_view text);

}  // namespace banslip
