// Unicode text as the program keeps it: UTF-8 in std::string, measured and cut in
// characters (code points), never in bytes.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace banslip {

// Decodes UTF-8. A byte that does not start a valid sequence becomes U+FFFD, so
// any input gives a result and nothing is thrown.
std::u32string Utf8ToUtf32(std::string_view text);
std::string Utf32ToUtf8(std::u32string_view text);

// Decodes the one character at byte `*pos` of `text` (which must be before its
// end) as Utf8ToUtf32 would, and moves `*pos` past it.
char32_t DecodeUtf8At(std::string_view text, size_t* pos);

// Number of characters of `text`, counted as Utf8ToUtf32 decodes it.
size_t CharacterCount(std::string_view text);

// True when `bytes` is well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

// True when every byte of `text` is ASCII (below 0x80): then each byte is one
// character, and the conversions below leave every byte but the letters a-z
// as it is.
bool IsAscii(std::string_view text);

// True when `bytes` has no control bytes but blanks and line breaks, as text
// people write does: a database file has NUL bytes in its first page, an
// encrypted one is random bytes, among even a few dozen of which some are
// control bytes.
bool LooksLikeText(std::string_view bytes);

// At most `most` characters of `text`, cut between characters, never inside one.
std::string FirstCharacters(std::string_view text, size_t most);

// Upper case by simple one-to-one case mapping: every character maps to exactly
// one character, so the result has as many characters as `text`. Letters with
// no capital of their own (ª, º, ß) stay as they are.
char32_t ToUpper(char32_t c);
std::u32string ToUpper(std::u32string_view text);
std::string ToUpper(std::string_view text);

// Every character whose upper case (ToUpper) differs from it, by that upper
// case, in code point order: the other spellings of each capital.
const std::map<char32_t, std::vector<char32_t>>& LowerForms();

// The one comparison of names without regard to letter case, for every name the
// program looks up: tables, indexes and fields of the database, sections and
// keys of the settings file, files and folders on disk, printers. True when `a`
// and `b` are equal byte for byte, or are both well-formed UTF-8 and equal
// after ToUpper. Bytes that are not UTF-8 would all decode to U+FFFD and so look
// alike: such a name only ever matches itself.
bool SameIgnoringCase(std::string_view a, std::string_view b);

// Which of `candidates` the name `wanted` means, when case is ignored; the one
// rule for names that differ only in case:
//   1. a candidate spelled exactly as `wanted` is chosen;
//   2. else, when the candidates that SameIgnoringCase `wanted` all have one
//      spelling, that spelling is chosen;
//   3. else (two or more spellings, none exact) the name is ambiguous and
//      nothing is chosen.
// Never guessing keeps a lookup from settling, by list or directory order, on
// one of two different things (two databases, two printers) that the name fits
// equally. The index answered is that of the first candidate with the chosen
// spelling, so where a list holds repeats (keys of a settings file) the first
// one wins. Nothing when no candidate matches.
std::optional<size_t> PickIgnoringCase(std::span<const std::string> candidates,
                                       std::string_view wanted);
std::optional<size_t> PickIgnoringCase(std::span<const std::string_view> candidates,
                                       std::string_view wanted);

// Windows-1252, the code page of the printer stream and of the log file: one byte
// per character; a character the code page cannot hold becomes '?'.
std::string Utf8ToCp1252(std::string_view text);
std::string Cp1252ToUtf8(std::string_view bytes);

// `bytes` (after the byte-order mark) as UTF-16 in the byte order given, in
// UTF-8. A lone surrogate becomes U+FFFD, as does an odd last byte: a value
// with one bad character still reads, and the text around it too.
std::string Utf16ToUtf8(std::string_view bytes, bool big_endian);

// `text` with every control character (C0, DEL and C1) made a space, so that
// a text that carries what others typed (a field of the host's database, a
// path on the command line) shows on one line of a log or a terminal: a CR or
// LF among it cannot end the line early and let the rest pass for a line of
// its own, nor an escape sequence command the terminal. Keeps the length in
// characters.
std::string WithoutControls(std::string_view text);

// Blank handling as the job's texts need it. Only the space character counts as
// a blank.
std::string_view TrimBlanks(std::string_view text);
std::string_view TrimTrailingBlanks(std::string_view text);
std::string_view TrimLeadingBlanks(std::string_view text);

}  // namespace banslip
