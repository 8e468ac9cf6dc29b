#include "banks/host_database_engine.h"

#include <sys/stat.h>

#include "posix/path_resolver.h"
#include "posix/service_modules.h"
#include "postgres/connection_file.h"

namespace banslip {

HostDatabaseEngine::HostDatabaseEngine(int lock_wait_ms, std::string module_folder)
    : sqlite_(lock_wait_ms),
      lock_wait_ms_(lock_wait_ms),
      module_folder_(std::move(module_folder)) {}

HostDatabaseEngine::HostDatabaseEngine(int lock_wait_ms, OpenConnection open_connection)
    : sqlite_(lock_wait_ms),
      lock_wait_ms_(lock_wait_ms),
      open_connection_(std::move(open_connection)) {}

std::unique_ptr<Database> HostDatabaseEngine::OpenDatabase(const std::string& path,
                                                           const std::string& password) {
  const std::optional<std::string> resolved = ResolvePath(path);
  struct stat info;
  // What is missing or no file at all is SQLite's to report, as before.
  if (!resolved || ::stat(resolved->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return sqlite_.OpenDatabase(path, password);
  }
  const DatabaseFileKind kind = ClassifyDatabaseFileAt(*resolved, path);
  switch (kind.kind) {
    case DatabaseFileKind::kSqlite:
      return sqlite_.OpenDatabase(path, password);
    case DatabaseFileKind::kRefused:
      throw kind.refusal;
    case DatabaseFileKind::kConnection:
      break;
  }
  if (!open_connection_) {
    const OpenPostgresEntry open = LoadPostgres(module_folder_);
    const int64_t lock_wait = lock_wait_ms_;
    open_connection_ = [open, lock_wait](const std::string& shown, const std::string& string) {
      return std::unique_ptr<Database>(open(shown.c_str(), string.c_str(), lock_wait));
    };
  }
  return open_connection_(path, kind.connection_string);
}

}  // namespace banslip
