/*
 * Gives the tests plain calls for reading, writing and listing files, where a path that cannot be
 * opened reads as an empty string and lists as an empty folder.
 */
#include "tests/support/files.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace banslip::testing {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool Exists(const std::string& path) {
  // lstat looks at the link itself; stat would follow it and miss one whose target is gone.
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> paths;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    // With folder "/t", the file "/t/a/b.txt" gives two entries, "a/" and "a/b.txt".
    paths.push_back(std::filesystem::relative(it->path(), folder).string() +
                    (it->is_directory() ? "/" : ""));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::string> FilesStarting(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& name : Entries(folder)) {
    // rfind from position 0 can match only at the start, so "Tavlo-" finds "Tavlo-1" but not
    // ".Tavlo-1". An empty prefix matches every name.
    if (name.rfind(prefix, 0) == 0) found.push_back(folder + "/" + name);
  }
  return found;
}

}  // namespace banslip::testing
