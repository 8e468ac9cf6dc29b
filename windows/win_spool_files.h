// The spool folders' files on Windows (spool/spool_files.h).
//
// A folder is held by a handle (FILE_FLAG_BACKUP_SEMANTICS), which follows it
// when it is moved; its names are read under the path Windows gives the
// handle now (GetFinalPathNameByHandleW; Wine gives the path it was opened
// at). A job's hidden file is made at its name (CREATE_NEW: never an
// existing one) by a handle that writes it and shares it for reading and
// deleting only, and that locks one byte far past its data (LockFileEx,
// exclusive) at once: while that handle is open no one can open the file
// without sharing its writing, nor lock that byte, which is how a reader of
// leftovers (OpenLeftover: reading, sharing reading only, the byte locked
// shared) tells a live job from one whose writer is gone. The sharing holds
// from the moment the name exists; the lock also reaches programs the
// sharing does not (under Wine, those of another Wine prefix, which see the
// file between its making and its lock as an empty leftover). Bytes and
// sizes reach the disk by FlushFileBuffers; a folder's names by
// FlushFileBuffers on the folder's handle, where the file system takes it
// (elsewhere its journal keeps them). A name is given without replacing a
// file (MoveFileExW without MOVEFILE_REPLACE_EXISTING). Whether a folder
// takes files is asked by making one (RefusesNewFiles): rights on Windows
// are access lists that only an attempt reads truly. Names may not hold
// : * ? " < > | nor %, which cmd.exe would read as a variable in the
// commands the reports show.
#pragma once

#include <string>

#include "spool/spool_files.h"

namespace banslip {

class WinSpoolFiles : public SpoolFiles {
 public:
  OpenedFolder OpenFolder(const std::string& path, bool make) override;
  std::optional<Failure> Folders(const std::string& path,
                                 std::vector<std::string>* names) override;
  std::optional<Failure> CanMakeFilesIn(const std::string& path, bool or_its_parent) override;
  std::string Join(const std::string& folder, const std::string& name) const override;
  std::string_view ForbiddenInNames() const override { return ":*?\"<>|%"; }
};

// `path` made whole (GetFullPathNameW), so that a command shown to the
// operator works from any folder; `path` itself when Windows cannot tell.
std::string FullPath(const std::string& path);

}  // namespace banslip
