// The installation settings, read once from the environment.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace banslip {

enum class UiChoice { kAuto, kConsole, kWindow };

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
  // BANSLIP_UI: "console" or "window"; unset picks the window when a display is
  // available.
  UiChoice ui = UiChoice::kAuto;
};

// `getenv` gives the value of a variable, or nothing when it is unset.
InstallationSettings ReadInstallationSettings(
    const std::function<std::optional<std::string>(const char*)>& getenv,
    const std::string& executable_folder);

}  // namespace banslip
