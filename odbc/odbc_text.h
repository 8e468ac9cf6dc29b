// Text as the driver manager's wide functions take and give it (SQLWCHAR:
// UTF-16 on Windows and in unixODBC alike), and the program's UTF-8.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif
#include <sqltypes.h>

#include <string>
#include <string_view>

namespace banslip::odbc {

using WideText = std::basic_string<SQLWCHAR>;

// `text` (UTF-8) as UTF-16; characters past the Basic Multilingual Plane as
// surrogate pairs, bytes that are no UTF-8 as U+FFFD.
WideText ToWide(std::string_view text);

// `units` UTF-16 code units from `text` as UTF-8; a lone surrogate as U+FFFD.
std::string FromWide(const SQLWCHAR* text, size_t units);
inline std::string FromWide(const WideText& text) { return FromWide(text.data(), text.size()); }

}  // namespace banslip::odbc
