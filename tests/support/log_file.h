// A program's log file read back and checked for its shape, and what an
// operator takes from its reports.
#pragma once

#include <string>
#include <vector>

namespace banslip::testing {

struct LogFile {
  std::vector<std::string> lines;   // in UTF-8, without their CR LF
  std::vector<std::string> faults;  // what is wrong with the file's shape
};

// Reads a log: every line must start with "yyyy/mm/dd hh:mm:ss " and end with
// CR LF, with no stray CR or LF inside and nothing after the last line.
LogFile ReadLog(const std::string& path);

// The command a report gives to hand a kept job in, as an operator copies it
// from a box or the log: from "execute: " to the end of that line (the
// punctuation and routine after it included); empty when there is none.
std::string HandInCommand(const std::string& report);

}  // namespace banslip::testing
