#include "posix/ini_profile_reader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/path_resolver.h"
#include "values/text.h"

namespace banslip {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The whole file as UTF-8 text, or nothing when it cannot be read.
std::optional<std::string> ReadText(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  try {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    // A read the system refuses (a device, /proc/self/mem) throws out of the
    // stream buffer: the file cannot be read, as one that cannot be opened.
    return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  // Only a byte-order mark tells UTF-16 apart: without one such a file is
  // read as the bytes it holds, as the desktop's reader does.
  const std::string_view view = bytes;
  if (view.starts_with(kUtf16LeBom) || view.starts_with(kUtf16BeBom)) {
    return Utf16ToUtf8(view.substr(2), view.starts_with(kUtf16BeBom));
  }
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

// A section as written: its name between the brackets, then its keys in file
// order, each beside its raw value.
struct Section {
  std::string_view name;
  std::vector<std::string_view> keys;
  std::vector<std::string_view> values;
};

std::vector<Section> Sections(std::string_view text) {
  std::vector<Section> sections;
  size_t pos = 0;
  while (pos < text.size()) {
    const std::string_view line = Trimmed(NextLine(text, pos));
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      if (close != std::string_view::npos) sections.push_back({line.substr(1, close - 1), {}, {}});
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || sections.empty()) continue;
    sections.back().keys.push_back(Trimmed(line.substr(0, equals)));
    sections.back().values.push_back(Trimmed(line.substr(equals + 1)));
  }
  return sections;
}

// The raw value of `key` in section `section`, or nothing. Sections and keys
// are chosen by PickIgnoringCase, which takes the first of repeats: only the
// first of two equal sections is searched, and the first of two equal keys
// wins, as the desktop reader does.
std::optional<std::string_view> FindValue(std::string_view text, std::string_view section,
                                          std::string_view key) {
  const std::vector<Section> sections = Sections(text);
  std::vector<std::string_view> names;
  names.reserve(sections.size());
  for (const Section& each : sections) names.push_back(each.name);
  const std::optional<size_t> chosen = PickIgnoringCase(names, section);
  if (!chosen) return std::nullopt;
  const Section& found = sections[*chosen];
  const std::optional<size_t> at = PickIgnoringCase(found.keys, key);
  if (!at) return std::nullopt;
  return found.values[*at];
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

// `named` with its leading folders as they stand on the disk, as far as they
// exist: what to show an operator of a file that was not found.
// Also says whether the first part that was not found fits two or more
// entries of its folder that differ only in case, none spelled exactly: it
// is there, but no guess is made which one is meant.
ProfileReader::Location AsFarAsItExists(const std::string& named) {
  std::string path = named;
  std::replace(path.begin(), path.end(), '\\', '/');
  std::string rest;
  for (size_t slash = path.find_last_of('/'); slash != std::string::npos && slash > 0;
       slash = path.find_last_of('/')) {
    rest = path.substr(slash) + rest;
    path.erase(slash);
    if (const std::optional<std::string> found = ResolvePath(path)) {
      const std::string missing = rest.substr(1, rest.find('/', 1) - 1);
      int fits = 0;
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(*found, error)) {
        if (SameIgnoringCase(entry.path().filename().string(), missing)) ++fits;
      }
      return {*found + rest, false, fits > 1};
    }
  }
  return {named, false, false};
}

}  // namespace

std::string IniProfileReader::GetString(const std::string& section, const std::string& key,
                                        const std::string& default_value, size_t size,
                                        const std::string& file) {
  if (size == 0) return "";
  const size_t most = size - 1;

  std::optional<std::string> path = ResolvePath(Named(file));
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

ProfileReader::Location IniProfileReader::Locate(const std::string& file) {
  const std::string named = Named(file);
  const std::optional<std::string> path = ResolvePath(named);
  // A file that is there but cannot be read is named as it stands.
  if (path) return {*path, ReadText(*path).has_value()};
  return AsFarAsItExists(named);
}

std::string IniProfileReader::Named(const std::string& file) const {
  return HasFolder(file) ? file : system_folder_ + "/" + file;
}

}  // namespace banslip
