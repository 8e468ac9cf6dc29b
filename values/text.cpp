#include "values/text.h"

#include <array>

namespace banslip {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80-0x9F. The five bytes the code page leaves undefined
// map to the C1 control of the same value, as the desktop conversion does, so
// that any byte survives a round trip.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes one UTF-8 sequence at `text[*pos]`, advancing `*pos`. Overlong
// forms, surrogates and values past U+10FFFF are invalid: the first byte
// becomes U+FFFD and decoding goes on with the next byte.
char32_t DecodeOne(std::string_view text, size_t* pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(*pos);
  if (lead < 0x80) {
    ++*pos;
    return lead;
  }
  int length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    ++*pos;
    return kReplacement;
  }
  if (*pos + static_cast<size_t>(length) > text.size()) {
    ++*pos;
    return kReplacement;
  }
  for (int i = 1; i < length; ++i) {
    const unsigned char next = byte(*pos + static_cast<size_t>(i));
    if ((next & 0xC0) != 0x80) {
      ++*pos;
      return kReplacement;
    }
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++*pos;
    return kReplacement;
  }
  *pos += static_cast<size_t>(length);
  return value;
}

void EncodeOne(char32_t c, std::string* out) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

char32_t DecodeUtf8At(std::string_view text, size_t* pos) {
  return DecodeOne(text, pos);
}

std::u32string Utf8ToUtf32(std::string_view text) {
  std::u32string result;
  result.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) result.push_back(DecodeOne(text, &pos));
  return result;
}

std::string Utf32ToUtf8(std::u32string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char32_t c : text) EncodeOne(c, &result);
  return result;
}

size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    DecodeOne(text, &pos);
    ++count;
  }
  return count;
}

std::string FirstCharacters(std::string_view text, size_t most) {
  std::u32string chars = Utf8ToUtf32(text);
  if (chars.size() <= most) return std::string(text);
  chars.resize(most);
  return Utf32ToUtf8(chars);
}

bool IsValidUtf8(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t before = pos;
    if (DecodeOne(bytes, &pos) == kReplacement) {
      // A literal U+FFFD is valid; a decoding failure advances by one byte.
      if (pos - before != 3) return false;
    }
  }
  return true;
}

char32_t ToUpper(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c < 0xE0) return c;  // includes µ, ª, º and ß, which keep their form
  if (c <= 0xFE) return c == 0xF7 ? c : c - 0x20;  // Latin-1 letters, not ÷
  if (c == 0xFF) return 0x178;                     // ÿ -> Ÿ
  if (c >= 0x100 && c <= 0x17F) {                  // Latin Extended-A
    if (c == 0x131) return U'I';                   // dotless i
    if (c == 0x17F) return U'S';                   // long s
    if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x178) return c;
    const bool odd_pairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    const bool is_lower = odd_pairs ? (c % 2 == 0) : (c % 2 == 1);
    return is_lower ? c - 1 : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? 0x3A3 : c - 0x20;  // Greek
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;                       // Cyrillic
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

std::u32string ToUpper(std::u32string_view text) {
  std::u32string result(text);
  for (char32_t& c : result) c = ToUpper(c);
  return result;
}

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool LooksLikeText(std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x7F) return false;
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\v' &&
        byte != '\f') {
      return false;
    }
  }
  return true;
}

// Slip lines are nearly all plain ASCII and every one is upper-cased and
// converted: those skip the decoding.
std::string ToUpper(std::string_view text) {
  if (IsAscii(text)) {
    std::string result(text);
    for (char& c : result) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    }
    return result;
  }
  return Utf32ToUtf8(ToUpper(Utf8ToUtf32(text)));
}

const std::map<char32_t, std::vector<char32_t>>& LowerForms() {
  // Built once, at the first seek that needs it, and never changed after.
  static const std::map<char32_t, std::vector<char32_t>> forms = [] {
    std::map<char32_t, std::vector<char32_t>> found;
    for (char32_t c = 0; c < 0x110000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;  // no character of UTF-8 text
      const char32_t upper = ToUpper(c);
      if (upper != c) found[upper].push_back(c);
    }
    return found;
  }();
  return forms;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Names are nearly always ASCII: compared in place while they are, with no
  // decoding and no copy. Up to a byte of 0x80 or more, each byte is one
  // character in both names, so the first pair of ASCII letters that differ
  // answers for the whole name.
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; };
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x >= 0x80 || y >= 0x80) {
      if (!IsValidUtf8(a) || !IsValidUtf8(b)) return false;
      return ToUpper(Utf8ToUtf32(a)) == ToUpper(Utf8ToUtf32(b));
    }
    if (upper(a[i]) != upper(b[i])) return false;
  }
  // One name is an ASCII start of the other: the longer has more characters.
  return a.size() == b.size();
}

namespace {

template <typename Name>
std::optional<size_t> Pick(std::span<const Name> candidates, std::string_view wanted) {
  std::optional<size_t> chosen;
  bool ambiguous = false;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const std::string_view name = candidates[i];
    if (name == wanted) return i;
    if (ambiguous || !SameIgnoringCase(name, wanted)) continue;
    if (!chosen) {
      chosen = i;
    } else if (name != std::string_view(candidates[*chosen])) {
      ambiguous = true;  // an exact spelling further on still wins
    }
  }
  if (ambiguous) return std::nullopt;
  return chosen;
}

}  // namespace

std::optional<size_t> PickIgnoringCase(std::span<const std::string> candidates,
                                       std::string_view wanted) {
  return Pick(candidates, wanted);
}

std::optional<size_t> PickIgnoringCase(std::span<const std::string_view> candidates,
                                       std::string_view wanted) {
  return Pick(candidates, wanted);
}

std::string Utf8ToCp1252(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  std::string result;
  result.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = DecodeOne(text, &pos);
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      result.push_back(static_cast<char>(c));
      continue;
    }
    char byte = '?';
    for (size_t i = 0; i < kCp1252High.size(); ++i) {
      if (kCp1252High[i] == c) {
        byte = static_cast<char>(0x80 + i);
        break;
      }
    }
    result.push_back(byte);
  }
  return result;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string result;
  result.reserve(bytes.size());
  for (char b : bytes) {
    const auto byte = static_cast<unsigned char>(b);
    EncodeOne(byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : char32_t{byte}, &result);
  }
  return result;
}

namespace {

bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string WithoutControls(std::string_view text) {
  if (IsAscii(text)) {
    std::string result(text);
    for (char& c : result) {
      if (IsControl(static_cast<unsigned char>(c))) c = ' ';
    }
    return result;
  }
  std::u32string characters = Utf8ToUtf32(text);
  for (char32_t& c : characters) {
    if (IsControl(c)) c = U' ';
  }
  return Utf32ToUtf8(characters);
}

std::string_view TrimLeadingBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view TrimTrailingBlanks(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view TrimBlanks(std::string_view text) {
  return TrimTrailingBlanks(TrimLeadingBlanks(text));
}

std::string Utf16ToUtf8(std::string_view bytes, bool big_endian) {
  std::u32string text;
  text.reserve(bytes.size() / 2);
  const auto unit = [&](size_t at) -> char32_t {
    const auto hi = static_cast<unsigned char>(bytes[big_endian ? at : at + 1]);
    const auto lo = static_cast<unsigned char>(bytes[big_endian ? at + 1 : at]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  size_t at = 0;
  for (; at + 1 < bytes.size(); at += 2) {
    const char32_t first = unit(at);
    if (first >= 0xD800 && first <= 0xDBFF && at + 3 < bytes.size()) {
      const char32_t second = unit(at + 2);
      if (second >= 0xDC00 && second <= 0xDFFF) {
        text += 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
        at += 2;
        continue;
      }
    }
    text += (first >= 0xD800 && first <= 0xDFFF) ? U'\uFFFD' : first;
  }
  if (at < bytes.size()) text += U'\uFFFD';
  return Utf32ToUtf8(text);
}

}  // namespace banslip
