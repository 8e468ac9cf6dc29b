/*
 * Converts through whole code points in both directions, so surrogate pairs are split in one
 * function and joined in the other.
 */
#include "odbc/odbc_text.h"

#include "values/text.h"

namespace banslip::odbc {

WideText ToWide(std::string_view text) {
  WideText wide;
  wide.reserve(text.size());
  for (const char32_t c : Utf8ToUtf32(text)) {
    if (c >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: its upper bits, 0x3D, give 0xD83D and its low ten bits,
      // 0x200, give 0xDE00.
      wide.push_back(static_cast<SQLWCHAR>(0xD800 + ((c - 0x10000) >> 10)));
      wide.push_back(static_cast<SQLWCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      wide.push_back(static_cast<SQLWCHAR>(c));
    }
  }
  return wide;
}

std::string FromWide(const SQLWCHAR* text, size_t units) {
  std::u32string code_points;
  code_points.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    const char32_t unit = text[i];
    // A high half counts only with a low half right after it within `units`; the pair then uses up
    // both units.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      code_points.push_back(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit < 0xE000) {
      code_points.push_back(0xFFFD);
    } else {
      code_points.push_back(unit);
    }
  }
  return Utf32ToUtf8(code_points);
}

}  // namespace banslip::odbc
