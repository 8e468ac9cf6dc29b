// The driver manager's handles held for as long as their owner lives, and
// what the driver said about a call that failed.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

namespace banslip::odbc {

// One handle of the driver manager (environment, connection, statement),
// freed with it.
class Handle {
 public:
  Handle() = default;
  // Allocates a handle of `type` below `parent`; null when the driver manager
  // refuses (out of memory, a parent that is not valid).
  Handle(SQLSMALLINT type, SQLHANDLE parent);
  ~Handle() { Free(); }
  Handle(Handle&& other) noexcept : type_(other.type_), handle_(other.handle_) {
    other.handle_ = SQL_NULL_HANDLE;
  }
  Handle& operator=(Handle&& other) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  SQLHANDLE get() const { return handle_; }
  SQLSMALLINT type() const { return type_; }
  explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }
  void Free();

 private:
  SQLSMALLINT type_ = 0;
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

// One record of what the driver (or the driver manager) said about a call.
struct Diagnostic {
  std::string state;  // the five-character SQLSTATE
  long native = 0;    // the driver's own error number
  std::string message;
};

// Every record the last call on `handle` left, in order.
std::vector<Diagnostic> DiagnosticsOf(const Handle& handle);

// An ODBC 3 environment; null when the driver manager cannot make one.
Handle NewEnvironment();

// The drivers the driver manager of `environment` lists, by name.
std::vector<std::string> ListDrivers(const Handle& environment);

inline bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

}  // namespace banslip::odbc
