#include "windows/console_box_interface.h"

#include <windows.h>

#include "values/text.h"
#include "windows/wide_text.h"

namespace banslip {

std::string ConsoleBoxText(const std::string& text) {
  std::string box = "[" + std::string(kProgramTitle) + "]\n";
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    box += WithoutControls(std::string_view(text).substr(start, end - start));
    box += '\n';
    start = end + 2;
  }
  // A text that ended its last line gets no empty line of its own.
  if (text.ends_with("\r\n")) box.pop_back();
  box += '\n';
  return box;
}

void ConsoleBoxInterface::ShowError(const std::string& text) {
  const std::string box = ConsoleBoxText(text);
  HANDLE out = ::GetStdHandle(STD_ERROR_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;  // the log keeps the line
  DWORD mode = 0;
  if (::GetConsoleMode(out, &mode)) {
    const std::wstring wide = Widen(box);
    DWORD written = 0;
    ::WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  // One write, so that boxes of several programs sharing a file do not
  // interleave.
  DWORD written = 0;
  ::WriteFile(out, box.data(), static_cast<DWORD>(box.size()), &written, nullptr);
}

}  // namespace banslip
