/*
 * Answers file operations from in-memory sets and a map, giving the errno failures a disk would.
 * CreateFolder and AppendToFile want the parent in `folders` first, so a tree is built from the
 * top down. A failure switch is tested before anything else and stays set until the test clears
 * it.
 */
#include "tests/fakes/fake_file_system.h"

#include <cerrno>

namespace banslip {
namespace {

// The size test keeps "/" whole and stops an empty path from reaching back().
std::string WithoutFinalSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// "a/b" gives "a", "/a" gives "/" and "a" gives ""; callers ask for no folder entry in the last
// two cases.
std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool FakeFileSystem::CanOpenForReading(const std::string& path) {
  return files.count(path) != 0 && unreadable.count(path) == 0;
}

bool FakeFileSystem::IsFolder(const std::string& path) {
  return folders.count(WithoutFinalSlash(path)) != 0;
}

void FakeFileSystem::CreateFolder(const std::string& path) {
  if (create_folder_failure) throw *create_folder_failure;
  const std::string folder = WithoutFinalSlash(path);
  if (files.count(folder) != 0) throw FailureFromErrno(EEXIST, folder);
  const std::string parent = Parent(folder);
  if (!parent.empty() && parent != "/" && folders.count(parent) == 0) {
    throw FailureFromErrno(ENOENT, folder);
  }
  folders.insert(folder);
}

void FakeFileSystem::AppendToFile(const std::string& path, std::string_view bytes) {
  if (append_failure) throw *append_failure;
  const std::string parent = Parent(path);
  if (!parent.empty() && parent != "/" && folders.count(parent) == 0) {
    throw FailureFromErrno(ENOENT, path);
  }
  files[path].append(bytes);
}

std::optional<Failure> FakeFileSystem::CheckWritable(const std::string& path) {
  if (check_failure) return check_failure;
  std::string bare = path;
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  // Something that exists passes even when its parent is not in `folders`.
  if (folders.count(bare) != 0 || files.count(bare) != 0) return std::nullopt;
  const std::string parent = Parent(bare);
  if (!parent.empty() && parent != "/" && folders.count(parent) == 0) {
    return FailureFromErrno(ENOENT, path);
  }
  return std::nullopt;
}

}  // namespace banslip
