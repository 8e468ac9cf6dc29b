/*
 * Works out, position by position, the characters that share an upper case, and combines them into
 * a key's other spellings or into the two ends of the range they span. Both results rest on the
 * same per-position sets, so a caller that gets no list can fall back on the range.
 */
#include "odbc/key_spellings.h"

#include <algorithm>

#include "values/text.h"

namespace banslip::odbc {
namespace {

// The characters each position may hold: its upper case and every character
// that upper-cases to it.
std::vector<std::u32string> Forms(std::string_view key) {
  std::vector<std::u32string> forms;
  for (const char32_t c : ToUpper(Utf8ToUtf32(key))) {
    std::u32string here(1, c);
    if (const auto found = LowerForms().find(c); found != LowerForms().end()) {
      here.append(found->second.begin(), found->second.end());
    }
    forms.push_back(std::move(here));
  }
  return forms;
}

}  // namespace

std::optional<std::vector<std::string>> OtherSpellings(std::string_view key, size_t most) {
  const std::vector<std::u32string> forms = Forms(key);
  // The product includes the key itself, hence most + 1. Stopping here keeps a long key from
  // building a huge list or overflowing count.
  size_t count = 1;
  for (const std::u32string& here : forms) {
    count *= here.size();
    if (count > most + 1) return std::nullopt;
  }
  std::vector<std::string> spellings;
  std::vector<size_t> at(forms.size(), 0);
  for (size_t n = 0; n < count; ++n) {
    std::u32string spelling;
    for (size_t i = 0; i < forms.size(); ++i) spelling.push_back(forms[i][at[i]]);
    std::string text = Utf32ToUtf8(spelling);
    if (text != key) spellings.push_back(std::move(text));
    // Counts like an odometer, the last position fastest: with two forms a letter, two letters
    // give four combinations.
    for (size_t i = forms.size(); i-- > 0;) {
      if (++at[i] < forms[i].size()) break;
      at[i] = 0;
    }
  }
  // The key may itself not be among the combinations, which leaves one spelling too many.
  if (spellings.size() > most) return std::nullopt;
  return spellings;
}

std::pair<std::string, std::string> SpellingBounds(std::string_view key) {
  std::u32string least, greatest;
  for (const std::u32string& here : Forms(key)) {
    least.push_back(*std::min_element(here.begin(), here.end()));
    greatest.push_back(*std::max_element(here.begin(), here.end()));
  }
  return {Utf32ToUtf8(least), Utf32ToUtf8(greatest)};
}

}  // namespace banslip::odbc
