// Windows' file errors in the programs' words, and a handle closed with its
// owner.
#pragma once

#include <windows.h>

#include <string>

#include "values/failure.h"

namespace banslip {

// The failure a file call that failed with `error` (GetLastError) on `path`
// means: the wording FailureFromErrno gives the like error on Linux (missing,
// refused, a full disk), else 57 with Windows' own description.
Failure FileFailure(DWORD error, const std::string& path);

// A handle, closed when its owner goes; INVALID_HANDLE_VALUE holds none.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

}  // namespace banslip
