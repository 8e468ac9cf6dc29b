// ProfileReader on INI files written by desktop installations: UTF-16 with a
// byte-order mark (little- or big-endian, as Notepad saves "Unicode"), UTF-8
// (with or without BOM), falling back to Windows-1252 when the file is not
// valid UTF-8;
// CR LF, LF or CR line ends; ";" comment lines; a line without "=" is no key;
// blanks around keys and values are removed; sections and keys are found as
// PickIgnoringCase chooses among their spellings: the first of two equal keys
// wins, only the first of two equal sections is searched, and a name that fits
// two spellings, neither exact, finds nothing; a value in a matching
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
  Location Locate(const std::string& file) override;

 private:
  // `file` as named: a name without a folder joined to the system folder.
  std::string Named(const std::string& file) const;

  std::string system_folder_;
};

}  // namespace banslip
