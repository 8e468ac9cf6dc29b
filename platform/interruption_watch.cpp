#include "platform/interruption_watch.h"

#include <signal.h>

namespace banslip {
namespace {

// Windows has no SIGHUP; its edition names a closed console by Linux's number.
#ifdef SIGHUP
constexpr int kHangUpSignal = SIGHUP;
#else
constexpr int kHangUpSignal = 1;
#endif

}  // namespace

const char* InterruptionName(int signal_number) {
  switch (signal_number) {
    case SIGTERM:
      return "SIGTERM";
    case kHangUpSignal:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    default:
      return "um sinal desconhecido";
  }
}

}  // namespace banslip
