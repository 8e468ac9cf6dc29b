// ProfileReader through Windows' own GetPrivateProfileStringW, so that a
// settings file is read by the rules every Windows program meets: UTF-16
// files and files in the ANSI code page, sections and keys without regard to
// letter case, quotes around a value removed, a default's trailing blanks
// removed, a value cut to the buffer's size.
//
// A file named without a folder is looked up where Windows looks it up (the
// Windows folder), unless the installation named a system folder
// (BANSLIP_SYSTEM_DIR): then there.
#pragma once

#include <optional>
#include <string>

#include "platform/profile_reader.h"

namespace banslip {

class WinProfileReader : public ProfileReader {
 public:
  // `system_folder`: where a name without a folder is looked up; nothing:
  // where Windows looks it up.
  explicit WinProfileReader(std::optional<std::string> system_folder)
      : system_folder_(std::move(system_folder)) {}

  std::string GetString(const std::string& section, const std::string& key,
                        const std::string& default_value, size_t size,
                        const std::string& file) override;
  Location Locate(const std::string& file) override;

 private:
  // `file` as handed to Windows: a name without a folder joined to the
  // system folder when one was named.
  std::string Named(const std::string& file) const;

  std::optional<std::string> system_folder_;
};

}  // namespace banslip
