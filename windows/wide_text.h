// The Windows API speaks UTF-16; the rest of the programs speak UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace banslip {

// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring Widen(std::string_view text);

// UTF-16 to UTF-8; lone surrogates become U+FFFD.
std::string Narrow(std::wstring_view text);

// The system's description of the Windows error `code` (GetLastError), in
// UTF-8, without its final line break, followed by the code itself.
std::string WindowsErrorText(unsigned long code);

}  // namespace banslip
