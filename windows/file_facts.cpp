#include "platform/file_facts.h"

#include <windows.h>
#include <aclapi.h>

#include <cerrno>

#include "values/failure.h"
#include "windows/wide_text.h"

namespace banslip {
namespace {

// The errno a failed CreateFileW or ReadFile means, for FailureFromErrno's
// wording.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    default:
      return EIO;
  }
}

// True when the file's access list lets every user of the machine read it:
// no list at all, or a right to read given to Everyone, Authenticated Users,
// Users, Guests or Anonymous. A right given to a named group is the site's
// sharing, as a Linux file's group is; a list that cannot be read is taken
// as open, since nothing then says who may read the file.
bool EveryUserMayRead(HANDLE file) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                        nullptr, &descriptor) != ERROR_SUCCESS) {
    return true;
  }
  bool open = dacl == nullptr;
  const WELL_KNOWN_SID_TYPE everyone[] = {WinWorldSid, WinAuthenticatedUserSid,
                                          WinBuiltinUsersSid, WinBuiltinGuestsSid,
                                          WinAnonymousSid};
  constexpr ACCESS_MASK kReads = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
  for (DWORD i = 0; !open && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
      continue;
    }
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & kReads) == 0) continue;
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    for (const WELL_KNOWN_SID_TYPE kind : everyone) {
      if (::IsWellKnownSid(sid, kind)) open = true;
    }
  }
  ::LocalFree(descriptor);
  return open;
}

}  // namespace

std::optional<uint64_t> RegularFileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  // The cast comes before the shift because shifting a 32-bit DWORD by 32 is undefined; high 1 and
  // low 5 give 4294967301.
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool IsAbsolutePath(const std::string& path) {
  if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')) {
    return true;  // \\server\share\...
  }
  // "C:\x" passes; "C:x" and "\x" do not, as they still depend on a current folder or drive.
  return path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

FileHead ReadFileHead(const std::string& path, size_t size, const std::string& shown_name) {
  HANDLE file = ::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw FailureFromErrno(ErrnoOf(::GetLastError()), shown_name);
  FileHead head;
  head.bytes.assign(size, '\0');
  size_t got = 0;
  while (got < size) {
    DWORD n = 0;
    if (!::ReadFile(file, head.bytes.data() + got, static_cast<DWORD>(size - got), &n, nullptr)) {
      const DWORD error = ::GetLastError();
      ::CloseHandle(file);
      throw FailureFromErrno(ErrnoOf(error), shown_name);
    }
    if (n == 0) break;
    got += n;
  }
  head.others_may_read = EveryUserMayRead(file);
  ::CloseHandle(file);
  head.bytes.resize(got);
  return head;
}

bool RefusesNewFiles(const std::string& folder) {
  // Rights on Windows are access lists that only an attempt reads truly: a
  // file of a name of its own is made and deleted as its handle closes.
  std::wstring probe = Widen(folder);
  if (!probe.empty() && probe.back() != L'\\' && probe.back() != L'/') probe += L'\\';
  probe += L"~banslip-" + std::to_wstring(::GetCurrentProcessId()) + L".tmp";
  // CREATE_NEW fails on an existing name, so no file already there is opened and then deleted on
  // close.
  HANDLE file = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    ::CloseHandle(file);
    return false;
  }
  const DWORD error = ::GetLastError();
  // Other errors, such as a folder that does not exist, answer false.
  return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

}  // namespace banslip
