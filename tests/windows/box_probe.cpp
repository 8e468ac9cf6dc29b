// A Windows program for the tests: waits (up to SECONDS) for a message box
// whose title is TITLE on the desktop and prints, as UTF-8 with nothing
// added, the text it shows, as another program on the same desktop reads it:
//   box_probe TITLE SECONDS
// Ends with 0 when a box was found, 1 when none came in time.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/system_services.h"
#include "windows/wide_text.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = banslip::ProgramArguments(argc, argv);
  if (arguments.size() != 3) return 2;
  const std::wstring title = banslip::Widen(arguments[1]);
  const DWORD limit = static_cast<DWORD>(std::stoul(arguments[2])) * 1000;
  const DWORD start = ::GetTickCount();
  HWND box = nullptr;
  // "#32770" is the class of every dialog box, MessageBoxW's among them.
  while ((box = ::FindWindowW(L"#32770", title.c_str())) == nullptr) {
    if (::GetTickCount() - start > limit) return 1;
    ::Sleep(100);
  }
  // The box's text is its static control 0xFFFF.
  wchar_t text[4096] = L"";
  ::GetDlgItemTextW(box, 0xFFFF, text, 4096);
  const std::string value = banslip::Narrow(text);
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), value.data(), static_cast<DWORD>(value.size()),
              &written, nullptr);
  return 0;
}
