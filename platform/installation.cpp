#include "platform/installation.h"

namespace banslip {

InstallationSettings ReadInstallationSettings(
    const std::function<std::optional<std::string>(const char*)>& getenv,
    const std::string& executable_folder) {
  InstallationSettings settings;
  settings.database_password = getenv("BANSLIP_DB_PASSWORD").value_or("lurgatin");
  const auto spool = getenv("BANSLIP_SPOOL_DIR");
  if (spool && !spool->empty()) settings.spool_folder = *spool;
  const auto system = getenv("BANSLIP_SYSTEM_DIR");
  settings.system_folder = system && !system->empty() ? *system : executable_folder;
  const std::string ui = getenv("BANSLIP_UI").value_or("");
  if (ui == "console") {
    settings.ui = UiChoice::kConsole;
  } else if (ui == "window") {
    settings.ui = UiChoice::kWindow;
  }
  return settings;
}

}  // namespace banslip
