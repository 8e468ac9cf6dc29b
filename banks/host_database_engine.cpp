/*
 * Picks the backend for a database path by looking at the file it names. OpenDatabase resolves the
 * path, classifies the file and then goes through OpenFile to the SQLite engine, throws the
 * classifier's refusal, or calls open_connection_ with the connection string. That opener is
 * either given at construction or made from the PostgreSQL module on first need and kept for later
 * calls.
 */
#include "banks/host_database_engine.h"

#include <filesystem>
#include <system_error>

#include "platform/file_facts.h"
#include "platform/path_resolver.h"
#include "platform/system_services.h"
#include "postgres/connection_file.h"

namespace banslip {

// Leaves open_connection_ empty, which is what makes OpenDatabase load the module.
HostDatabaseEngine::HostDatabaseEngine(int lock_wait_ms, std::string module_folder,
                                       InterruptionWatch* interruptions)
    : sqlite_(lock_wait_ms, interruptions),
      lock_wait_ms_(lock_wait_ms),
      module_folder_(std::move(module_folder)),
      interruptions_(interruptions) {}

HostDatabaseEngine::HostDatabaseEngine(int lock_wait_ms, OpenConnection open_connection)
    : sqlite_(lock_wait_ms),
      lock_wait_ms_(lock_wait_ms),
      open_connection_(std::move(open_connection)) {}

std::unique_ptr<Database> HostDatabaseEngine::OpenFile(const std::string& path,
                                                       const std::string& password) {
  try {
    return sqlite_.OpenDatabase(path, password);
  } catch (Failure& falha) {
    // What the operator can mend lies outside the file: say where.
    if (falha.number == err::kWrongPassword) {
      falha.description +=
          " A senha vem de BANSLIP_DB_PASSWORD, que o script com que o ERP chama o programa "
          "define: confira-a ali (vazia: um arquivo sem criptografia).";
    } else if (falha.number == err::kFileNotFound &&
               path.find_first_of("/\\") == std::string::npos) {
      // With an error_code, current_path does not throw when the folder cannot be read: the
      // message then shows '' and the original failure is still the one reported.
      std::error_code error;
      const std::string here = std::filesystem::current_path(error).string();
      falha.description +=
          " Um nome sem pasta é procurado na pasta em que o programa foi "
          "iniciado ('" +
          here + "'): dê o caminho completo na linha de comando.";
    }
    // Rethrows the object caught by reference, so the number is unchanged and the added advice
    // travels with it.
    throw;
  }
}

std::unique_ptr<Database> HostDatabaseEngine::OpenDatabase(const std::string& path,
                                                           const std::string& password) {
  const std::optional<std::string> resolved = ResolvePath(path);
  // What is missing or no file at all is SQLite's to report, as before.
  if (!resolved || !RegularFileSize(*resolved)) {
    return OpenFile(path, password);
  }
  const DatabaseFileKind kind = ClassifyDatabaseFileAt(*resolved, path);
  switch (kind.kind) {
    case DatabaseFileKind::kSqlite:
      return OpenFile(path, password);
    case DatabaseFileKind::kRefused:
      throw kind.refusal;
    case DatabaseFileKind::kConnection:
      break;
  }
  if (!open_connection_) {
    const OpenPostgresEntry open = LoadPostgres(module_folder_);
    const int64_t lock_wait = lock_wait_ms_;
    InterruptionWatch* interruptions = interruptions_;
    // Captures copies rather than this, so the stored opener does not depend on the engine's
    // address.
    open_connection_ = [open, lock_wait, interruptions](const std::string& shown,
                                                        const std::string& string) {
      return std::unique_ptr<Database>(
          open(shown.c_str(), string.c_str(), lock_wait, interruptions));
    };
  }
  return open_connection_(path, kind.connection_string);
}

}  // namespace banslip
