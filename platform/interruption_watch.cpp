#include "platform/interruption_watch.h"

#include <signal.h>

namespace banslip {

const char* InterruptionName(int signal_number) {
  switch (signal_number) {
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    default:
      return "um sinal desconhecido";
  }
}

}  // namespace banslip
