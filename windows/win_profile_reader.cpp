/*
 * Reads settings through GetPrivateProfileStringW and tells which path a file name leads to and
 * whether it opens. GetString and Locate both pass the name through Named first, so a named system
 * folder holds for both. Without one, Locate adds the Windows folder itself to a bare name.
 */
#include "windows/win_profile_reader.h"

#include <windows.h>

#include <vector>

#include "windows/wide_text.h"

namespace banslip {
namespace {

// The colon counts too: "C:app.ini" names a drive, and a folder put before it would spoil the
// path.
bool HasFolder(const std::string& file) {
  return file.find_first_of("\\/:") != std::string::npos;
}

}  // namespace

// For a default of blanks alone, find_last_not_of gives npos, and npos + 1 wraps to 0, leaving it
// empty; "ab  " keeps 1 + 1 = 2 characters.
std::string WinProfileReader::GetString(const std::string& section, const std::string& key,
                                        const std::string& default_value, size_t size,
                                        const std::string& file) {
  if (size == 0) return "";
  std::vector<wchar_t> buffer(size, L'\0');
  const std::wstring wide_section = Widen(section);
  const std::wstring wide_key = Widen(key);
  // The contract strips the default's trailing blanks; Wine's own stripping
  // keeps the first character, so a default of blanks alone came back as
  // one blank. Stripped here, every Windows answers alike.
  const std::wstring wide_default =
      Widen(default_value.substr(0, default_value.find_last_not_of(' ') + 1));
  const std::wstring wide_file = Widen(Named(file));
  const DWORD length =
      ::GetPrivateProfileStringW(wide_section.c_str(), wide_key.c_str(), wide_default.c_str(),
                                 buffer.data(), static_cast<DWORD>(size), wide_file.c_str());
  // The length leaves out the closing null, so a size of 5 gives at most 4 UTF-16 units, which may
  // take more bytes in UTF-8.
  return Narrow(std::wstring_view(buffer.data(), length));
}

ProfileReader::Location WinProfileReader::Locate(const std::string& file) {
  std::string path = Named(file);
  if (!HasFolder(path)) {
    wchar_t folder[MAX_PATH];
    const UINT length = ::GetWindowsDirectoryW(folder, MAX_PATH);
    // For a buffer too small the call returns the size needed, not a length; the name then stays
    // bare.
    if (length > 0 && length < MAX_PATH) {
      path = Narrow(std::wstring_view(folder, length)) + "\\" + path;
    }
  }
  HANDLE opened = ::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool readable = opened != INVALID_HANDLE_VALUE;
  if (readable) ::CloseHandle(opened);
  return {path, readable, false};
}

std::string WinProfileReader::Named(const std::string& file) const {
  if (!system_folder_ || HasFolder(file)) return file;
  const std::string& folder = *system_folder_;
  const bool ends_in_separator = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
  return ends_in_separator ? folder + file : folder + "\\" + file;
}

}  // namespace banslip
