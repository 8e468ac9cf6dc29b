/*
 * Splits a log's bytes at CR LF and gathers the lines together with every break of the expected
 * shape, so that a test sees all the faults at once.
 */
#include "tests/support/log_file.h"

#include "tests/support/files.h"
#include "values/text.h"

namespace banslip::testing {

LogFile ReadLog(const std::string& path) {
  LogFile log;
  const std::string bytes = ReadFile(path);
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t end = bytes.find("\r\n", pos);
    if (end == std::string::npos) {
      log.faults.push_back("torn last line: " + Cp1252ToUtf8(bytes.substr(pos)));
      break;
    }
    const std::string line = Cp1252ToUtf8(bytes.substr(pos, end - pos));
    pos = end + 2;
    // The stamp takes 19 characters and a blank, and some text must follow: a line of 20 bytes is
    // already a fault.
    bool stamped = line.size() > 20 && line[19] == ' ';
    const char* shape = "dddd/dd/dd dd:dd:dd";
    for (size_t i = 0; stamped && i < 19; ++i) {
      stamped = shape[i] == 'd' ? (line[i] >= '0' && line[i] <= '9') : line[i] == shape[i];
    }
    if (!stamped) log.faults.push_back("line without its timestamp: " + line);
    if (line.find_first_of("\r\n") != std::string::npos) {
      log.faults.push_back("stray line break in: " + line);
    }
    log.lines.push_back(line);
  }
  return log;
}

std::string HandInCommand(const std::string& report) {
  const size_t start = report.find("execute: ");
  if (start == std::string::npos) return "";
  const size_t end = report.find_first_of("\r\n", start);
  // 9 is the length of "execute: "; with no line break after it, the rest of the report is taken.
  return report.substr(start + 9, end == std::string::npos ? end : end - start - 9);
}

}  // namespace banslip::testing
