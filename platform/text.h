// Unicode text as the program keeps it: UTF-8 in std::string, measured and cut in
// characters (code points), never in bytes.
#pragma once

#include <string>
#include <string_view>

namespace banslip {

// Decodes UTF-8. A byte that does not start a valid sequence becomes U+FFFD, so
// any input gives a result and nothing is thrown.
std::u32string Utf8ToUtf32(std::string_view text);
std::string Utf32ToUtf8(std::u32string_view text);

// Number of characters of `text`, counted as Utf8ToUtf32 decodes it.
size_t CharacterCount(std::string_view text);

// True when `bytes` is well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

// True when every byte of `text` is ASCII (below 0x80): then each byte is one
// character, and the conversions below leave every byte but the letters a-z
// as it is.
bool IsAscii(std::string_view text);

// At most `most` characters of `text`, cut between characters, never inside one.
std::string FirstCharacters(std::string_view text, size_t most);

// Upper case by simple one-to-one case mapping: every character maps to exactly
// one character, so the result has as many characters as `text`. Letters with
// no capital of their own (ª, º, ß) stay as they are.
char32_t ToUpper(char32_t c);
std::u32string ToUpper(std::u32string_view text);
std::string ToUpper(std::string_view text);

// Windows-1252, the code page of the printer stream and of the log file: one byte
// per character; a character the code page cannot hold becomes '?'.
std::string Utf8ToCp1252(std::string_view text);
std::string Cp1252ToUtf8(std::string_view bytes);

// Blank handling as the job's texts need it. Only the space character counts as
// a blank.
std::string_view TrimBlanks(std::string_view text);
std::string_view TrimTrailingBlanks(std::string_view text);
std::string_view TrimLeadingBlanks(std::string_view text);

}  // namespace banslip
