// The host database a run opens, on whichever backend of the table
// (banks/host_backends.h) takes what the command line names: an
// SQLite/SQLCipher file, or, when the file is a connection file
// (postgres/connection_file.h), the tables on a PostgreSQL server. A backend
// that lives in a module (PostgreSQL: banslip-postgres.so beside the program)
// is loaded only by a run that names its kind of database, so that an SQLite
// run maps none of libpq.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/interruption_watch.h"

namespace banslip {

class HostDatabaseEngine : public DatabaseEngine {
 public:
  // Opens a database a module's backend would: the field as the command line
  // named it and what the backend's recogniser read (for PostgreSQL the
  // connection string).
  using OpenConnection =
      std::function<std::unique_ptr<Database>(const std::string&, const std::string&)>;

  // `lock_wait_ms` bounds every wait for another user's lock, on every
  // backend, and `interruptions` (may be null; it must outlive every database
  // opened) every wait once a stop signal comes. The modules are loaded from
  // `module_folder`.
  HostDatabaseEngine(int lock_wait_ms, std::string module_folder,
                     InterruptionWatch* interruptions = nullptr);
  // The modules' backends are opened by `open_connection` (tests link the
  // backend).
  HostDatabaseEngine(int lock_wait_ms, OpenConnection open_connection);

  // Opens the database through the first backend that takes what `path`
  // names. A connection file: the server's database (its password is libpq's
  // business: `password`, the SQLCipher key, is not used). A text file that
  // is no connection file: 3343. Anything else, a missing file too: SQLite's
  // OpenDatabase, a wrong password or a file not found told with where to
  // look. Throws 48, naming the file, when a backend's module cannot be
  // loaded.
  std::unique_ptr<Database> OpenDatabase(const std::string& path,
                                         const std::string& password) override;

 private:
  int lock_wait_ms_;
  std::string module_folder_;
  InterruptionWatch* interruptions_ = nullptr;
  OpenConnection open_connection_;
  // Each row's entry once its module is loaded, by the table's row.
  std::vector<void*> entries_;
};

}  // namespace banslip
