/*
 * Answers a first argument of --help or --version with a text and an exit status, and gives an
 * empty result for anything else so that the caller goes on.
 */
#include "job/help_version.h"

#include <cstdlib>
#include <string>

#ifndef BANSLIP_VERSION
#error "BANSLIP_VERSION comes from the project's version (CMakeLists.txt)"
#endif

namespace banslip {

bool HelpInPortuguese(const char* lc_all, const char* lc_messages, const char* lang) {
  for (const char* locale : {lc_all, lc_messages, lang}) {
    // An empty variable counts as unset: with LC_ALL="" and LANG=pt_BR.UTF-8 the answer is true,
    // while LC_ALL=C settles it as false without looking at LANG.
    if (locale == nullptr || *locale == '\0') continue;
    return std::string_view(locale).starts_with("pt");
  }
  return false;
}

bool HelpInPortuguese() {
  return HelpInPortuguese(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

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
  // Flushed before the test, since a write error may surface only when the buffer is emptied.
  out.flush();
  // A help text lost on a full disk or a closed pipe must not pass for shown.
  return out ? 0 : 1;
}

}  // namespace banslip
