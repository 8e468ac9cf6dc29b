#include "windows/win_spool_files.h"

#include <windows.h>

#include <cerrno>
#include <random>
#include <vector>

#include "platform/file_facts.h"
#include "windows/file_failure.h"
#include "windows/wide_text.h"

namespace banslip {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr size_t kReadSize = 1 << 20;
// The byte a job file's writer locks, far past any job's data, so that the
// lock never stands in a reader's way. Windows' locks (unlike its share
// modes) are the system's own under Wine too, seen by every program on the
// machine whatever Wine runs it.
constexpr DWORD kLockHigh = 0x40000000;

bool LockWriter(HANDLE file, bool exclusive) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockHigh;
  return ::LockFileEx(file, (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY,
                      0, 1, 0, &at);
}

std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.ends_with('\\') || folder.ends_with('/')) return folder + name;
  return folder + "\\" + name;
}

std::optional<FileIdentity> IdentityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The identity of what `path` names (`follow`: through a link); nothing when
// it names nothing. Asking for attributes only never meets a share mode.
std::optional<FileIdentity> IdentityOfPath(const std::string& path, bool follow) {
  Handle handle(::CreateFileW(
      Widen(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
  if (!handle.valid()) return std::nullopt;
  return IdentityOfHandle(handle.get());
}

class WinJobFile : public JobFile {
 public:
  WinJobFile(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {
    identity_ = IdentityOfHandle(handle_.get()).value_or(FileIdentity{});
  }

  std::optional<Failure> Append(std::string_view bytes, size_t* done) override {
    *done = 0;
    while (*done < bytes.size()) {
      DWORD written = 0;
      const DWORD wanted = static_cast<DWORD>(std::min<size_t>(bytes.size() - *done, 1u << 30));
      if (!::WriteFile(handle_.get(), bytes.data() + *done, wanted, &written, nullptr)) {
        return FileFailure(::GetLastError(), path_);
      }
      if (written == 0) return FileFailure(ERROR_HANDLE_DISK_FULL, path_);
      *done += written;
    }
    return std::nullopt;
  }
  std::optional<Failure> Sync(bool) override {
    // Windows' one flush writes the bytes and the size alike.
    if (!::FlushFileBuffers(handle_.get())) return FileFailure(::GetLastError(), path_);
    return std::nullopt;
  }
  std::optional<Failure> Truncate(int64_t length) override {
    LARGE_INTEGER at;
    at.QuadPart = length;
    // The next append goes on from the cut.
    if (!::SetFilePointerEx(handle_.get(), at, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(handle_.get())) {
      return FileFailure(::GetLastError(), path_);
    }
    return std::nullopt;
  }
  FileIdentity Identity() const override { return identity_; }
  bool Removed() const override {
    FILE_STANDARD_INFO info;
    if (!::GetFileInformationByHandleEx(handle_.get(), FileStandardInfo, &info, sizeof info)) {
      return true;
    }
    return info.DeletePending || info.NumberOfLinks == 0;
  }

 private:
  Handle handle_;
  std::string path_;
  FileIdentity identity_;
};

// The whole pages of the file open on `handle`, read from its start.
PageCount CountFromStart(HANDLE handle, const std::string& path) {
  PageCount count;
  std::vector<char> buffer(kReadSize);
  int64_t at = 0;
  for (;;) {
    OVERLAPPED from{};
    from.Offset = static_cast<DWORD>(at);
    from.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    if (!::ReadFile(handle, buffer.data(), static_cast<DWORD>(buffer.size()), &got, &from)) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_HANDLE_EOF) count.unread = FileFailure(error, path);
      break;
    }
    if (got == 0) break;
    CountFormFeeds(buffer.data(), got, at, &count.whole);
    at += got;
  }
  return count;
}

class WinAdoptedFile : public AdoptedFile {
 public:
  WinAdoptedFile(HANDLE handle, std::string path)
      : job_(handle, path), handle_(handle), path_(path) {}

  std::optional<Failure> Append(std::string_view bytes, size_t* done) override {
    return job_.Append(bytes, done);
  }
  std::optional<Failure> Sync(bool with_size) override { return job_.Sync(with_size); }
  std::optional<Failure> Truncate(int64_t length) override { return job_.Truncate(length); }
  FileIdentity Identity() const override { return job_.Identity(); }
  bool Removed() const override { return job_.Removed(); }
  int64_t Size() const override {
    LARGE_INTEGER size;
    return ::GetFileSizeEx(handle_, &size) ? size.QuadPart : 0;
  }
  PageCount CountWholePages() override { return CountFromStart(handle_, path_); }
  std::optional<Failure> Read(int64_t offset, size_t size, std::string* bytes) override {
    bytes->resize(size);
    size_t got = 0;
    while (got < size) {
      OVERLAPPED from{};
      const int64_t at = offset + static_cast<int64_t>(got);
      from.Offset = static_cast<DWORD>(at);
      from.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD n = 0;
      const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size - got, 1u << 30));
      if (!::ReadFile(handle_, bytes->data() + got, wanted, &n, &from)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF) break;
        return FileFailure(error, path_);
      }
      if (n == 0) break;
      got += n;
    }
    bytes->resize(got);
    return std::nullopt;
  }

 private:
  WinJobFile job_;  // owns the handle
  HANDLE handle_;
  std::string path_;
};

class WinLeftoverFile : public LeftoverFile {
 public:
  WinLeftoverFile(HANDLE handle, int64_t size, std::string path)
      : handle_(handle), size_(size), path_(std::move(path)) {}

  int64_t Size() const override { return size_; }
  PageCount CountWholePages() override { return CountFromStart(handle_.get(), path_); }

 private:
  Handle handle_;
  int64_t size_;
  std::string path_;
};

class WinJobFolder : public JobFolder {
 public:
  WinJobFolder(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {
    identity_ = IdentityOfHandle(handle_.get()).value_or(FileIdentity{});
  }

  CreatedJobFile Create(const std::string& stem, const ServerJob& server_job, bool) override {
    // The folder's access list decides who else may write it: the
    // installer's Copias lets every user.
    std::random_device entropy;
    const std::string here = CurrentPath();
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = HiddenJobName(stem, ::GetCurrentProcessId(), entropy(), server_job);
      HANDLE file = ::CreateFileW(Widen(Joined(here, name)).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        // The handle's sharing keeps readers out from the moment the name
        // exists; the lock tells the same to programs the sharing does not
        // reach.
        LockWriter(file, true);
        return {std::make_unique<WinJobFile>(file, Joined(path_, name)), name, {}};
      }
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        return {nullptr, "", FileFailure(error, path_)};
      }
    }
    return {nullptr, "", FileFailure(ERROR_FILE_EXISTS, path_)};
  }
  std::optional<Failure> Sync() override {
    if (::FlushFileBuffers(handle_.get())) return std::nullopt;
    const DWORD error = ::GetLastError();
    // A folder opened without the right to write, or a file system that
    // cannot flush one: its journal keeps the names.
    if (error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION ||
        error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_HANDLE ||
        error == ERROR_NOT_SUPPORTED) {
      return std::nullopt;
    }
    return FileFailure(error, path_);
  }
  std::vector<std::string> Names() const override {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW(Widen(Joined(CurrentPath(), "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      const std::string name = Narrow(found.cFileName);
      if (name != "." && name != "..") names.push_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
  }
  std::optional<FileIdentity> IdentityOf(const std::string& name) const override {
    if (name.empty()) return std::nullopt;
    return IdentityOfPath(Joined(CurrentPath(), name), false);
  }
  std::optional<Failure> Rename(const std::string& from, const std::string& to,
                                bool* taken) override {
    const std::string here = CurrentPath();
    *taken = false;
    if (::MoveFileExW(Widen(Joined(here, from)).c_str(), Widen(Joined(here, to)).c_str(),
                      MOVEFILE_WRITE_THROUGH)) {
      return std::nullopt;
    }
    const DWORD error = ::GetLastError();
    *taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
    return FileFailure(error, Joined(path_, to));
  }
  void Remove(const std::string& name) override {
    ::DeleteFileW(Widen(Joined(CurrentPath(), name)).c_str());
  }
  std::unique_ptr<LeftoverFile> OpenLeftover(const std::string& name) override {
    // Sharing reading only: refused while a writer holds the file open.
    HANDLE file = ::CreateFileW(Widen(Joined(CurrentPath(), name)).c_str(), GENERIC_READ,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    // Shared, so that two programs looking at once both see it.
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        !LockWriter(file, false)) {
      ::CloseHandle(file);
      return nullptr;
    }
    const int64_t size = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return std::make_unique<WinLeftoverFile>(file, size, Joined(path_, name));
  }
  AdoptedJobFile Adopt(const std::string& name) override {
    // Writing, and sharing no writing: refused while a writer, a reader of
    // leftovers (which shares reading only) or another hand-in holds it.
    // Deleting is shared, so that the file can be named while held.
    const std::string path = Joined(CurrentPath(), name);
    HANDLE file = ::CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
        return {nullptr, true, {}};
      }
      return {nullptr, false, FileFailure(error, Joined(path_, name))};
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      ::CloseHandle(file);
      return {nullptr, false, FileFailure(ERROR_FILE_NOT_FOUND, Joined(path_, name))};
    }
    // The lock reaches the programs the sharing does not (another Wine prefix).
    if (!LockWriter(file, true)) {
      ::CloseHandle(file);
      return {nullptr, true, {}};
    }
    return {std::make_unique<WinAdoptedFile>(file, Joined(path_, name)), false, {}};
  }
  FileIdentity Identity() const override { return identity_; }
  bool StillAtItsPath() const override { return IdentityOfPath(path_, true) == identity_; }
  std::string CurrentPath() const override {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
      const DWORD n = ::GetFinalPathNameByHandleW(handle_.get(), buffer.data(),
                                                  static_cast<DWORD>(buffer.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      if (n == 0) return path_;
      if (n < buffer.size()) {
        std::wstring path(buffer.data(), n);
        // "\\?\C:\x" is "C:\x"; "\\?\UNC\server\share" is "\\server\share".
        if (path.starts_with(L"\\\\?\\UNC\\")) {
          path = L"\\\\" + path.substr(8);
        } else if (path.starts_with(L"\\\\?\\")) {
          path = path.substr(4);
        }
        return Narrow(path);
      }
      buffer.resize(n + 1);
    }
    return path_;
  }

 private:
  Handle handle_;
  std::string path_;
  FileIdentity identity_;
};

}  // namespace

OpenedFolder WinSpoolFiles::OpenFolder(const std::string& path, bool make) {
  const std::wstring wide = Widen(path);
  if (make && !::CreateDirectoryW(wide.c_str(), nullptr) &&
      ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return {nullptr, FileFailure(::GetLastError(), path)};
  }
  // With the right to write, so that its names can be flushed; a folder
  // that refuses it is held for reading, and its names left to the journal.
  HANDLE folder = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    folder = ::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  }
  if (folder == INVALID_HANDLE_VALUE) return {nullptr, FileFailure(::GetLastError(), path)};
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(folder, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::CloseHandle(folder);
    return {nullptr, FailureFromErrno(ENOTDIR, path)};
  }
  return {std::make_unique<WinJobFolder>(folder, path), {}};
}

std::optional<Failure> WinSpoolFiles::Folders(const std::string& path,
                                              std::vector<std::string>* names) {
  names->clear();
  const DWORD there = ::GetFileAttributesW(Widen(path).c_str());
  if (there == INVALID_FILE_ATTRIBUTES) return FileFailure(::GetLastError(), path);
  if ((there & FILE_ATTRIBUTE_DIRECTORY) == 0) return FailureFromErrno(ENOTDIR, path);
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(Widen(Joined(path, "*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return std::nullopt;  // nothing in it
    return FileFailure(error, path);
  }
  do {
    const std::string name = Narrow(found.cFileName);
    if (name != "." && name != ".." && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      names->push_back(name);
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return std::nullopt;
}

std::optional<Failure> WinSpoolFiles::CanMakeFilesIn(const std::string& path, bool or_its_parent) {
  std::string where = path;
  const DWORD there = ::GetFileAttributesW(Widen(path).c_str());
  if (there == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (!or_its_parent || (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)) {
      return FileFailure(error, path);
    }
    // A job makes it: the folder it goes in must take it.
    const size_t slash = where.find_last_of("\\/");
    where = slash == std::string::npos ? "." : where.substr(0, slash + 1);
    const DWORD parent = ::GetFileAttributesW(Widen(where).c_str());
    if (parent == INVALID_FILE_ATTRIBUTES || (parent & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return FileFailure(ERROR_PATH_NOT_FOUND, path);
    }
  } else if ((there & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return FailureFromErrno(ENOTDIR, path);
  }
  if (RefusesNewFiles(where)) return FileFailure(ERROR_ACCESS_DENIED, path);
  return std::nullopt;
}

std::string WinSpoolFiles::Join(const std::string& folder, const std::string& name) const {
  return Joined(folder, name);
}

std::string FullPath(const std::string& path) {
  const std::wstring wide = Widen(path);
  const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::vector<wchar_t> buffer(n);
  const DWORD got = ::GetFullPathNameW(wide.c_str(), n, buffer.data(), nullptr);
  if (got == 0 || got >= n) return path;
  return Narrow(std::wstring(buffer.data(), got));
}

}  // namespace banslip
