#include "platform/program_location.h"

#include <windows.h>

#include <vector>

#include "windows/wide_text.h"

namespace banslip {
namespace {

// "C:\Banslip\banslip347.exe" -> {"C:\Banslip", "banslip347"}; either
// separator counts; a name without a folder lies in ".".
ProgramLocation FromPath(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  size_t end = path.find_last_of('.');
  if (end == std::string::npos || end <= start) end = path.size();
  std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  // "C:" alone would mean the drive's current folder.
  if (folder.size() == 2 && folder[1] == ':') folder += '\\';
  return ProgramLocation{folder, path.substr(start, end - start)};
}

}  // namespace

ProgramLocation CurrentProgramLocation(const char* argv0) {
  // The module's own path, whatever the command line called it; long paths
  // need a larger buffer than MAX_PATH.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) break;
    if (length < buffer.size()) return FromPath(Narrow(std::wstring_view(buffer.data(), length)));
    if (buffer.size() >= 32768) break;
    buffer.resize(buffer.size() * 2);
  }
  return FromPath(argv0 != nullptr ? argv0 : "banslip");
}

}  // namespace banslip
