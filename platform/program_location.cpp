/*
 * Splits the path of the running executable into folder and bare name, taking it from the /proc
 * link first and from argv0 otherwise.
 */
#include "platform/program_location.h"

#include <unistd.h>

#include <climits>

namespace banslip {
namespace {

ProgramLocation FromPath(const std::string& path) {
  ProgramLocation location;
  const size_t slash = path.find_last_of('/');
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  if (slash == std::string::npos) {
    location.folder = ".";
  } else {
    // "/banslip" keeps one character, "/"; "/opt/banslip" gives "/opt".
    location.folder.assign(path, 0, slash == 0 ? 1 : slash);
  }
  const size_t dot = file.find_last_of('.');
  // Only the last extension goes, and a leading dot stays: ".banslip" is kept whole.
  if (dot != std::string::npos && dot > 0) file.erase(dot);
  location.name = file;
  return location;
}

}  // namespace

ProgramLocation CurrentProgramLocation(const char* argv0) {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  // readlink writes no terminating null, so the length bounds the string.
  if (length > 0) return FromPath(std::string(buffer, static_cast<size_t>(length)));
  return FromPath(argv0 != nullptr ? argv0 : "banslip");
}

}  // namespace banslip
