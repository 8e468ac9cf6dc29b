// The hidden file a job is written into before it is handed in
// (".<stem>-<process>-<random>.part"), locked by its writer from before its
// name shows until the writer hands it in or keeps it: a reader that can take
// the lock knows its writer is gone (see spool_leftover.h).
#pragma once

#include <string>
#include <vector>

namespace banslip {

inline constexpr char kHiddenJobExtension[] = ".part";

// A new, empty file at a fresh hidden name made of `stem` in the folder open
// on `folder_fd`, with the permissions `mode` (less the umask), already
// holding its writer's lock (flock, exclusive) when its name appears. Answers
// the open descriptor, for writing, and its name in `*name`; -1 with errno
// set when it cannot be made.
int CreateLockedHiddenFile(int folder_fd, const std::string& stem, unsigned mode,
                           std::string* name);

// 0, or the errno of a sync of the folder open on `folder_fd` that failed:
// what makes a file's new name outlive a power cut.
int SyncFolder(int folder_fd);

// `path` from the root, so that a command shown to the operator works from
// any folder.
std::string FromRoot(const std::string& path);

// The names of the hidden job files in `folder` (".*.part"), sorted; none
// when the folder cannot be read.
std::vector<std::string> HiddenJobFiles(const std::string& folder);

}  // namespace banslip
