/*
 * Finds the file a path means when its letter case or separators differ from those on disk.
 * ResolvePath tries the path as given, then rebuilds it part by part with "/" as the only
 * separator, and last with "\" as one too, so an existing name that holds a backslash wins. A
 * folder is read only where the exact spelling is missing from it.
 */
#include "platform/path_resolver.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

#include "values/text.h"

namespace banslip {
namespace {

bool Exists(const std::string& path) {
  // stat follows links, so a link whose target is gone counts as missing.
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::vector<std::string> SplitComponents(std::string_view path, bool backslash_too) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '/' || (backslash_too && c == '\\')) {
      if (!part.empty()) parts.push_back(std::move(part));
      // A moved-from string has no specified content, so it is emptied before reuse. Empty parts
      // are dropped: "a//b/" gives "a" and "b".
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

// The entry of `folder` that `name` means, by PickIgnoringCase. The exact
// spelling has already been tried by the caller.
std::optional<std::string> MatchEntry(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> matches;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (SameIgnoringCase(candidate, name)) matches.emplace_back(candidate);
  }
  ::closedir(dir);
  const std::optional<size_t> chosen = PickIgnoringCase(matches, name);
  if (!chosen) return std::nullopt;
  return matches[*chosen];
}

// `path` must not be empty, as front() is read at once. With "logs" and "a.txt" on disk,
// "LOGS/A.TXT" grows from "" to "logs" to "logs/a.txt".
std::optional<std::string> ResolveComponents(std::string_view path, bool backslash_too) {
  const bool absolute = path.front() == '/' || (backslash_too && path.front() == '\\');
  std::string resolved = absolute ? "/" : "";
  for (const std::string& part : SplitComponents(path, backslash_too)) {
    const std::string folder = resolved.empty() ? "." : resolved;
    const std::string prefix =
        resolved.empty() ? "" : (resolved.back() == '/' ? resolved : resolved + "/");
    if (part == "." || part == ".." || Exists(prefix + part)) {
      resolved = prefix + part;
      continue;
    }
    std::optional<std::string> entry = MatchEntry(folder, part);
    if (!entry) return std::nullopt;
    resolved = prefix + *entry;
  }
  // "." and ".." were accepted unchecked, so "a.txt/.." on a regular file is refused only here.
  if (resolved.empty() || !Exists(resolved)) return std::nullopt;
  return resolved;
}

}  // namespace

std::optional<std::string> ResolvePath(std::string_view path) {
  if (path.empty()) return std::nullopt;
  std::string as_given(path);
  if (Exists(as_given)) return as_given;
  if (auto resolved = ResolveComponents(path, /*backslash_too=*/false)) return resolved;
  if (path.find('\\') == std::string_view::npos) return std::nullopt;
  return ResolveComponents(path, /*backslash_too=*/true);
}

}  // namespace banslip
