#include "job/help_version.h"

#include <string>

#ifndef BANSLIP_VERSION
#error "BANSLIP_VERSION comes from the project's version (CMakeLists.txt)"
#endif

namespace banslip {

std::string_view BanslipVersion() {
  return BANSLIP_VERSION;
}

std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, std::string_view program,
                                       std::string_view help, std::ostream& out) {
  if (argc < 2 || argv[1] == nullptr) return std::nullopt;
  const std::string_view first = argv[1];
  if (first == "--help") {
    out << help;
  } else if (first == "--version") {
    out << program << " (banslip) " << BanslipVersion() << '\n';
  } else {
    return std::nullopt;
  }
  out.flush();
  // A help text lost on a full disk or a closed pipe must not pass for shown.
  return out ? 0 : 1;
}

}  // namespace banslip
