// Loading a service module: one file beside the programs and the one entry
// it exports (platform/module_entries.h). posix/ loads it with dlopen,
// windows/ with LoadLibraryExW; every module is loaded through this call.
//
// A module is looked for only in the folder given (the program's own), never
// on a search path, so that no setting of the environment can choose the code
// that runs. Once loaded it stays loaded until the process ends, so that what
// it made may outlive whoever loaded it; those objects belong to the caller.
#pragma once

#include <optional>
#include <string>

#include "values/failure.h"

namespace banslip {

// The entry named `entry` of the module `folder`/`file`, loaded with the
// libraries it needs (on Windows those beside it first). Throws Failure
// (err::kModuleNotLoaded, naming the module's path and why) when the file
// cannot be loaded or has no such entry.
void* LoadModuleEntry(const std::string& folder, const std::string& file, const char* entry);

// LoadModuleEntry's entry as its type (one of module_entries.h's).
template <typename Entry>
Entry LoadEntry(const std::string& folder, const std::string& file, const char* entry) {
  return reinterpret_cast<Entry>(LoadModuleEntry(folder, file, entry));
}

// Whether LoadModuleEntry would find `entry`: nothing when it does, else its
// failure. Calls nothing of the module.
inline std::optional<Failure> CheckModuleEntry(const std::string& folder, const std::string& file,
                                               const char* entry) {
  try {
    LoadModuleEntry(folder, file, entry);
  } catch (const Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

}  // namespace banslip
