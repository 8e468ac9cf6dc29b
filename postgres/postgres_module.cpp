// The module banslip-postgres.so: the PostgreSQL backend, with libpq behind it.
#include <cstdint>
#include <type_traits>

#include "platform/module_entries.h"
#include "postgres/pg_database.h"

// Opens a database for a caller outside the module and hands over ownership as a raw pointer,
// since release() gives up the smart pointer.
extern "C" __attribute__((visibility("default"))) banslip::Database* banslip_open_postgres(
    const char* shown_name, const char* connection_string, int64_t lock_wait_milliseconds,
    banslip::InterruptionWatch* interruptions) {
  return banslip::pg::OpenDatabase(
             shown_name, connection_string,
             banslip::pg::BoundsForLockWait(static_cast<int>(lock_wait_milliseconds)),
             interruptions)
      .release();
}

// A C symbol's name carries no parameter types, so this stops the build when the function and the
// declared entry type differ.
static_assert(std::is_same_v<decltype(&banslip_open_postgres), banslip::OpenPostgresEntry>);
