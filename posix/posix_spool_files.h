// The spool folders' files on Linux (spool/spool_files.h): folders held open
// by descriptor, hidden job files made unnamed (O_TMPFILE) and linked in
// once locked (flock, exclusive), synced with fdatasync and fsync, renamed
// with renameat2(RENAME_NOREPLACE), leftovers counted by
// CountWholePages (spool_leftover.h).
#pragma once

#include <string>

#include "spool/spool_files.h"

namespace banslip {

class PosixSpoolFiles : public SpoolFiles {
 public:
  OpenedFolder OpenFolder(const std::string& path, bool make) override;
  std::optional<Failure> Folders(const std::string& path,
                                 std::vector<std::string>* names) override;
  std::optional<Failure> CanMakeFilesIn(const std::string& path, bool or_its_parent) override;
  std::string Join(const std::string& folder, const std::string& name) const override;
  std::string_view ForbiddenInNames() const override { return ""; }
};

// `path` from the root, so that a command shown to the operator works from
// any folder.
std::string FromRoot(const std::string& path);

}  // namespace banslip
