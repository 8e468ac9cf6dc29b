// A host database on the test MariaDB server (BANSLIP_TEST_MARIADB, its
// socket), made and read with the server's own client, and the File DSN
// that names it for the programs, as a site sets one up on Linux.
#pragma once

#include <optional>
#include <string>

#include "tests/support/host_database.h"
#include "tests/support/temp_folder.h"

namespace banslip::testing {

// The test server's socket; nothing when the run gave none.
std::optional<std::string> TestMariaDbSocket();
// Whether the run is CI's (CI=true), where a missing server is a fault.
bool MariaDbRequired();

// Skips the test when the run gave no server; under CI=true a missing server
// fails the test instead, as a fault of the run.
#define BANSLIP_NEED_TEST_MARIADB()                                                   \
  do {                                                                                \
    if (!::banslip::testing::TestMariaDbSocket()) {                                   \
      if (::banslip::testing::MariaDbRequired()) {                                    \
        FAIL() << "BANSLIP_TEST_MARIADB is not set: CI must start the test server "   \
                  "(tests/mariadb/start-mariadb.sh)";                                 \
      }                                                                               \
      GTEST_SKIP() << "no MariaDB test server: run tests/mariadb/start-mariadb.sh "   \
                      "and export what it prints (BANSLIP_TEST_MARIADB)";             \
    }                                                                                 \
  } while (false)

class MariaDbHost : public HostTables {
 public:
  // A new database on the server at `socket`, with the three tables and
  // their indexes, and a File DSN for it in `folder` (no password in it: the
  // programs give theirs, "root", as PWD).
  MariaDbHost(const std::string& socket, const std::string& folder);
  ~MariaDbHost() override;

  const std::string& path() const override { return dsn_; }  // the File DSN
  const std::string& password() const override { return password_; }
  void AddCustomer(const HostCustomer& customer) override;
  void AddBill(const HostBill& bill) override;
  void AddRate(const Value& taxa_juros) override;
  // As text (amounts as "1234.5600", dates as ISO text); Null for NULL.
  Value BillField(const std::string& id, const std::string& field) override;
  void Execute(const std::string& sql) override;
  std::unique_ptr<HeldBill> HoldBill(const std::string& id) override;
  Refused WrongPassword() override;

 private:
  // The client's tab-separated answer to `sql`, on this database.
  std::string Client(const std::string& sql) const;

  std::string socket_;
  std::string database_;
  std::string dsn_;
  std::string password_ = "root";
};

}  // namespace banslip::testing
