// The backends a host database may be on, as one table. Each row tells, by
// what the command line's database field names (the file's first bytes, its
// text, or the field itself), whether the database is its own, and opens it:
// with an engine linked into the programs (SQLite/SQLCipher) or through a
// module beside them (PostgreSQL, banslip-postgres.so; an Access file or a
// File DSN through ODBC, banslip-odbc.so), loaded only by a run that names
// such a database. HostDatabaseEngine walks the rows in order;
// banslip_check lists the rows' modules.
//
// The table lives here because its rows name both the backends and their
// recognisers, which sit on one level (sqlite/, postgres/, odbc/) and do not see one
// another; banks/ alone wires them. What a row's module exports is declared
// in platform/module_entries.h, where the module meets its loader.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/file_facts.h"
#include "platform/interruption_watch.h"
#include "platform/system_services.h"
#include "values/failure.h"

namespace banslip {

// How much of a named file the recognisers see: a connection file is short,
// a database file's header shorter.
inline constexpr size_t kHostFileHead = 64 * 1024;

// What the command line's database field names, as the recognisers see it.
struct NamedDatabase {
  std::string shown;  // the field as the command line gives it
  // The first kHostFileHead bytes of the regular file the field names, and
  // who may read it; nothing when it names no regular file.
  std::optional<FileHead> head;
  // That file's full path, as the system resolved it; empty without `head`.
  std::string path;
};

// A recogniser's answer.
struct Recognition {
  enum Answer {
    kNotMine,  // the next row is asked
    kMine,     // this row opens it; `target` is what it opens
    kRefused,  // it is this row's kind, but cannot be opened: `refusal` says why
  } answer = kNotMine;
  std::string target;  // a connection string; empty for a file opened by its name
  Failure refusal;
};

// What a row opens a database with.
struct BackendOpening {
  const std::string& shown;     // the field as the command line gives it
  const std::string& target;    // the recogniser's
  const std::string& password;  // BANSLIP_DB_PASSWORD
  int lock_wait_ms;
  InterruptionWatch* interruptions;  // may be null; must outlive the database
};

// One backend. A linked backend has `open_linked`; a module's has `module`,
// `entry`, `open_with_entry` and `missing_note`, and no `open_linked`.
struct HostBackend {
  const char* name;
  Recognition (*recognise)(const NamedDatabase& named);
  std::unique_ptr<Database> (*open_linked)(const BackendOpening& opening);
  const char* module;  // its file, beside the programs
  const char* entry;   // the entry's name (module_entries.h)
  // Calls the entry found, cast to its type. Throws Failure as the backend does.
  std::unique_ptr<Database> (*open_with_entry)(void* entry, const BackendOpening& opening);
  // The check's words after the module's name when it does not load.
  const char* missing_note;
};

// The rows, in the order they are asked; the last takes whatever is left.
std::span<const HostBackend> HostBackends();

// What `shown` names: the head of the regular file it names, if any. Throws
// the failure of reading an existing file (FailureFromErrno).
NamedDatabase NameHostDatabase(const std::string& shown);

// The first row whose recogniser does not answer kNotMine, and its answer.
struct ChosenBackend {
  const HostBackend* backend;
  Recognition recognition;
};
ChosenBackend ChooseHostBackend(const NamedDatabase& named);

// Each module rows' module in `folder`, loaded and its entry found (nothing
// is opened), in the table's order, once however many rows it serves. None
// is needed by every job: a missing one is reported with its `missing_note`,
// not as the check's failure; one that is there but does not load (a
// library it needs missing) with the loader's reason too.
std::vector<ModuleCheck> CheckBackendModules(const std::string& folder);

}  // namespace banslip
