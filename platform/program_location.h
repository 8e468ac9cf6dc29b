// Where the running program lies and what it is called.
#pragma once

#include <string>

namespace banslip {

struct ProgramLocation {
  std::string folder;  // the executable's folder, without a final "/" (but "/" for the root)
  std::string name;    // the executable's file name without folder and extension
};

// Read from /proc/self/exe; falls back to `argv0` when that cannot be read.
ProgramLocation CurrentProgramLocation(const char* argv0);

}  // namespace banslip
