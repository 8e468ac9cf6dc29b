// The few file and folder operations the error log needs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "values/failure.h"

namespace banslip {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // True when `path` names a regular file (links followed) that can be opened
  // for reading now. Never fails and never waits: a folder, a named pipe, a
  // device, an empty or missing path and an unreadable file give false.
  virtual bool CanOpenForReading(const std::string& path) = 0;

  // True when `path` names an existing folder (a final "/" is allowed; a link
  // to a folder counts). Never fails.
  virtual bool IsFolder(const std::string& path) = 0;

  // Creates the one folder `path` (its parent must exist). Throws Failure when
  // it cannot.
  virtual void CreateFolder(const std::string& path) = 0;

  // Appends `bytes` to the file at `path`, creating it when missing and never
  // shortening it, in one write, so that lines appended by several processes at
  // once never interleave. Throws Failure when the file cannot be opened or the
  // bytes cannot all be written; nothing is left half-written that can be
  // taken back. Only a regular file is written: a symbolic link in the
  // file's place is not followed (nor is a file created where it points), a
  // named pipe is not waited on, and these, a folder or a device all throw
  // Failure. Links in the folders leading to the file are followed. A file
  // created in a folder its group may write, belonging to that group, gets
  // the group's read and write permission (a log folder the machine's users
  // share through a set-group-id folder).
  virtual void AppendToFile(const std::string& path, std::string_view bytes) = 0;

  // Whether this process could write `path` now, creating and changing
  // nothing: an existing file AppendToFile would open (a regular file it may
  // write), or, with a final "/", an existing folder it may create files in;
  // or, missing, one its folder would let it create. Nothing when it could;
  // else the failure the write would meet (70 for want of permission).
  virtual std::optional<Failure> CheckWritable(const std::string& path) = 0;
};

}  // namespace banslip
