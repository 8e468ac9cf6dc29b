// A failure as every layer of the program reports it: a number and a description.
//
// Failures travel as thrown values of this one plain struct. The numbers are the
// familiar ones of the desktop tools the operators know; the descriptions are in
// Portuguese, as the operators read them, and never carry a password.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace banslip {

struct Failure {
  int32_t number = 0;
  std::string description;
};

// Failure numbers used across the program.
namespace err {
inline constexpr int32_t kInvalidArgument = 5;  // invalid procedure call or argument
inline constexpr int32_t kOverflow = 6;
inline constexpr int32_t kOutOfMemory = 7;
inline constexpr int32_t kTypeMismatch = 13;         // type mismatch
inline constexpr int32_t kUserInterrupt = 18;        // the run was asked to stop
inline constexpr int32_t kModuleNotLoaded = 48;      // error in loading a library
inline constexpr int32_t kInternalError = 51;        // internal error
inline constexpr int32_t kDeviceIoError = 57;        // device I/O error
inline constexpr int32_t kDiskFull = 61;             // disk full
inline constexpr int32_t kPermissionDenied = 70;     // permission denied
inline constexpr int32_t kPathNotFound = 76;         // path not found
inline constexpr int32_t kInvalidUseOfNull = 94;     // invalid use of Null
inline constexpr int32_t kNoCurrentIndex = 3019;     // seek without an index
inline constexpr int32_t kUpdateWithoutEdit = 3020;  // Update without Edit
inline constexpr int32_t kNoCurrentRecord = 3021;    // no current record
inline constexpr int32_t kFileNotFound = 3024;
inline constexpr int32_t kReadOnly = 3027;
inline constexpr int32_t kWrongPassword = 3031;
inline constexpr int32_t kDiskError = 3043;
inline constexpr int32_t kFileInUse = 3045;
inline constexpr int32_t kNoSuchTable = 3078;
inline constexpr int32_t kDatabaseError = 3146;  // any other engine failure
inline constexpr int32_t kRecordDeleted = 3167;
inline constexpr int32_t kRecordLocked = 3260;
inline constexpr int32_t kNoSuchField = 3265;  // no such field
inline constexpr int32_t kNotADatabase = 3343;
inline constexpr int32_t kNoSuchIndex = 3800;
}  // namespace err

// Builds the failure for an operating-system error code `error_code` (an errno value)
// met while working on `path`. The one place where OS codes become failures.
Failure FailureFromErrno(int error_code, std::string_view path);

// The failure behind the exception being handled: a Failure as thrown, memory
// exhaustion as 7, anything else as 51 (internal error). Call only inside a
// catch block.
Failure FailureFromCurrentException();

// "Ocorreu o erro " + number + " - " + description: the message every routine
// that traps a failure hands to the error report.
std::string FailureMessage(const Failure& failure);

}  // namespace banslip
