#include "odbc/odbc_database.h"

#include "odbc/odbc_connection.h"

namespace banslip::odbc {
namespace {

class OdbcDatabase : public Database {
 public:
  explicit OdbcDatabase(std::unique_ptr<Connection> connection)
      : connection_(std::move(connection)) {}
  ~OdbcDatabase() override { Close(); }

  std::unique_ptr<TableCursor> OpenTable(const std::string& table_name, bool,
                                         const std::vector<std::string>&) override {
    throw Failure{err::kNoSuchTable, "A tabela '" + table_name + "' não foi encontrada em '" +
                                         connection_->shown() + "'"};
  }

  void Close() override { connection_->Close(); }

 private:
  std::unique_ptr<Connection> connection_;
};

}  // namespace

std::unique_ptr<Database> OpenDatabase(const std::string& shown,
                                       const std::string& connection_string,
                                       const std::string& password, Bounds bounds,
                                       InterruptionWatch* interruptions) {
  return std::make_unique<OdbcDatabase>(
      std::make_unique<Connection>(shown, connection_string, password, bounds, interruptions));
}

}  // namespace banslip::odbc
