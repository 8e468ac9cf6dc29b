// The other spellings of a text key in letter case, for a seek that must find
// a key in any letter case through an index that compares letter for letter:
// each spelling is one more key the index looks up, never a scan.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace banslip::odbc {

// Every spelling of `key` that SameIgnoringCase takes for it, but `key`
// itself, in no particular order; nothing when there are more than `most`.
std::optional<std::vector<std::string>> OtherSpellings(std::string_view key, size_t most);

// The least and the greatest of those spellings in code point order (UTF-8
// bytes compare alike): every spelling lies between them.
std::pair<std::string, std::string> SpellingBounds(std::string_view key);

}  // namespace banslip::odbc
