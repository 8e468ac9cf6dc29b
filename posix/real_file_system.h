// FileSystem on the machine's own files (POSIX).
//
// AppendToFile holds an exclusive flock on the file for the length of one
// append (waiting about two seconds at most, then appending without it), so
// that an append cut short by a full disk or a file-size limit can cut its own
// bytes off again without touching lines other programs appended meanwhile.
// It opens the file without following a link in its place and without waiting
// for a pipe's reader, then writes only when what it opened is a regular
// file. A file it creates in a folder the folder's group may write, and that
// belongs to that group (as a set-group-id folder makes it), is made readable
// and writable by the group, whatever the umask, so that every member of a
// group sharing a log folder appends to the same log.
// CanOpenForReading opens nothing but a regular file.
#pragma once

#include "platform/file_system.h"

namespace banslip {

class RealFileSystem : public FileSystem {
 public:
  bool CanOpenForReading(const std::string& path) override;
  bool IsFolder(const std::string& path) override;
  void CreateFolder(const std::string& path) override;
  void AppendToFile(const std::string& path, std::string_view bytes) override;
  std::optional<Failure> CheckWritable(const std::string& path) override;
};

}  // namespace banslip
