// Each of the eleven programs on a File DSN, run as the host runs it, through
// the ODBC module and a real driver: to an SQLite file (Debian's SQLite3
// driver), to the MariaDB test server (MariaDB Unicode) and to the
// PostgreSQL one (PostgreSQL Unicode). The bytes must match the bank's
// golden file, the same as an SQLite host's run, and every printed bill must
// carry the bank's mark.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "slip/layout_banco.h"
#include "tests/banks/golden_bills.h"
#include "tests/slip/slip_stream.h"
#include "tests/support/files.h"
#include "tests/support/odbc_host.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/utf16.h"

namespace banslip {
namespace {

using testing::OdbcRoute;
using testing::ReadFile;
using testing::TempFolder;

// `connection_string` as the File DSN Windows' administrator would save for
// it: one key a line under [ODBC], the driver's name without its braces.
std::string FileDsn(const std::string& connection_string) {
  std::string dsn = "[ODBC]\r\n";
  size_t at = 0;
  while (at < connection_string.size()) {
    size_t end = connection_string.find(';', at);
    if (end == std::string::npos) end = connection_string.size();
    std::string key = connection_string.substr(at, end - at);
    const size_t equals = key.find('=');
    if (equals != std::string::npos && key[equals + 1] == '{' && key.back() == '}') {
      key = key.substr(0, equals + 1) + key.substr(equals + 2, key.size() - equals - 3);
    }
    dsn += key + "\r\n";
    at = end + 1;
  }
  return dsn;
}

class OdbcGoldenTest : public ::testing::TestWithParam<std::tuple<OdbcRoute, std::string_view>> {};

TEST_P(OdbcGoldenTest, ListModeRunOnAFileDsnMatchesGoldenBytes) {
  const auto [route, code] = GetParam();
  BANSLIP_NEED_ODBC_ROUTE(route);
  const std::string codigo(code);
  TempFolder folder;
  testing::OdbcHostDatabase host(folder.File("Base.dsn"), route);
  FillHost(host);
  // Without a password: the programs give theirs, BANSLIP_DB_PASSWORD, as PWD.
  testing::WriteFile(host.path(), FileDsn(host.connection_string()));
  std::ofstream(folder.File("Cfg.ini")) << GoldenSettings("Matricial");
  std::filesystem::create_directories(folder.File("spool/MATRICIAL"));

  const testing::ProgramRun run = testing::RunProgram(
      testing::BuiltProgram("banslip" + codigo),
      {host.path() + ";" + folder.File("Cfg.ini") + ";B;D;A0001;A0002;A0003;"},
      {{"BANSLIP_UI", "console"},
       {"BANSLIP_DB_PASSWORD", host.password()},
       {"BANSLIP_SPOOL_DIR", folder.File("spool")}});
  ASSERT_EQ(run.exit_status, 0) << run.output;

  const std::string job = ReadFile(folder.File("spool/MATRICIAL/Tavlo-000001.prn"));
  ASSERT_EQ(testing::SepararSlips(job).size(), 3u);
  const std::string golden_path =
      std::string(BANSLIP_SOURCE_DIR) + "/tests/banks/golden/banslip" + codigo + ".txt";
  EXPECT_EQ(testing::BytesLegiveis(job), ReadFile(golden_path)) << "golden file: " << golden_path;

  for (const char* id : {"A0001", "a0002", "A0003"}) {
    EXPECT_EQ(host.BillField(id, "Banco"), Value(codigo)) << id;
    EXPECT_FALSE(IsNull(host.BillField(id, "DATA_ATUALIZADO"))) << id;
  }
}

// A bill of customer 15 for `host`, marked by banslip347 on the File DSN
// `dsn` (its bytes as saved, its mode) with BANSLIP_DB_PASSWORD `password`.
void ExpectMarkedThrough(testing::OdbcHostDatabase& host, const std::string& id,
                         const std::string& dsn, mode_t mode, const std::string& password) {
  const TempFolder site;
  std::ofstream(site.File("Cfg.ini")) << GoldenSettings("Matricial");
  std::filesystem::create_directories(site.File("spool/MATRICIAL"));
  host.AddBill({.id = id,
                .cliente = int64_t{15},
                .vencimento = Date{2004, 5, 10},
                .dia = Date{2004, 4, 20},
                .duplicata = "471",
                .valor_total = Moeda::FromUnits(100)});
  testing::WriteFile(host.path(), dsn);
  ::chmod(host.path().c_str(), mode);
  const testing::ProgramRun run = testing::RunProgram(
      testing::BuiltProgram("banslip347"), {host.path() + ";" + site.File("Cfg.ini") + ";B;D;" + id + ";"},
      {{"BANSLIP_UI", "console"},
       {"BANSLIP_DB_PASSWORD", password},
       {"BANSLIP_SPOOL_DIR", site.File("spool")}});
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(host.BillField(id, "Banco"), Value("347"));
}

// A File DSN as Windows, an editor or a technician saves one opens the same
// database: in the ANSI code page (the server's socket reached through a
// folder named with "ç"), as UTF-16 with its mark, with blanks around "="
// and a value quoted; a password in it (PWD=, or MariaDB's PASSWORD=) that
// only its owner may read is the one used, whatever BANSLIP_DB_PASSWORD says.
TEST(OdbcFileDsnTest, AFileDsnAsItIsSavedOpensItsDatabase) {
  BANSLIP_NEED_ODBC_ROUTE(OdbcRoute::kSqlite);
  BANSLIP_NEED_ODBC_ROUTE(OdbcRoute::kMariaDb);
  TempFolder folder;
  testing::OdbcHostDatabase sqlite(folder.File("Base.dsn"), OdbcRoute::kSqlite);
  testing::OdbcHostDatabase mariadb(folder.File("Servidor.dsn"), OdbcRoute::kMariaDb);
  for (testing::HostTables* host : {static_cast<testing::HostTables*>(&sqlite),
                                    static_cast<testing::HostTables*>(&mariadb)}) {
    host->AddCustomer({.codigo = 15, .nome = "Comércio São João Ltda"});
  }
  // The socket by another name, in a folder named with an accent.
  std::filesystem::create_directory(folder.File("Cobrança"));
  const std::string socket = folder.File("Cobrança/my.sock");
  std::filesystem::create_symlink(std::getenv("BANSLIP_TEST_MARIADB"), socket);
  std::string ansi = FileDsn(mariadb.connection_string());
  const size_t at = ansi.find("Socket=");
  ansi.replace(at, ansi.find("\r\n", at) - at, "Socket=" + Utf8ToCp1252(socket));

  ExpectMarkedThrough(mariadb, "F1", ansi, 0644, mariadb.password());
  ExpectMarkedThrough(
      sqlite, "F2",
      testing::Utf16WithMark("[ODBC]\r\nDRIVER=SQLite3\r\nDatabase=" + sqlite.file() + "\r\n",
                             false),
      0644, "");
  ExpectMarkedThrough(sqlite, "F3",
                      "; feito à mão\n[ODBC]\nDRIVER = SQLite3\nDatabase = \"" + sqlite.file() + "\"\n",
                      0644, "");
  ExpectMarkedThrough(mariadb, "F4",
                      FileDsn(mariadb.connection_string()) + "PWD=" + mariadb.password() + "\r\n",
                      0600, "outra");
  // MariaDB's driver takes its password by PASSWORD= too: it is the file's,
  // and no PWD from BANSLIP_DB_PASSWORD goes after it.
  ExpectMarkedThrough(mariadb, "F5",
                      FileDsn(mariadb.connection_string()) + "PASSWORD=" + mariadb.password() +
                          "\r\n",
                      0600, "outra");
}

// A driver without wide calls (SQLite3) is given its connection string in
// UTF-8: the file in a folder named "Cobrança" is found, by its whole name.
TEST(OdbcFileDsnTest, AnSqliteFileInAFolderNamedWithAnAccentOpens) {
  BANSLIP_NEED_ODBC_ROUTE(OdbcRoute::kSqlite);
  TempFolder folder;
  std::filesystem::create_directory(folder.File("Cobrança"));
  testing::OdbcHostDatabase sqlite(folder.File("Cobrança/Base.dsn"), OdbcRoute::kSqlite);
  sqlite.AddCustomer({.codigo = 15, .nome = "Comércio São João Ltda"});
  ExpectMarkedThrough(sqlite, "F1", FileDsn(sqlite.connection_string()), 0644, "");
}

std::vector<std::tuple<OdbcRoute, std::string_view>> Runs() {
  std::vector<std::tuple<OdbcRoute, std::string_view>> runs;
  for (const OdbcRoute route : {OdbcRoute::kSqlite, OdbcRoute::kMariaDb, OdbcRoute::kPostgres}) {
    for (const LayoutBanco& layout : LayoutsBancos()) runs.emplace_back(route, layout.Codigo);
  }
  return runs;
}

INSTANTIATE_TEST_SUITE_P(EveryBankOnEachRoute, OdbcGoldenTest, ::testing::ValuesIn(Runs()),
                         [](const auto& info) {
                           std::string name = testing::RouteName(std::get<0>(info.param));
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name + "_banslip" + std::string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace banslip
