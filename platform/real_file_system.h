// FileSystem on the machine's own files (POSIX).
//
// AppendToFile holds an exclusive flock on the file for the length of one
// append (waiting about two seconds at most, then appending without it), so
// that an append cut short by a full disk or a file-size limit can cut its own
// bytes off again without touching lines other programs appended meanwhile.
#pragma once

#include "platform/file_system.h"

namespace banslip {

class RealFileSystem : public FileSystem {
 public:
  bool CanOpenForReading(const std::string& path) override;
  bool IsFolder(const std::string& path) override;
  void CreateFolder(const std::string& path) override;
  void AppendToFile(const std::string& path, std::string_view bytes) override;
};

}  // namespace banslip
