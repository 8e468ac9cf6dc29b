#include "platform/ini_profile_reader.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/path_resolver.h"
#include "platform/text.h"

namespace banslip {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a == b || ToUpper(a) == ToUpper(b);
}

// The whole file as UTF-8 text, or nothing when it cannot be read.
std::optional<std::string> ReadText(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  // Files saved by older editors are in the Windows code page; anything that is
  // not well-formed UTF-8 is taken as such.
  if (!IsValidUtf8(bytes)) return Cp1252ToUtf8(bytes);
  if (std::string_view(bytes).starts_with(kUtf8Bom)) bytes.erase(0, kUtf8Bom.size());
  return bytes;
}

// The next line of `text` from `pos`, which moves past its end (CR LF, LF or CR).
std::string_view NextLine(std::string_view text, size_t& pos) {
  const size_t start = pos;
  const size_t end = text.find_first_of("\r\n", start);
  if (end == std::string_view::npos) {
    pos = text.size();
    return text.substr(start);
  }
  pos = end + 1;
  if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  return text.substr(start, end - start);
}

// The raw value of `key` in the first section named `section`, or nothing.
// Only the first of two equal sections is searched, and the first of two equal
// keys wins, as the desktop reader does.
std::optional<std::string_view> FindValue(std::string_view text, std::string_view section,
                                          std::string_view key) {
  enum class Where { kBefore, kInside, kAfter } where = Where::kBefore;
  size_t pos = 0;
  while (pos < text.size() && where != Where::kAfter) {
    const std::string_view line = Trimmed(NextLine(text, pos));
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      if (close == std::string_view::npos) continue;
      const bool match = SameIgnoringCase(line.substr(1, close - 1), section);
      if (where == Where::kInside) {
        where = Where::kAfter;
      } else if (match) {
        where = Where::kInside;
      }
      continue;
    }
    if (where != Where::kInside) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (SameIgnoringCase(Trimmed(line.substr(0, equals)), key)) {
      return Trimmed(line.substr(equals + 1));
    }
  }
  return std::nullopt;
}

std::string_view WithoutQuotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

bool HasFolder(const std::string& file) {
  return file.find('/') != std::string::npos || file.find('\\') != std::string::npos;
}

}  // namespace

std::string IniProfileReader::GetString(const std::string& section, const std::string& key,
                                        const std::string& default_value, size_t size,
                                        const std::string& file) {
  if (size == 0) return "";
  const size_t most = size - 1;

  const std::string named = HasFolder(file) ? file : system_folder_ + "/" + file;
  std::optional<std::string> path = ResolvePath(named);
  std::optional<std::string> text;
  if (path) text = ReadText(*path);
  if (text) {
    std::optional<std::string_view> value = FindValue(*text, section, key);
    if (value) return FirstCharacters(WithoutQuotes(*value), most);
  }
  std::string_view fallback = default_value;
  while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
  return FirstCharacters(fallback, most);
}

}  // namespace banslip
