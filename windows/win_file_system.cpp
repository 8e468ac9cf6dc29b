/*
 * Answers what can be read, entered or written through Win32 calls, makes folders, and appends
 * bytes under a lock. AppendToFile and CheckWritable refuse links, folders and devices in the same
 * order, but the first throws the Failure and the second returns it. An append runs in a fixed
 * order: lock, note the length, write, cut back a partial write, unlock, throw.
 */
#include "windows/win_file_system.h"

#include <windows.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/file_facts.h"
#include "values/failure.h"
#include "windows/file_failure.h"
#include "windows/wide_text.h"

namespace banslip {
namespace {

Failure NotARegularFile(const std::string& path, const char* what) {
  return {err::kPermissionDenied,
          std::string("Não é um arquivo comum, e sim ") + what + ": '" + path + "'"};
}

// The whole of the file's possible length past `from`: a lock on it keeps
// other appenders waiting while this one writes and, should it fail, takes
// its bytes back.
constexpr DWORD kLockLow = 0xFFFFFFFF;
// With kLockLow this makes a length of 0x7FFFFFFFFFFFFFFF bytes, the largest signed 64-bit number.
// Lock and unlock both count it from offset 0, as an unlock must name exactly the range that was
// locked.
constexpr DWORD kLockHigh = 0x7FFFFFFF;

// Tries at once, then about every 20 ms until two seconds have passed, since a blocking LockFileEx
// would have no time limit. Every failure is retried, whatever its cause. After false the caller
// holds no lock and must not call UnlockTail.
bool LockTail(HANDLE file) {
  OVERLAPPED at{};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, kLockLow,
                     kLockHigh, &at)) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void UnlockTail(HANDLE file) {
  OVERLAPPED at{};
  ::UnlockFileEx(file, 0, kLockLow, kLockHigh, &at);
}

}  // namespace

bool WinFileSystem::CanOpenForReading(const std::string& path) {
  if (path.empty()) return false;
  Handle file(::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // A folder already fails to open, as FILE_FLAG_BACKUP_SEMANTICS is not given; a device such as
  // NUL opens, but is not of the disk type.
  return file.get() != INVALID_HANDLE_VALUE && ::GetFileType(file.get()) == FILE_TYPE_DISK;
}

bool WinFileSystem::IsFolder(const std::string& path) {
  if (path.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so a missing path would pass for a folder without
  // the first test.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void WinFileSystem::CreateFolder(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  if (::CreateDirectoryW(Widen(folder).c_str(), nullptr)) return;
  // Saved before IsFolder, whose own Windows call may replace the last error.
  const DWORD error = ::GetLastError();
  // Another program sharing the folder may have created it a moment ago.
  if (error == ERROR_ALREADY_EXISTS && IsFolder(folder)) return;
  throw FileFailure(error, folder);
}

void WinFileSystem::AppendToFile(const std::string& path, std::string_view bytes) {
  const std::wstring wide = Widen(path);
  const DWORD there = ::GetFileAttributesW(wide.c_str());
  if (there != INVALID_FILE_ATTRIBUTES) {
    // Tested before the folder bit, because a junction carries both and would otherwise be
    // reported as a folder.
    if ((there & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      throw NotARegularFile(path, "um link simbólico");
    }
    if ((there & FILE_ATTRIBUTE_DIRECTORY) != 0) throw NotARegularFile(path, "uma pasta");
  }
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end.
  Handle file(::CreateFileW(wide.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) throw FileFailure(::GetLastError(), path);
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) throw NotARegularFile(path, "um dispositivo");
  const bool locked = LockTail(file.get());
  LARGE_INTEGER start{};
  // The length counts as this append's start only under the lock; without it, another program's
  // bytes could land after it and be cut off too.
  const bool known_start = locked && ::GetFileSizeEx(file.get(), &start);
  DWORD written = 0;
  const bool whole = ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                 &written, nullptr) &&
                     written == bytes.size();
  // Taken before the clean-up, whose calls may replace the last error.
  const DWORD error = whole ? ERROR_SUCCESS : ::GetLastError();
  if (!whole && written > 0 && known_start) {
    // Shortening back to where this append began: the lock kept every other
    // appender out of the file's end meanwhile. An appending handle may not
    // shorten, so a second one does; should that fail, the append is
    // reported as failed all the same.
    Handle shortening(::CreateFileW(wide.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    FILE_END_OF_FILE_INFO end{};
    // If a file of 1000 bytes gets 30 of 80 new ones, its end goes back from 1030 to 1000.
    end.EndOfFile = start;
    if (shortening.get() != INVALID_HANDLE_VALUE) {
      ::SetFileInformationByHandle(shortening.get(), FileEndOfFileInfo, &end, sizeof end);
    }
  }
  // Unlocking comes after the shortening, or another program's append could land in between and be
  // lost.
  if (locked) UnlockTail(file.get());
  // A short write that Windows counts as a success may leave no error code; it is then reported as
  // a full disk.
  if (!whole) throw FileFailure(error == ERROR_SUCCESS ? ERROR_HANDLE_DISK_FULL : error, path);
}

std::optional<Failure> WinFileSystem::CheckWritable(const std::string& path) {
  if (path.empty()) return FileFailure(ERROR_PATH_NOT_FOUND, path);
  const bool folder = path.back() == '/' || path.back() == '\\';
  const std::wstring wide = Widen(path);
  const DWORD there = ::GetFileAttributesW(wide.c_str());
  if (folder) {
    if (there == INVALID_FILE_ATTRIBUTES || (there & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return FileFailure(ERROR_PATH_NOT_FOUND, path);
    }
    if (RefusesNewFiles(path)) return FileFailure(ERROR_ACCESS_DENIED, path);
    return std::nullopt;
  }
  if (there == INVALID_FILE_ATTRIBUTES) {
    // Missing: its folder must exist and let this user create it.
    const size_t slash = path.find_last_of("\\/");
    // The separator stays on: "C:\a.txt" asks about "C:\", while "C:" would mean the drive's
    // current folder. A bare name asks about ".".
    const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (!IsFolder(parent)) return FileFailure(ERROR_PATH_NOT_FOUND, parent);
    if (RefusesNewFiles(parent)) return FileFailure(ERROR_ACCESS_DENIED, path);
    return std::nullopt;
  }
  if ((there & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return NotARegularFile(path, "um link simbólico");
  if ((there & FILE_ATTRIBUTE_DIRECTORY) != 0) return NotARegularFile(path, "uma pasta");
  // OPEN_EXISTING keeps the check from creating the file, should it vanish after its attributes
  // were read.
  Handle file(::CreateFileW(wide.c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return FileFailure(::GetLastError(), path);
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return NotARegularFile(path, "um dispositivo");
  return std::nullopt;
}

}  // namespace banslip
