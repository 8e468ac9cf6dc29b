/*
 * Opens a database as one Session that the database object and its cursors share, so the
 * Connection object lasts until the last of them is gone. Closing is not shared in that way: Close
 * acts on the connection at once, whatever cursors still refer to it, and OpenTable then refuses
 * to open another.
 */
#include "odbc/odbc_database.h"

#include "odbc/odbc_cursor.h"

namespace banslip::odbc {
namespace {

class OdbcDatabase : public Database {
 public:
  explicit OdbcDatabase(std::shared_ptr<Session> session) : session_(std::move(session)) {}
  ~OdbcDatabase() override { Close(); }

  std::unique_ptr<TableCursor> OpenTable(const std::string& table_name, bool read_only,
                                         const std::vector<std::string>& fields) override {
    Connection& connection = *session_->connection;
    // Tested before FindTable, whose catalogue calls need a statement on an open connection.
    if (!connection.IsOpen()) {
      throw Failure{err::kDiskError, "A conexão com o banco de dados '" + connection.shown() +
                                         "' já foi fechada"};
    }
    return std::make_unique<OdbcCursor>(session_, FindTable(connection, table_name), fields,
                                        read_only);
  }

  // May run twice on one connection, since the destructor calls it after any explicit call.
  void Close() override { session_->connection->Close(); }

 private:
  std::shared_ptr<Session> session_;
};

}  // namespace

std::unique_ptr<Database> OpenDatabase(const std::string& shown,
                                       const std::string& connection_string,
                                       const std::string& password, Bounds bounds,
                                       InterruptionWatch* interruptions) {
  auto session = std::make_shared<Session>();
  session->connection =
      std::make_unique<Connection>(shown, connection_string, password, bounds, interruptions);
  return std::make_unique<OdbcDatabase>(std::move(session));
}

}  // namespace banslip::odbc
