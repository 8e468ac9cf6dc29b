#include "windows/file_failure.h"

#include <cerrno>

#include "windows/wide_text.h"

namespace banslip {

Failure FileFailure(DWORD error, const std::string& path) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME:
      return FailureFromErrno(ENOENT, path);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return FailureFromErrno(EACCES, path);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FailureFromErrno(ENOSPC, path);
    default:
      return Failure{err::kDeviceIoError,
                     "Erro de E/S do dispositivo: '" + path + "': " + WindowsErrorText(error)};
  }
}

}  // namespace banslip
