#include "windows/console_box_interface.h"

#include <windows.h>

#include "windows/wide_text.h"

namespace banslip {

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
