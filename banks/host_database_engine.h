// The host database a run opens: an SQLite/SQLCipher file, or, when the file
// named is a connection file (postgres/connection_file.h), the tables on a
// PostgreSQL server. The PostgreSQL backend lives in its own module,
// banslip-postgres.so beside the program, loaded only by a run that names a
// connection file, so that an SQLite run maps none of libpq.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/database.h"
#include "sqlite/sqlite_database.h"

namespace banslip {

class HostDatabaseEngine : public DatabaseEngine {
 public:
  // Opens a connection file: the file as the command line named it and its
  // connection string.
  using OpenConnection =
      std::function<std::unique_ptr<Database>(const std::string&, const std::string&)>;

  // `lock_wait_ms` bounds every wait for another user's lock, on either
  // backend, and `interruptions` (may be null; it must outlive every database
  // opened) every wait once a stop signal comes. Connection files are opened
  // by the module in `module_folder`.
  HostDatabaseEngine(int lock_wait_ms, std::string module_folder,
                     InterruptionWatch* interruptions = nullptr);
  // Connection files are opened by `open_connection` (tests link the backend).
  HostDatabaseEngine(int lock_wait_ms, OpenConnection open_connection);

  // A connection file: the server's database (its password is libpq's
  // business: `password`, the SQLCipher key, is not used). A text file that
  // is no connection file: 3343. Anything else: SqliteEngine's OpenDatabase.
  // Throws 48 when the module cannot be loaded.
  std::unique_ptr<Database> OpenDatabase(const std::string& path,
                                         const std::string& password) override;

 private:
  // SqliteEngine's OpenDatabase; a wrong password or a file not found told
  // with where to look.
  std::unique_ptr<Database> OpenFile(const std::string& path, const std::string& password);

  SqliteEngine sqlite_;
  int lock_wait_ms_;
  std::string module_folder_;
  InterruptionWatch* interruptions_ = nullptr;
  OpenConnection open_connection_;
};

}  // namespace banslip
