/*
 * Shows a small status window while a job runs on the same thread, and shows error boxes. TryOpen
 * registers the class and makes the hidden window; Run shows it, calls the job and hides it again,
 * with shown_ telling ShowError whether the window can own its box. The job occupies the thread
 * that owns the window, so repaints wait until ProcessPendingEvents or a message box's own loop
 * dispatches them.
 */
#include "windows/win32_user_interface.h"

#include <windows.h>

#include "windows/wide_text.h"

namespace banslip {
namespace {

constexpr const wchar_t* kWindowClass = L"BanslipStatusWindow";
constexpr const wchar_t* kWindowText = L"Imprimindo bloquetos banc\u00e1rios ...";
constexpr int kWidth = 320;
constexpr int kHeight = 64;

LRESULT CALLBACK StatusWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint also marks the area as painted. Without it WM_PAINT would keep coming and the
      // loop in ProcessPendingEvents would never find the queue empty.
      HDC dc = ::BeginPaint(window, &paint);
      RECT area;
      ::GetClientRect(window, &area);
      ::FillRect(dc, &area, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
      ::SetBkMode(dc, TRANSPARENT);
      HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
      HICON icon = ::LoadIconW(nullptr, IDI_INFORMATION);
      ::DrawIcon(dc, 16, (area.bottom - 32) / 2, icon);
      RECT text = area;
      // 16 pixels of margin, the 32-pixel icon and 16 more before the text.
      text.left = 64;
      ::DrawTextW(dc, kWindowText, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
      ::SelectObject(dc, old);
      ::EndPaint(window, &paint);
      return 0;
    }
    // DefWindowProcW would destroy the window here and leave window_ holding a dead handle.
    case WM_CLOSE:
      return 0;  // the job ends the window, not the operator
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

std::unique_ptr<Win32UserInterface> Win32UserInterface::TryOpen() {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = StatusWindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = ::LoadCursorW(nullptr, IDC_WAIT);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kWindowClass;
  ::RegisterClassExW(&window_class);  // a second registration fails harmlessly
  // On a 1920 by 1080 screen this gives x = 800 and y = 508.
  const int x = (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
  const int y = (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
  HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kWindowClass, L"Imprime Bloqueto",
                                  WS_POPUP | WS_BORDER, x, y, kWidth, kHeight, nullptr, nullptr,
                                  instance, nullptr);
  if (window == nullptr) return nullptr;
  return std::unique_ptr<Win32UserInterface>(new Win32UserInterface(window));
}

Win32UserInterface::~Win32UserInterface() { ::DestroyWindow(static_cast<HWND>(window_)); }

void Win32UserInterface::Run(const std::function<void()>& activation) {
  HWND window = static_cast<HWND>(window_);
  ::ShowWindow(window, SW_SHOWNORMAL);
  ::UpdateWindow(window);
  shown_ = true;
  ProcessPendingEvents();
  // Declared once the window is shown, so its destructor hides it on return and on an exception
  // alike, and clears shown_ so that a later ShowError does not take a hidden window as owner.
  struct HideAtEnd {
    Win32UserInterface& ui;
    ~HideAtEnd() {
      ::ShowWindow(static_cast<HWND>(ui.window_), SW_HIDE);
      ui.shown_ = false;
      ui.ProcessPendingEvents();
    }
  } hide{*this};
  activation();
}

void Win32UserInterface::ShowError(const std::string& text) {
  const std::wstring body = Widen(text);
  const std::wstring title = Widen(kProgramTitle);
  ::MessageBoxW(shown_ ? static_cast<HWND>(window_) : nullptr, body.c_str(), title.c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | (shown_ ? 0 : MB_TASKMODAL));
}

void Win32UserInterface::ProcessPendingEvents() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

}  // namespace banslip
