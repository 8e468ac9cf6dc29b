// FileSystem in memory: folders and files by path, with switches that make
// the next operations fail as a real disk can.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/file_system.h"
#include "values/failure.h"

namespace banslip {

class FakeFileSystem : public FileSystem {
 public:
  bool CanOpenForReading(const std::string& path) override;
  bool IsFolder(const std::string& path) override;
  void CreateFolder(const std::string& path) override;
  void AppendToFile(const std::string& path, std::string_view bytes) override;
  // `check_failure` when set; else a missing parent folder fails.
  std::optional<Failure> CheckWritable(const std::string& path) override;

  std::set<std::string> folders;             // without a final "/"
  std::map<std::string, std::string> files;  // path -> contents
  std::set<std::string> unreadable;          // files that exist but cannot be read
  std::optional<Failure> create_folder_failure;
  std::optional<Failure> append_failure;
  std::optional<Failure> check_failure;
};

}  // namespace banslip
