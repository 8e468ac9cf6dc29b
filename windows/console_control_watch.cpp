#include "windows/console_control_watch.h"

#include <windows.h>

#include <csignal>

#include "values/failure.h"
#include "windows/wide_text.h"

namespace banslip {
namespace {

// The number a closed console is known by, as SIGHUP is on Linux.
constexpr int kHangUp = 1;

// The one watch the handler reports to. Windows gives the handler no
// argument; the watch sets it while it lives and clears it as it goes.
std::atomic<ConsoleControlWatch*> the_watch{nullptr};

// Windows gives a closed console about five seconds, a logoff or shutdown
// somewhat more; the job ends in order well within that.
constexpr std::chrono::milliseconds kLongestEnd{4500};

BOOL WINAPI OnControl(DWORD control_type) {
  ConsoleControlWatch* watch = the_watch.load();
  if (watch == nullptr) return FALSE;
  if (watch->Take(control_type)) watch->AwaitEnd(kLongestEnd);
  return TRUE;
}

}  // namespace

ConsoleControlWatch::ConsoleControlWatch() {
  arrived_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  finished_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (arrived_ == nullptr || finished_ == nullptr) {
    throw Failure{err::kModuleNotLoaded,
                  "Os pedidos de parada não puderam ser vigiados: " +
                      WindowsErrorText(::GetLastError())};
  }
  the_watch.store(this);
  if (!::SetConsoleCtrlHandler(OnControl, TRUE)) {
    the_watch.store(nullptr);
    throw Failure{err::kModuleNotLoaded,
                  "Os pedidos de parada não puderam ser vigiados: " +
                      WindowsErrorText(::GetLastError())};
  }
}

ConsoleControlWatch::~ConsoleControlWatch() {
  ::SetEvent(finished_);
  // A handler still waiting returns now, and Windows ends the process; one
  // that comes later finds no watch and lets Windows act as it would.
  the_watch.store(nullptr);
  ::SetConsoleCtrlHandler(OnControl, FALSE);
  // The events stay: a handler on its way out may still touch them, and the
  // process ends soon after the watch.
}

bool ConsoleControlWatch::Take(unsigned long control_type) {
  int number = SIGINT;
  bool ends_process = false;
  switch (control_type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      number = SIGINT;
      break;
    case CTRL_CLOSE_EVENT:
      number = kHangUp;
      ends_process = true;
      break;
    default:  // CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT
      number = SIGTERM;
      ends_process = true;
      break;
  }
  int none = 0;
  pending_.compare_exchange_strong(none, number);
  ::SetEvent(arrived_);
  return ends_process;
}

void ConsoleControlWatch::AwaitEnd(std::chrono::milliseconds longest) {
  ::WaitForSingleObject(finished_, static_cast<DWORD>(longest.count()));
}

int ConsoleControlWatch::Interruption() {
  if (first_ == 0) {
    const int pending = pending_.load();
    if (pending != 0) {
      first_ = pending;
      first_seen_ = std::chrono::steady_clock::now();
    }
  }
  // Seen: a pause no longer wakes for it.
  if (first_ != 0) ::ResetEvent(arrived_);
  return first_;
}

void ConsoleControlWatch::Pause(std::chrono::milliseconds pause) {
  ::WaitForSingleObject(arrived_, static_cast<DWORD>(pause.count()));
}

}  // namespace banslip
