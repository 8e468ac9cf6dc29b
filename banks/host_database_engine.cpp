/*
 * Opens a database by asking the backend table which row takes the named file, then going one of
 * three ways: the row's linked engine, the injected opener, or the entry of the row's module.
 * Loaded entries are kept for the engine's lifetime, so a later opening through the same row skips
 * the load.
 */
#include "banks/host_database_engine.h"

#include "banks/host_backends.h"
#include "platform/module_loader.h"

namespace banslip {

HostDatabaseEngine::HostDatabaseEngine(int lock_wait_ms, std::string module_folder,
                                       InterruptionWatch* interruptions)
    : lock_wait_ms_(lock_wait_ms),
      module_folder_(std::move(module_folder)),
      interruptions_(interruptions),
      entries_(HostBackends().size(), nullptr) {}

HostDatabaseEngine::HostDatabaseEngine(int lock_wait_ms, OpenConnection open_connection)
    : lock_wait_ms_(lock_wait_ms),
      open_connection_(std::move(open_connection)),
      entries_(HostBackends().size(), nullptr) {}

std::unique_ptr<Database> HostDatabaseEngine::OpenDatabase(const std::string& path,
                                                           const std::string& password) {
  const ChosenBackend chosen = ChooseHostBackend(NameHostDatabase(path));
  if (chosen.recognition.answer == Recognition::kRefused) throw chosen.recognition.refusal;
  const HostBackend& backend = *chosen.backend;
  // Holds references to `path`, `password` and the target inside `chosen`, so it is valid only
  // during this call.
  const BackendOpening opening{path, chosen.recognition.target, password, lock_wait_ms_,
                               interruptions_};
  if (backend.open_linked != nullptr) return backend.open_linked(opening);
  if (open_connection_) return open_connection_(path, opening.target);
  // The row's distance from the table's start is its slot. Rows that share a module still keep a
  // slot each, and a load that throws leaves the slot null, so the next opening tries again.
  void*& entry = entries_[static_cast<size_t>(&backend - HostBackends().data())];
  if (entry == nullptr) entry = LoadModuleEntry(module_folder_, backend.module, backend.entry);
  return backend.open_with_entry(entry, opening);
}

}  // namespace banslip
