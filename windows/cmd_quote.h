// Text made into one word of a cmd.exe command line, for the commands the
// programs show an operator to run by hand in a Windows command prompt.
#pragma once

#include <string>
#include <string_view>

namespace banslip {

// `text` in double quotes, which keep cmd from reading & | < > ^ ( ) and
// spaces as anything but the word's own; each % is written outside them as
// ^% (cmd would read %NAME% as a variable even between quotes). A double
// quote, which no Windows name holds, and control characters cannot be
// passed and are dropped.
std::string QuotedForCmd(std::string_view text);

}  // namespace banslip
