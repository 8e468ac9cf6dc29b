// The module banslip-cups.so: the CUPS spooler, with libcups behind it.
#include <type_traits>

#include "platform/cups_spooler.h"
#include "platform/service_modules.h"

extern "C" __attribute__((visibility("default"))) banslip::Spooler* banslip_make_spooler() {
  return new banslip::CupsSpooler();
}

static_assert(std::is_same_v<decltype(&banslip_make_spooler), banslip::MakeSpoolerEntry>);
