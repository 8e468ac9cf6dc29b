/*
 * Builds the settings of one run from environment variables, read through the passed-in getenv.
 * The two waits go through strict parsers that answer nothing unless the whole text is a number in
 * range. A refused wait keeps its default and leaves a message in invalid_setting, so the caller
 * has to look there before relying on the rest.
 */
#include "platform/installation.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "values/text.h"

namespace banslip {
namespace {

// Seconds as "2" or "0.5" (a point, whatever the locale), over 0 and at most an
// hour; nothing otherwise.
std::optional<std::chrono::milliseconds> Seconds(const std::string& text) {
  double seconds = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, seconds);
  // Written as !(seconds > 0) so that "nan", which from_chars accepts, is refused too; "inf" fails
  // the upper bound, and "2s" stops before the end.
  if (text.empty() || error != std::errc() || stop != end || !(seconds > 0) || seconds > 3600) {
    return std::nullopt;
  }
  // "0.0001" rounds to 0 ms; the floor of 1 keeps a positive setting from becoming no wait.
  return std::chrono::milliseconds(std::max<int64_t>(1, std::llround(seconds * 1000)));
}

// Whole seconds within the bounds, without sign, blank or unit.
std::optional<int> LockWaitSeconds(const std::string& text) {
  int seconds = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, seconds);
  // "-5" parses but falls below the lower bound, "30.5" stops at the point, and a number too large
  // for int comes back as an error, not wrapped.
  if (text.empty() || error != std::errc() || stop != end ||
      seconds < kLeastDatabaseLockWaitSeconds || seconds > kMostDatabaseLockWaitSeconds) {
    return std::nullopt;
  }
  return seconds;
}

Failure InvalidSetting(const char* name, const std::string& value, const std::string& rule) {
  return Failure{err::kInvalidArgument, std::string("Chamada de procedimento ou argumento "
                                                    "inválido: ") +
                                            name + "='" + FirstCharacters(value, 40) +
                                            "' deve ser " + rule};
}

}  // namespace

InstallationSettings ReadInstallationSettings(
    const std::function<std::optional<std::string>(const char*)>& getenv,
    const std::string& executable_folder) {
  InstallationSettings settings;
  settings.database_password = getenv("BANSLIP_DB_PASSWORD").value_or("lurgatin");
  const auto spool = getenv("BANSLIP_SPOOL_DIR");
  // Unlike the password, an empty folder counts as unset.
  if (spool && !spool->empty()) settings.spool_folder = *spool;
  const auto system = getenv("BANSLIP_SYSTEM_DIR");
  settings.system_folder_named = system && !system->empty();
  settings.system_folder = settings.system_folder_named ? *system : executable_folder;
  // The match is exact: other text, "Window" included, leaves kAuto and is not reported.
  const std::string ui = getenv("BANSLIP_UI").value_or("");
  if (ui == "console") {
    settings.ui = UiChoice::kConsole;
  } else if (ui == "window") {
    settings.ui = UiChoice::kWindow;
  }
  const std::string print_wait = getenv("BANSLIP_CUPS_TIMEOUT").value_or("");
  if (!print_wait.empty()) {
    if (const auto wait = Seconds(print_wait)) {
      settings.print_server_wait = *wait;
    } else {
      settings.invalid_setting =
          InvalidSetting("BANSLIP_CUPS_TIMEOUT", print_wait,
                         "um número de segundos (com ponto), maior que 0 e até 3600 (sem "
                         "definir, " +
                             std::to_string(kDefaultPrintServerWait.count() / 1000) + ")");
    }
  }
  const std::string lock_wait = getenv("BANSLIP_DB_LOCK_WAIT").value_or("");
  if (!lock_wait.empty()) {
    if (const std::optional<int> seconds = LockWaitSeconds(lock_wait)) {
      // At most 600 * 1000 = 600000, well within int.
      settings.database_lock_wait_ms = *seconds * 1000;
    } else if (!settings.invalid_setting) {
      // Reached only when the print wait was not refused, so the first refusal is the one kept.
      settings.invalid_setting = InvalidSetting(
          "BANSLIP_DB_LOCK_WAIT", lock_wait,
          "um número inteiro de segundos de " + std::to_string(kLeastDatabaseLockWaitSeconds) +
              " a " + std::to_string(kMostDatabaseLockWaitSeconds) + " (sem definir, " +
              std::to_string(kDefaultDatabaseLockWaitSeconds) + ")");
    }
  }
  return settings;
}

}  // namespace banslip
