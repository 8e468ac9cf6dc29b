// The module banslip-postgres.so (banslip-postgres.dll on Windows): the
// PostgreSQL backend, with libpq behind it.
#include <cstdint>
#include <type_traits>

#include "platform/system_services.h"
#include "postgres/pg_database.h"

// The one name the module exports.
#ifdef _WIN32
#define BANSLIP_MODULE_ENTRY __declspec(dllexport)
#else
#define BANSLIP_MODULE_ENTRY __attribute__((visibility("default")))
#endif

extern "C" BANSLIP_MODULE_ENTRY banslip::Database* banslip_open_postgres(
    const char* shown_name, const char* connection_string, int64_t lock_wait_milliseconds,
    banslip::InterruptionWatch* interruptions) {
  return banslip::pg::OpenDatabase(
             shown_name, connection_string,
             banslip::pg::BoundsForLockWait(static_cast<int>(lock_wait_milliseconds)),
             interruptions)
      .release();
}

static_assert(std::is_same_v<decltype(&banslip_open_postgres), banslip::OpenPostgresEntry>);
