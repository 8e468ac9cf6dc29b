/*
 * Converts text between UTF-8 and UTF-16 in two calls each way, the first to measure and the
 * second to fill, and turns Windows error codes into readable UTF-8 messages.
 */
#include "windows/wide_text.h"

#include <windows.h>

namespace banslip {

std::wstring Widen(std::string_view text) {
  // A length of zero makes the conversion call fail, so empty text returns early.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

std::string WindowsErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  // Windows allocates the buffer, which LocalFree must release; with no arguments supplied,
  // inserts such as %1 stay as they are.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? Narrow(std::wstring_view(buffer, length)) : std::string();
  if (buffer != nullptr) ::LocalFree(buffer);
  // Error 5's "Access is denied.\r\n" ends up as "Access is denied (5)".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "erro do Windows";
  return text + " (" + std::to_string(code) + ")";
}

}  // namespace banslip
