/*
 * Returns the computer's local time to the second; SYSTEMTIME's milliseconds are dropped.
 */
#include "windows/local_clock.h"

#include <windows.h>

namespace banslip {

Date LocalClock::Now() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return Date{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

}  // namespace banslip
