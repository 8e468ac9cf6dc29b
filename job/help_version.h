// "--help" and "--version", the same way on every program and tool.
//
// A program's command line belongs to whoever starts it (the host builds the
// bank programs' line), so only a first argument that is exactly "--help" or
// "--version" is taken for one of them: "--helpX", "--help;..." or a line that
// merely contains the word stay the program's own.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

namespace banslip {

// Whether "--help" answers in Portuguese: when the locale that names the
// language of messages starts with "pt" (pt_BR.UTF-8, pt_PT, pt). That locale
// is the first of `lc_all`, `lc_messages` and `lang` (LC_ALL, LC_MESSAGES and
// LANG) that is set and not empty, as the C library takes it. English
// otherwise, also when none is set or it is "C" or "POSIX".
bool HelpInPortuguese(const char* lc_all, const char* lc_messages, const char* lang);

// The same, from this process's environment.
bool HelpInPortuguese();

// The version every program and tool reports (the project's version).
std::string_view BanslipVersion();

// When argv[1] is exactly "--help", writes `help` to `out`; when it is
// exactly "--version", writes one line "<program> (banslip) <version>".
// Returns the exit status then: 0, or 1 when `out` could not take the text.
// Returns nullopt, writing nothing, for any other first argument or none:
// the caller goes on with its own work.
std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, std::string_view program,
                                       std::string_view help, std::ostream& out);

}  // namespace banslip
