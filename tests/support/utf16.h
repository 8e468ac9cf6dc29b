// Text as an editor saves it (UTF-16, "Unicode" in Notepad, among others),
// for tests of readers that must take such files.
#pragma once

#include <string>
#include <vector>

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

// `text` (UTF-8) in one of the encodings an editor may save it in.
struct SavedText {
  const char* encoding;
  std::string bytes;
};

// `text` in every such encoding: UTF-8 without and with its byte-order mark,
// Windows-1252, UTF-16 with its mark in either byte order.
inline std::vector<SavedText> AsEditorsSaveIt(const std::string& text) {
  return {{"utf-8", text},
          {"utf-8 with its mark", "\xEF\xBB\xBF" + text},
          {"windows-1252", Utf8ToCp1252(text)},
          {"utf-16 little-endian", Utf16WithMark(text, false)},
          {"utf-16 big-endian", Utf16WithMark(text, true)}};
}

}  // namespace banslip::testing
