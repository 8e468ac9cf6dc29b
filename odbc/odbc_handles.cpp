/*
 * Holds driver manager handles so that a failed allocation leaves a null handle for the caller to
 * test, not an exception. The loops over diagnostics and drivers stop at the first call that does
 * not succeed, so an error ends a list just as its end does.
 */
#include "odbc/odbc_handles.h"

#include "odbc/odbc_text.h"

namespace banslip::odbc {

Handle::Handle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
  if (!Succeeded(SQLAllocHandle(type, parent, &handle_))) handle_ = SQL_NULL_HANDLE;
}

Handle& Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    // Frees the old handle before type_ is overwritten, because SQLFreeHandle needs the type it
    // was allocated with.
    Free();
    type_ = other.type_;
    handle_ = other.handle_;
    other.handle_ = SQL_NULL_HANDLE;
  }
  return *this;
}

void Handle::Free() {
  if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, handle_);
  // Nulling makes a second call do nothing: NewEnvironment may free a handle that its destructor
  // frees again.
  handle_ = SQL_NULL_HANDLE;
}

std::vector<Diagnostic> DiagnosticsOf(const Handle& handle) {
  std::vector<Diagnostic> found;
  if (!handle) return found;
  for (SQLSMALLINT record = 1; record < 20; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRecW(handle.type(), handle.get(), record, state, &native,
                                        message, 1024, &length);
    if (!Succeeded(rc)) break;
    // The driver reports the full length even of a message it cut: for 1500 units, 1023 are taken,
    // the last of the 1024 being the terminator.
    const size_t units = std::min<size_t>(length < 0 ? 0 : static_cast<size_t>(length), 1023);
    found.push_back(Diagnostic{FromWide(state, 5), static_cast<long>(native),
                               FromWide(message, units)});
  }
  return found;
}

Handle NewEnvironment() {
  Handle environment(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
  if (environment &&
      !Succeeded(SQLSetEnvAttr(environment.get(), SQL_ATTR_ODBC_VERSION,
                               reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_OV_ODBC3)),
                               0))) {
    environment.Free();
  }
  return environment;
}

std::vector<std::string> ListDrivers(const Handle& environment) {
  std::vector<std::string> drivers;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    SQLWCHAR name[512] = {};
    SQLSMALLINT name_length = 0;
    SQLWCHAR attributes[4096] = {};
    SQLSMALLINT attributes_length = 0;
    const SQLRETURN rc = SQLDriversW(environment.get(), direction, name, 512, &name_length,
                                     attributes, 4096, &attributes_length);
    if (!Succeeded(rc)) break;
    drivers.push_back(FromWide(name, std::min<size_t>(name_length < 0 ? 0 : name_length, 511)));
    direction = SQL_FETCH_NEXT;
  }
  return drivers;
}

}  // namespace banslip::odbc
