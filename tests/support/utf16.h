// Text as an editor saves it in UTF-16 ("Unicode" in Notepad), for tests of
// readers that must take such files.
#pragma once

#include <string>

#include "values/text.h"

namespace banslip::testing {

// `text` (UTF-8) as UTF-16 with its byte-order mark, little-endian (Notepad's
// "Unicode") or big-endian ("Unicode big endian"); characters past the Basic
// Multilingual Plane as surrogate pairs.
inline std::string Utf16WithMark(const std::string& text, bool big_endian) {
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  const auto put = [&](char16_t unit) {
    const char hi = static_cast<char>(unit >> 8);
    const char lo = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  };
  for (const char32_t c : Utf8ToUtf32(text)) {
    if (c >= 0x10000) {
      put(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      put(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      put(static_cast<char16_t>(c));
    }
  }
  return bytes;
}

}  // namespace banslip::testing
