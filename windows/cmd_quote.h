// Text made into one word of a cmd.exe command line, and PowerShell scripts
// made into one, for the commands the programs show an operator to run by
// hand in a Windows command prompt.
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

// `text` as a PowerShell string taken literally: in single quotes, each
// single quote doubled.
std::string QuotedForPowerShell(std::string_view text);

// A command that runs the PowerShell `script` (UTF-8) as it is: powershell
// with the script encoded (-EncodedCommand, base64 of its UTF-16), so that
// nothing in it is read by cmd; it fails (exit status 1) when the script
// meets an error.
std::string PowerShellCommand(std::string_view script);

}  // namespace banslip
