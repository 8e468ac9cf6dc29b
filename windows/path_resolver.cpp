#include "platform/path_resolver.h"

#include <windows.h>

#include "windows/wide_text.h"

namespace banslip {

// Windows' own file systems ignore letter case and take both separators: a
// path either names an existing entry as given or names none.
std::optional<std::string> ResolvePath(std::string_view path) {
  if (path.empty()) return std::nullopt;
  const std::string as_given(path);
  if (::GetFileAttributesW(Widen(as_given).c_str()) == INVALID_FILE_ATTRIBUTES) {
    return std::nullopt;
  }
  return as_given;
}

}  // namespace banslip
