/*
 * Answers questions about files and folders through Windows calls, passing each path through Widen
 * first; the absolute-path test looks only at the text. ReadFileHead alone throws on a Windows
 * error, which ErrnoOf first turns into an errno; the size and folder checks put a failure into
 * their return value.
 */
#include "platform/file_facts.h"

#include <windows.h>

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
  // Sharing all three ways lets the open succeed while another program holds the file open for
  // writing.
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
      // Saved first, since CloseHandle may change the last error.
      const DWORD error = ::GetLastError();
      ::CloseHandle(file);
      throw FailureFromErrno(ErrnoOf(error), shown_name);
    }
    // Zero bytes mean the end: asking 512 of a 100-byte file leaves `got` at 100, and the buffer
    // is cut to that.
    if (n == 0) break;
    got += n;
  }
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
