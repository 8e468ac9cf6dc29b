// ProfileReader on INI files written by desktop installations: UTF-8 (with or
// without BOM), falling back to Windows-1252 when the file is not valid UTF-8;
// CR LF, LF or CR line ends; ";" comment lines; a line without "=" is no key;
// blanks around keys and values are removed; the first of two equal keys wins,
// and only the first of two equal sections is searched; a value in a matching
// pair of double or single quotes loses them. Values are cut in characters,
// not bytes. The file is read afresh on every call.
#pragma once

#include "platform/profile_reader.h"

namespace banslip {

class IniProfileReader : public ProfileReader {
 public:
  // A file name without a folder is looked up in `system_folder`. File names
  // are resolved as ResolvePath does (letter case, "\" separators).
  explicit IniProfileReader(std::string system_folder) : system_folder_(std::move(system_folder)) {}

  std::string GetString(const std::string& section, const std::string& key,
                        const std::string& default_value, size_t size,
                        const std::string& file) override;

 private:
  std::string system_folder_;
};

}  // namespace banslip
