// The module banslip-odbc.so (banslip-odbc.dll on Windows): the ODBC backend,
// with the driver manager behind it.
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "odbc/connection_keys.h"
#include "odbc/driver_choice.h"
#include "odbc/odbc_database.h"
#include "odbc/odbc_handles.h"
#include "platform/module_entries.h"

// The caller owns the database returned and must delete it. Nothing is caught here, so a Failure
// reaches the caller as an exception.
extern "C" BANSLIP_MODULE_ENTRY banslip::Database* banslip_open_odbc(
    const banslip::OdbcOpening* opening) {
  using namespace banslip::odbc;
  std::string connection_string = opening->connection_string;
  // Without a driver list the connection string is used as given. The environment made here serves
  // the listing alone and is freed before the connection is opened.
  if (opening->drivers != nullptr) {
    const Handle environment = NewEnvironment();
    connection_string =
        WithDriver(ChooseOdbcDriver(ListDrivers(environment), opening->drivers,
                                    opening->needed != nullptr ? opening->needed : ""),
                   connection_string);
  }
  return OpenDatabase(opening->shown, connection_string,
                      opening->password != nullptr ? opening->password : "",
                      BoundsForLockWait(static_cast<int>(opening->lock_wait_milliseconds)),
                      opening->interruptions)
      .release();
}

// Returns the list's length without its terminator, even when nothing was copied, so a caller may
// ask with a null buffer first and then supply length + 1 bytes.
extern "C" BANSLIP_MODULE_ENTRY int64_t banslip_list_odbc_drivers(char* buffer,
                                                                  int64_t capacity) noexcept {
  try {
    using namespace banslip::odbc;
    const Handle environment = NewEnvironment();
    if (!environment) return -1;
    std::string list;
    for (const std::string& driver : ListDrivers(environment)) list += driver + "\n";
    const auto length = static_cast<int64_t>(list.size());
    // Strictly less leaves room for the terminator: a list of 40 bytes needs a capacity of 41.
    if (buffer != nullptr && length < capacity) {
      std::memcpy(buffer, list.c_str(), list.size() + 1);
    }
    return length;
  } catch (...) {
    return -1;
  }
}

static_assert(std::is_same_v<decltype(&banslip_open_odbc), banslip::OpenOdbcEntry>);
// Convertible, not same: since C++17 noexcept is part of a function pointer's type.
static_assert(std::is_convertible_v<decltype(&banslip_list_odbc_drivers),
                                    banslip::ListOdbcDriversEntry>);
