// The installation settings, read once from the environment.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "values/failure.h"

namespace banslip {

enum class UiChoice { kAuto, kConsole, kWindow };

// BANSLIP_CUPS_TIMEOUT: its default.
inline constexpr std::chrono::milliseconds kDefaultPrintServerWait{30000};

// BANSLIP_DB_LOCK_WAIT, in whole seconds: its default and its bounds.
inline constexpr int kDefaultDatabaseLockWaitSeconds = 30;
inline constexpr int kLeastDatabaseLockWaitSeconds = 1;
inline constexpr int kMostDatabaseLockWaitSeconds = 600;

struct InstallationSettings {
  // BANSLIP_DB_PASSWORD: the host database's password (`SenhaBaseDados`).
  // Unset: "lurgatin". Empty: a plain, unencrypted file.
  std::string database_password;
  // BANSLIP_SPOOL_DIR: when set, printers are folders in it instead of CUPS
  // queues.
  std::optional<std::string> spool_folder;
  // BANSLIP_SYSTEM_DIR: where a settings file named without a folder is looked
  // up. Unset: the executable's folder.
  std::string system_folder;
  // Whether BANSLIP_SYSTEM_DIR named the system folder (the Windows edition
  // otherwise leaves the lookup to Windows).
  bool system_folder_named = false;
  // BANSLIP_UI: "console" or "window"; unset picks the window when a display is
  // available.
  UiChoice ui = UiChoice::kAuto;
  // BANSLIP_CUPS_TIMEOUT: the longest the program waits on the print server at
  // a time, in seconds (a fraction allowed, over 0 and up to an hour). Unset
  // or empty: kDefaultPrintServerWait.
  std::chrono::milliseconds print_server_wait = kDefaultPrintServerWait;
  // BANSLIP_DB_LOCK_WAIT: how long, in milliseconds here (whole seconds in the
  // variable, 1 to 600), opening the host database or marking a bill waits
  // for a lock another user holds on the file before it fails. Unset or
  // empty: 30 seconds.
  int database_lock_wait_ms = kDefaultDatabaseLockWaitSeconds * 1000;
  // Set when a setting above holds a value it cannot take: what to tell
  // whoever installs the program (which must not run on a guess). The first
  // such setting, in the order above.
  std::optional<Failure> invalid_setting;
};

// `getenv` gives the value of a variable, or nothing when it is unset.
InstallationSettings ReadInstallationSettings(
    const std::function<std::optional<std::string>(const char*)>& getenv,
    const std::string& executable_folder);

}  // namespace banslip
