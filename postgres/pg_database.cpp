/*
 * Opens a PostgreSQL database as a session of two connections made from the same settings, and
 * hands out table cursors on it. Each cursor shares ownership of the session, so the session
 * object lives on while a cursor remains, but its connections close with the database.
 */
#include "postgres/pg_database.h"

#include "postgres/pg_cursor.h"

namespace banslip::pg {
namespace {

class PgDatabase : public Database {
 public:
  explicit PgDatabase(std::shared_ptr<Session> session) : session_(std::move(session)) {}
  ~PgDatabase() override { Close(); }

  std::unique_ptr<TableCursor> OpenTable(const std::string& table_name, bool read_only,
                                         const std::vector<std::string>& fields) override {
    Connection& connection = *session_->connection;
    if (!connection.IsOpen()) {
      throw connection.Lost("abrir a tabela '" + table_name + "'", "a conexão já foi fechada");
    }
    // FindTable queries the server before the cursor is built, so a name it refuses throws with no
    // cursor made.
    return std::make_unique<PgCursor>(session_, FindTable(connection, table_name), fields,
                                      read_only);
  }

  // The destructor runs this too, so it can follow an explicit call.
  void Close() override {
    session_->writer->Close();
    session_->connection->Close();
  }

 private:
  std::shared_ptr<Session> session_;
};

}  // namespace

std::unique_ptr<Database> OpenDatabase(const std::string& shown_name,
                                       const std::string& connection_string, Bounds bounds,
                                       InterruptionWatch* interruptions) {
  auto session = std::make_shared<Session>();
  session->connection =
      std::make_unique<Connection>(shown_name, connection_string, bounds, interruptions);
  session->writer =
      std::make_unique<Connection>(shown_name, connection_string, bounds, interruptions);
  return std::make_unique<PgDatabase>(std::move(session));
}

}  // namespace banslip::pg
