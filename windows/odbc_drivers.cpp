#include "platform/odbc_drivers.h"

#include <windows.h>

#include "windows/wide_text.h"

namespace banslip {
namespace {

// The names in one view of the registry whose value says "Installed", as
// the ODBC Data Source Administrator of that bitness lists them.
std::vector<std::string> DriversInView(REGSAM view) {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers", 0,
                      KEY_READ | view, &key) != ERROR_SUCCESS) {
    return names;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t name[512];
    DWORD name_size = static_cast<DWORD>(std::size(name));
    wchar_t value[64];
    DWORD value_size = sizeof value;
    DWORD type = 0;
    const LONG status = ::RegEnumValueW(key, index, name, &name_size, nullptr, &type,
                                        reinterpret_cast<BYTE*>(value), &value_size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;
    const std::wstring_view said(value, value_size / sizeof(wchar_t));
    if (said.substr(0, 9) == L"Installed") names.push_back(Narrow(std::wstring_view(name, name_size)));
  }
  ::RegCloseKey(key);
  return names;
}

}  // namespace

std::vector<InstalledOdbcDriver> InstalledOdbcDrivers(EnvironmentLookup) {
  std::vector<InstalledOdbcDriver> installed;
  // Each view asked by name: a 32-bit program's plain view would be the 32-bit one.
  for (const auto& [view, bits] : {std::pair{KEY_WOW64_64KEY, 64}, std::pair{KEY_WOW64_32KEY, 32}}) {
    for (const std::string& name : DriversInView(view)) {
      InstalledOdbcDriver* found = nullptr;
      for (InstalledOdbcDriver& driver : installed) {
        if (driver.name == name) found = &driver;
      }
      if (found == nullptr) found = &installed.emplace_back(InstalledOdbcDriver{name});
      (bits == 32 ? found->bits32 : found->bits64) = true;
    }
  }
  return installed;
}

}  // namespace banslip
