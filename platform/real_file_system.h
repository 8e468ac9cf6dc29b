// FileSystem on the machine's own files (POSIX).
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
