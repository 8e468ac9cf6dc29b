#include "banks/host_backends.h"

#include <filesystem>
#include <system_error>

#include "platform/module_entries.h"
#include "platform/module_loader.h"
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

// A text file is taken for a connection file, or refused, before SQLite
// would call it no database; SQLite comes last, taking what is left.
constexpr HostBackend kBackends[] = {
    {"PostgreSQL", ConnectionFile, nullptr, kPostgresModule, kOpenPostgresEntry,
     OpenWithPostgresEntry, " ausente (só uma base num servidor PostgreSQL precisa dele)"},
    {"SQLite", Remaining, OpenSqliteFile, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

std::span<const HostBackend> HostBackends() {
  return kBackends;
}

NamedDatabase NameHostDatabase(const std::string& shown) {
  NamedDatabase named{shown, std::nullopt};
  const std::optional<std::string> resolved = ResolvePath(shown);
  if (resolved && RegularFileSize(*resolved)) {
    named.head = ReadFileHead(*resolved, kHostFileHead, shown);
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
    modules.push_back({backend.module, CheckModuleEntry(folder, backend.module, backend.entry),
                       false, backend.missing_note});
  }
  return modules;
}

}  // namespace banslip
