#include "banks/host_backends.h"

#include <filesystem>
#include <system_error>

#include "odbc/access_file.h"
#include "odbc/driver_reach.h"
#include "odbc/file_dsn.h"
#include "platform/file_facts.h"
#include "platform/module_entries.h"
#include "platform/module_loader.h"
#include "platform/odbc_drivers.h"
#include "platform/path_resolver.h"
#include "postgres/connection_file.h"
#include "sqlite/sqlite_database.h"

namespace banslip {
namespace {

// The connection file is recognised from the bytes it always was.
static_assert(kHostFileHead == kConnectionFileHead);

Recognition ConnectionFile(const NamedDatabase& named) {
  if (!named.head) return {};
  DatabaseFileKind kind = ClassifyDatabaseFile(*named.head, named.shown);
  switch (kind.kind) {
    case DatabaseFileKind::kConnection:
      return {Recognition::kMine, std::move(kind.connection_string), {}};
    case DatabaseFileKind::kRefused:
      return {Recognition::kRefused, {}, std::move(kind.refusal)};
    case DatabaseFileKind::kSqlite:
      break;
  }
  return {};
}

// An Access file, told by its first bytes before SQLite would call it an
// encrypted file with another password; a row for each engine, as each has
// its drivers. The target is its connection string without the driver,
// which the module chooses from the engine's. A file no driver of this
// edition opens is refused here, before the module and the driver manager
// are loaded, so that a machine without either hears what the file needs.
template <AccessEngine engine>
Recognition AccessFile(const NamedDatabase& named) {
  if (!named.head || AccessEngineOf(named.head->bytes) != engine) return {};
  const DriverReach reach =
      ReachOdbcDriver(AccessDrivers(engine), InstalledOdbcDrivers(EnvironmentValue), kProgramBits);
  if (!reach.chosen) {
    return {Recognition::kRefused,
            {},
            NoOdbcDriver(named.shown, AccessFileNeeds(engine), AccessDrivers(engine), reach,
                         kProgramBits)};
  }
  return {Recognition::kMine, AccessConnectionString(named.path), {}};
}

// A File DSN, told before the connection file's row would refuse its
// "[ODBC]" as no connection string.
Recognition FileDsn(const NamedDatabase& named) {
  if (!named.head) return {};
  FileDsnReading reading = ReadFileDsn(*named.head, named.shown);
  switch (reading.kind) {
    case FileDsnReading::kFileDsn:
      return {Recognition::kMine, std::move(reading.connection_string), {}};
    case FileDsnReading::kRefused:
      return {Recognition::kRefused, {}, std::move(reading.refusal)};
    case FileDsnReading::kNotFileDsn:
      break;
  }
  return {};
}

std::unique_ptr<Database> OpenWithOdbcEntry(void* entry, const BackendOpening& opening,
                                            const char* const* drivers, const char* needed) {
  const auto open = reinterpret_cast<OpenOdbcEntry>(entry);
  const OdbcOpening odbc{opening.shown.c_str(), opening.target.c_str(), drivers,   needed,
                         opening.password.c_str(), opening.lock_wait_ms, opening.interruptions};
  return std::unique_ptr<Database>(open(&odbc));
}

template <AccessEngine engine>
std::unique_ptr<Database> OpenAccessWithEntry(void* entry, const BackendOpening& opening) {
  return OpenWithOdbcEntry(entry, opening, AccessDrivers(engine), AccessFileNeeds(engine));
}

std::unique_ptr<Database> OpenFileDsnWithEntry(void* entry, const BackendOpening& opening) {
  return OpenWithOdbcEntry(entry, opening, nullptr, nullptr);
}

constexpr const char* kOdbcMissing =
    " ausente (só um arquivo do Access ou um DSN de arquivo precisa dele, e, no Linux, do "
    "unixODBC, libodbc.so.2)";

std::unique_ptr<Database> OpenWithPostgresEntry(void* entry, const BackendOpening& opening) {
  const auto open = reinterpret_cast<OpenPostgresEntry>(entry);
  return std::unique_ptr<Database>(open(opening.shown.c_str(), opening.target.c_str(),
                                        opening.lock_wait_ms, opening.interruptions));
}

// Whatever no row before took, a missing file too: SQLite reports what is no
// database of its own.
Recognition Remaining(const NamedDatabase&) {
  return {Recognition::kMine, {}, {}};
}

std::unique_ptr<Database> OpenSqliteFile(const BackendOpening& opening) {
  try {
    return SqliteEngine(opening.lock_wait_ms, opening.interruptions)
        .OpenDatabase(opening.shown, opening.password);
  } catch (Failure& falha) {
    // What the operator can mend lies outside the file: say where.
    if (falha.number == err::kWrongPassword) {
      falha.description +=
          " A senha vem de BANSLIP_DB_PASSWORD, que o script com que o ERP chama o programa "
          "define: confira-a ali (vazia: um arquivo sem criptografia).";
    } else if (falha.number == err::kFileNotFound &&
               opening.shown.find_first_of("/\\") == std::string::npos) {
      std::error_code error;
      const std::string here = std::filesystem::current_path(error).string();
      falha.description +=
          " Um nome sem pasta é procurado na pasta em que o programa foi "
          "iniciado ('" +
          here + "'): dê o caminho completo na linha de comando.";
    }
    throw;
  }
}

// An Access file and a File DSN are told before SQLite and the connection
// file's row would take them; a text file is taken for a connection file,
// or refused, before SQLite would call it no database; SQLite comes last,
// taking what is left.
constexpr HostBackend kBackends[] = {
    {"Access (ACE)", AccessFile<AccessEngine::kAce>, nullptr, kOdbcModule, kOpenOdbcEntry,
     OpenAccessWithEntry<AccessEngine::kAce>, kOdbcMissing},
    {"Access (Jet)", AccessFile<AccessEngine::kJet>, nullptr, kOdbcModule, kOpenOdbcEntry,
     OpenAccessWithEntry<AccessEngine::kJet>, kOdbcMissing},
    {"DSN de arquivo", FileDsn, nullptr, kOdbcModule, kOpenOdbcEntry, OpenFileDsnWithEntry,
     kOdbcMissing},
    {"PostgreSQL", ConnectionFile, nullptr, kPostgresModule, kOpenPostgresEntry,
     OpenWithPostgresEntry, " ausente (só uma base num servidor PostgreSQL precisa dele)"},
    {"SQLite", Remaining, OpenSqliteFile, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

std::span<const HostBackend> HostBackends() {
  return kBackends;
}

NamedDatabase NameHostDatabase(const std::string& shown) {
  NamedDatabase named{shown, std::nullopt, {}};
  const std::optional<std::string> resolved = ResolvePath(shown);
  if (resolved && RegularFileSize(*resolved)) {
    named.head = ReadFileHead(*resolved, kHostFileHead, shown);
    named.path = *resolved;
    if (!IsAbsolutePath(named.path)) {
      // As UTF-8 both ways: a narrow path is the ANSI code page's on Windows.
      std::error_code error;
      const std::filesystem::path full = std::filesystem::absolute(
          std::filesystem::path(std::u8string(named.path.begin(), named.path.end())), error);
      const std::u8string text = full.u8string();
      if (!error) named.path.assign(text.begin(), text.end());
    }
  }
  return named;
}

ChosenBackend ChooseHostBackend(const NamedDatabase& named) {
  for (const HostBackend& backend : kBackends) {
    Recognition recognition = backend.recognise(named);
    if (recognition.answer != Recognition::kNotMine) return {&backend, std::move(recognition)};
  }
  // The last row takes everything.
  return {&kBackends[std::size(kBackends) - 1], {Recognition::kMine, {}, {}}};
}

std::vector<ModuleCheck> CheckBackendModules(const std::string& folder) {
  std::vector<ModuleCheck> modules;
  for (const HostBackend& backend : kBackends) {
    if (backend.module == nullptr) continue;
    bool listed = false;
    for (const ModuleCheck& module : modules) listed = listed || module.module == backend.module;
    if (listed) continue;
    ModuleCheck module{backend.module, CheckModuleEntry(folder, backend.module, backend.entry),
                       false, backend.missing_note};
    // There, but refused by the loader: its reason (a library it needs) is
    // what to mend.
    if (module.failure && RegularFileSize(folder + "/" + backend.module)) {
      module.failed_note = " não carrega: " + module.failure->description;
    }
    modules.push_back(std::move(module));
  }
  return modules;
}

}  // namespace banslip
