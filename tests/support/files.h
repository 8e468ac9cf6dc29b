// Reading, writing and listing files the way the tests look at what a run
// left behind: whole files as bytes, folder listings sorted.
#pragma once

#include <string>
#include <vector>

namespace banslip::testing {

// The bytes of the file at `path`; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Replaces the file at `path` with `bytes` (created when missing).
void WriteFile(const std::string& path, const std::string& bytes);

// True when something (a file, a folder, a link even dangling) is at `path`.
bool Exists(const std::string& path);

// Names of the entries directly in `folder` (hidden ones too), sorted; empty
// when it cannot be listed.
std::vector<std::string> Entries(const std::string& folder);

// Every file and folder under `folder`, as paths relative to it (folders with
// a trailing "/"), sorted.
std::vector<std::string> Tree(const std::string& folder);

// The paths of the entries of `folder` whose name starts with `prefix`,
// sorted by name.
std::vector<std::string> FilesStarting(const std::string& folder, const std::string& prefix);

}  // namespace banslip::testing
