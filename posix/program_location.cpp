#include "platform/program_location.h"

#include <unistd.h>

#include <climits>

namespace banslip {
namespace {

// "/opt/app/banslip347.bin" -> {"/opt/app", "banslip347"}; a name without a
// folder lies in "."; a leading dot is part of the name, not an extension.
// Each part is made in one piece from `path` rather than assigned or erased in
// place: GCC 12 at -O3 sees a false overlap in those in-place paths.
ProgramLocation FromPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  size_t end = path.find_last_of('.');
  if (end == std::string::npos || end <= start) end = path.size();
  return ProgramLocation{
      slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash),
      path.substr(start, end - start)};
}

}  // namespace

ProgramLocation CurrentProgramLocation(const char* argv0) {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length > 0) return FromPath(std::string(buffer, static_cast<size_t>(length)));
  return FromPath(argv0 != nullptr ? argv0 : "banslip");
}

}  // namespace banslip
