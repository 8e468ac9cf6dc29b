/*
 * Picks the spooler for a run and brings in the print-server and window modules at run time. With
 * a spool folder set, jobs go to a folder spooler and no print module is touched; otherwise a
 * journaling spooler wraps one that loads the CUPS module at its first use. That inner spooler
 * keeps either the loaded spooler or the reason it has none, and its methods pass through one
 * loading step before they forward a call.
 */
#include "posix/service_modules.h"

#include <optional>
#include <utility>
#include <vector>

#include "platform/module_loader.h"
#include "posix/spool_commands.h"
#include "values/failure.h"

namespace banslip {
namespace {

// Loads the CUPS module at the first Open, once: a module that could not be
// loaded is not tried again.
class CupsSpoolerOnDemand : public Spooler {
 public:
  CupsSpoolerOnDemand(std::string folder, std::chrono::milliseconds wait_limit,
                      InterruptionWatch* interruptions)
      : folder_(std::move(folder)), wait_limit_(wait_limit), interruptions_(interruptions) {}

  OpenedJob Open(const std::string& printer_name, const std::string& document_name) override {
    // spooler_ stays null until Load succeeds, so the call is forwarded only after Load answers
    // nothing. A failure comes back as a null job with its reason.
    if (std::optional<Failure> why = Load(printer_name)) return {nullptr, std::move(*why)};
    return spooler_->Open(printer_name, document_name);
  }

  std::optional<Failure> Check(const std::string& printer_name) override {
    if (std::optional<Failure> why = Load(printer_name)) return why;
    return spooler_->Check(printer_name);
  }

  std::vector<std::string> Printers() override {
    // An empty list can also mean that the module did not load: the failure is dropped here, so
    // the empty printer name never reaches a message.
    if (Load("")) return {};
    return spooler_->Printers();
  }

  JobFateAnswer Fate(const std::string& printer_name, const ServerJob& job) override {
    if (std::optional<Failure> why = Load(printer_name)) {
      return {JobFate::kUnknown, why->description};
    }
    return spooler_->Fate(printer_name, job);
  }

 private:
  // Nothing once the module is loaded; else why it is not, for `printer_name`.
  std::optional<Failure> Load(const std::string& printer_name) {
    // At most one of the two is set, and either one ends later attempts here. An exception other
    // than Failure sets neither and goes on to the caller.
    if (spooler_ == nullptr && !failure_) {
      try {
        spooler_ = LoadCupsSpooler(folder_, wait_limit_, interruptions_);
      } catch (const Failure& failure) {
        failure_ = failure;
      }
    }
    if (!failure_) return std::nullopt;
    // Built anew at each call from the kept failure, so the message names the printer asked for
    // now, not the one whose call tried the load.
    return Failure{failure_->number, failure_->description + " (para imprimir na " +
                                         "impressora '" + printer_name +
                                         "' pelo servidor de impressão)"};
  }

  std::string folder_;
  std::chrono::milliseconds wait_limit_;
  InterruptionWatch* interruptions_;
  std::unique_ptr<Spooler> spooler_;
  std::optional<Failure> failure_;
};

}  // namespace

std::unique_ptr<Spooler> CupsSpoolerWhenNeeded(const std::string& folder,
                                               std::chrono::milliseconds wait_limit,
                                               InterruptionWatch* interruptions) {
  return std::make_unique<CupsSpoolerOnDemand>(folder, wait_limit, interruptions);
}

// `folder` is both where the module is looked for and where the journal goes. "/opt/app" gives
// "/opt/app/" plus kJournalFolder; "/" is emptied first, so that the path does not start with two
// slashes.
std::unique_ptr<Spooler> SpoolerForInstallation(const InstallationSettings& installation,
                                                const std::string& folder,
                                                InterruptionWatch* interruptions) {
  if (installation.spool_folder) return std::make_unique<PosixFolderSpooler>(*installation.spool_folder);
  // The print server throws away a job it did not receive whole: the
  // journal keeps the pages of marked bills until it holds them.
  return std::make_unique<PosixJournaledSpooler>(
      CupsSpoolerWhenNeeded(folder, installation.print_server_wait, interruptions),
      (folder == "/" ? "" : folder) + "/" + kJournalFolder);
}

std::unique_ptr<Spooler> LoadCupsSpooler(const std::string& folder,
                                         std::chrono::milliseconds wait_limit,
                                         InterruptionWatch* interruptions) {
  const auto make = LoadEntry<MakeSpoolerEntry>(folder, kCupsModule, kMakeSpoolerEntry);
  // The entry takes the limit as a bare count of milliseconds and returns a raw pointer, owned by
  // the caller from here on.
  return std::unique_ptr<Spooler>(make(wait_limit.count(), interruptions));
}

std::unique_ptr<UserInterface> LoadWindow(const std::string& folder,
                                          InterruptionWatch* interruptions) {
  const auto open = LoadEntry<OpenWindowEntry>(folder, kWindowModule, kOpenWindowEntry);
  // A null from the entry becomes an empty pointer, which ChooseUserInterface answers with the
  // console.
  return std::unique_ptr<UserInterface>(open(interruptions));
}

}  // namespace banslip
