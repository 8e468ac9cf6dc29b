// What the host database's opening and marking ask of a file or folder, on
// the system the programs are built for (posix/ or windows/ answers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace banslip {

// The size in bytes of the regular file `path` names (links followed);
// nothing when it names no regular file. Never fails.
std::optional<uint64_t> RegularFileSize(const std::string& path);

// True when `path` does not depend on the current folder ("/x" here;
// "C:\x", "\\server\share\x" on Windows).
bool IsAbsolutePath(const std::string& path);

// The first `size` bytes of the file `path` (fewer when it is shorter), and
// whether every user of the machine may read it (on Linux its others-read
// bit; on Windows a right to read in its access list for Everyone,
// Authenticated Users, Users, Guests or Anonymous, or no list at all). Throws Failure as FailureFromErrno does for `shown_name` when the
// file cannot be opened or read.
struct FileHead {
  std::string bytes;
  bool others_may_read = false;
};
FileHead ReadFileHead(const std::string& path, size_t size, const std::string& shown_name);

// True when this user is refused creating a file in the folder `folder` (no
// right to write it, a read-only folder); false when it may, or when that
// cannot be told (a missing folder: whoever opens it says so). Writes
// nothing that outlasts the call.
bool RefusesNewFiles(const std::string& folder);

}  // namespace banslip
