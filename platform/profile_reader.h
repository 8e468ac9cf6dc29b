// Reads values from INI (profile) files the way desktop installations wrote
// them.
#pragma once

#include <cstddef>
#include <string>

namespace banslip {

class ProfileReader {
 public:
  virtual ~ProfileReader() = default;

  // The value of `key` in `section` of `file` (section and key matched without
  // regard to letter case), at most `size` - 1 characters of it (a longer value
  // is cut; `size` counts the terminating null of the desktop call, so 43 gives
  // up to 42 characters). A missing file, section or key gives `default_value`
  // with its trailing blanks removed (also cut to size - 1). A key present with
  // an empty value gives "". Never fails: an unreadable file counts as missing.
  // `file` may be a name without a folder; see the implementation for where it
  // is looked up.
  virtual std::string GetString(const std::string& section, const std::string& key,
                                const std::string& default_value, size_t size,
                                const std::string& file) = 0;

  // Where `file` is read from: the path it names (a name without a folder
  // joined to the folder it is looked up in; its folders spelled as on the
  // disk as far as they exist) and whether a file that can be read stands there. Lets a caller
  // tell an operator which file is missing when every key came back as its
  // default. Never fails.
  struct Location {
    std::string path;
    bool readable = false;
    // Not readable because a part of the path fits several entries of its
    // folder that differ only in case, none spelled exactly.
    bool ambiguous = false;
  };
  virtual Location Locate(const std::string& file) = 0;
};

}  // namespace banslip
