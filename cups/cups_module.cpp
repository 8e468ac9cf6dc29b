// The module banslip-cups.so: the CUPS spooler, with libcups behind it.
#include <chrono>
#include <cstdint>
#include <type_traits>

#include "cups/cups_spooler.h"
#include "platform/module_entries.h"

extern "C" __attribute__((visibility("default"))) banslip::Spooler* banslip_make_spooler(
    int64_t wait_milliseconds, banslip::InterruptionWatch* interruptions) {
  return new banslip::CupsSpooler(std::chrono::milliseconds(wait_milliseconds), interruptions);
}

static_assert(std::is_same_v<decltype(&banslip_make_spooler), banslip::MakeSpoolerEntry>);
