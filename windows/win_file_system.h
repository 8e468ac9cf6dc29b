// FileSystem on Windows' files.
//
// AppendToFile opens the file for appending only (FILE_APPEND_DATA), shared
// with every other writer, so that each write lands whole at the file's end
// even with other programs appending at once; it locks the file's end for
// the length of one append (waiting about two seconds at most, then
// appending without the lock), so that an append cut short (a full disk, a
// quota) can cut its own bytes off again without touching lines other
// programs appended meanwhile. A reparse point (a symbolic link, a junction)
// in the file's place is not followed, and only a file on a disk is written:
// a folder, a device or a pipe is refused. CheckWritable opens an existing
// file as AppendToFile would, and asks a folder by making (and at once
// deleting) a file of its own in it: rights on Windows are access lists that
// only an attempt reads truly.
#pragma once

#include "platform/file_system.h"

namespace banslip {

class WinFileSystem : public FileSystem {
 public:
  bool CanOpenForReading(const std::string& path) override;
  bool IsFolder(const std::string& path) override;
  void CreateFolder(const std::string& path) override;
  void AppendToFile(const std::string& path, std::string_view bytes) override;
  std::optional<Failure> CheckWritable(const std::string& path) override;
};

}  // namespace banslip
