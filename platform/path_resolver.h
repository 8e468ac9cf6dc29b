// Paths from the command line arrive upper-cased and may use "\" as separator.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace banslip {

// The existing path that `path` names on a file system that tells letter case
// apart. When `path` exists as given it is returned unchanged. Otherwise each
// component is matched to the entries of its folder as PickIgnoringCase
// chooses (the exact spelling, else the only one that differs in case alone;
// two such entries and none exact: the path is not found). When the path as given does not exist,
// "\" is also taken as a separator. Nothing when no existing path matches. Never throws.
std::optional<std::string> ResolvePath(std::string_view path);

}  // namespace banslip
