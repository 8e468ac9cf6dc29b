// What a cursor reads of each record, and the check its edit makes that the
// record it is about to change is still the one it read: on real SQLCipher
// files, with another connection acting as the host.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "sqlite/sqlite_connection.h"
#include "sqlite/sqlite_cursor.h"
#include "sqlite/sqlite_database.h"
#include "tests/support/caught.h"
#include "tests/support/host_database.h"
#include "tests/support/temp_folder.h"
#include "values/failure.h"

namespace banslip {
namespace {

using testing::Caught;
using testing::HostDatabase;
using testing::SqlConnection;

constexpr const char* kPassword = "campos-lidos";
const std::vector<std::string> kBillFields = {"Cliente", "Vencimento", "Dia", "Duplicata",
                                              "valor_total"};

testing::HostBill Bill(const std::string& id, int64_t cliente, int64_t valor) {
  return {.id = id,
          .cliente = cliente,
          .vencimento = Date{2004, 5, 10},
          .dia = Date{2004, 4, 20},
          .duplicata = "N" + id,
          .valor_total = Moeda::FromUnits(valor)};
}

class CursorFieldsTest : public ::testing::Test {
 protected:
  CursorFieldsTest() : host_(folder_.File("Base.db"), kPassword) {
    host_.sql().Execute("ALTER TABLE TABELA_CLI ADD COLUMN Foto BLOB");
    host_.sql().Execute("ALTER TABLE TABELA_CADERNO ADD COLUMN Anexo BLOB");
    host_.AddCustomer({.codigo = 15, .nome = "José da Silva", .cnpj = "12345678000195"});
    host_.AddCustomer({.codigo = 27, .nome = "Maria"});
    host_.AddBill(Bill("A0001", 15, 100));
    host_.AddBill(Bill("A0002", 15, 200));
  }

  std::unique_ptr<TableCursor> Bills(Database& db,
                                     const std::vector<std::string>& fields = kBillFields) {
    auto bills = db.OpenTable("TABELA_CADERNO", /*read_only=*/false, fields);
    bills->SetIndex("ID_DUPLIC");
    return bills;
  }

  int64_t Rowid(const std::string& id) {
    return std::get<int64_t>(host_.sql().QueryValue(
        "SELECT rowid FROM TABELA_CADERNO WHERE Codigo_Duplicata = ?1", {id}));
  }

  testing::TempFolder folder_;
  HostDatabase host_;
  SqliteEngine engine_{200};
};

// Every column that the statements of a cursor read, by table, as SQLite's
// authorizer sees them when each statement is prepared.
int RecordRead(void* columns, int action, const char* table, const char* column, const char*,
               const char*) {
  if (action == SQLITE_READ && table != nullptr && column != nullptr) {
    (*static_cast<std::map<std::string, std::set<std::string>>*>(columns))[table].insert(column);
  }
  return SQLITE_OK;
}

TEST_F(CursorFieldsTest, OnlyTheFieldsNamedAndTheIndexKeyAreEverRead) {
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open_v2(host_.path().c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  auto connection = std::make_shared<sqlite::Connection>(handle, host_.path());
  ASSERT_EQ(sqlite3_key(handle, kPassword, static_cast<int>(std::string(kPassword).size())),
            SQLITE_OK);
  ASSERT_EQ(sqlite::RegisterUpperFunction(handle), SQLITE_OK);
  std::map<std::string, std::set<std::string>> read;
  sqlite3_set_authorizer(handle, RecordRead, &read);

  const std::vector<std::string> customer_fields = {"nome", "CNPJ", "Cidade"};
  sqlite::SqliteCursor customers(connection, sqlite::FindTable(*connection, "TABELA_CLI"),
                                 customer_fields, /*read_only=*/true);
  customers.SetIndex("ID_CLI");
  sqlite::SqliteCursor bills(connection, sqlite::FindTable(*connection, "TABELA_CADERNO"),
                             kBillFields, /*read_only=*/false);
  bills.SetIndex("ID_DUPLIC");
  // Every kind of seek, the customer seek, an edit and its update.
  for (const char* key : {"A0001", "a0002", "NADA"}) bills.Seek(Value{std::string(key)});
  bills.Seek(Value{std::string("A0001")});
  customers.Seek(bills.Field("Cliente"));
  EXPECT_EQ(customers.Field("Nome"), Value("José da Silva"));
  bills.Edit();
  bills.SetField("Banco", "347");
  bills.Update();

  const std::set<std::string> customer_columns = {"Codigo_Cliente", "Nome", "CNPJ", "Cidade"};
  for (const std::string& column : read["TABELA_CLI"]) {
    EXPECT_TRUE(customer_columns.count(column) != 0 || column == "ROWID") << column;
  }
  const std::set<std::string> bill_columns = {"Codigo_Duplicata", "Cliente",    "Vencimento", "Dia",
                                              "Duplicata",        "valor_total"};
  for (const std::string& column : read["TABELA_CADERNO"]) {
    EXPECT_TRUE(bill_columns.count(column) != 0 || column == "ROWID") << column;
  }
  EXPECT_EQ(read["TABELA_CLI"].count("Foto"), 0u);
  EXPECT_EQ(read["TABELA_CADERNO"].count("Anexo"), 0u);
  EXPECT_EQ(read["TABELA_CLI"].count("Nome"), 1u);  // the authorizer did see the reads
  EXPECT_EQ(host_.BillField("A0001", "Banco"), Value("347"));
  customers.Close();
  bills.Close();
}

TEST_F(CursorFieldsTest, FieldsNotNamedFailWhileNamesTheTableLacksFailOnlyWhenRead) {
  // A host whose customers have no complement (this SQLite has no DROP COLUMN).
  host_.sql().Execute(
      "CREATE TABLE Clientes AS SELECT Codigo_Cliente, Nome, CNPJ, CIC, Endereco_Logradouro, "
      "Endereco_Numero, Cidade, CEP, Foto FROM TABELA_CLI;"
      "DROP TABLE TABELA_CLI; ALTER TABLE Clientes RENAME TO TABELA_CLI;"
      "CREATE UNIQUE INDEX ID_CLI ON TABELA_CLI (Codigo_Cliente);");
  auto db = engine_.OpenDatabase(host_.path(), kPassword);
  auto customers = db->OpenTable("TABELA_CLI", /*read_only=*/true,
                                 {"Nome", "Endereco_Numero", "Endereco_Complemento"});
  customers->SetIndex("ID_CLI");
  customers->Seek(int64_t{15});
  ASSERT_FALSE(customers->NoMatch());
  EXPECT_EQ(customers->Field("NOME"), Value("José da Silva"));
  EXPECT_EQ(customers->Field("Endereco_Numero"), Value(Null{}));

  const struct {
    const char* field;
    const char* description;  // a part of it
  } cases[] = {
      {"CNPJ", "'CNPJ' da tabela 'TABELA_CLI' não foi pedido na abertura da tabela"},
      {"Foto", "'Foto' da tabela 'TABELA_CLI' não foi pedido"},
      {"Codigo_Cliente", "não foi pedido"},  // the key, read but not named
      {"Endereco_Complemento", "'Endereco_Complemento' não existe na tabela 'TABELA_CLI'"},
      {"Nada", "não existe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    const Failure failure = Caught([&] { customers->Field(c.field); });
    EXPECT_EQ(failure.number, err::kNoSuchField);
    EXPECT_NE(failure.description.find(c.description), std::string::npos) << failure.description;
  }
}

// Between the seek and the mark another user deletes the bill, or deletes
// it and adds another that takes its rowid (the contract suite has the
// other changes). Edit must hold nothing and write nothing.
TEST_F(CursorFieldsTest, EditWritesOnlyToTheRecordThatWasRead) {
  const struct {
    const char* name;
    std::vector<const char*> host_sql;  // what the host does meanwhile
    bool edits;
  } cases[] = {
      {"a field not read changed, a large one among them",
       {"UPDATE TABELA_CADERNO SET Anexo = zeroblob(1000), Banco = '001' "
        "WHERE Codigo_Duplicata = 'A0001'"},
       true},
      {"deleted", {"DELETE FROM TABELA_CADERNO WHERE Codigo_Duplicata = 'A0001'"}, false},
      // SQLite gives a new record the rowid after the largest: the last
      // record's, once it is deleted. Here the newcomer has every value the
      // slip printed, only another key: still not the record sought.
      {"replaced by another bill in its rowid",
       {"DELETE FROM TABELA_CADERNO WHERE Codigo_Duplicata = 'A0001'",
        "INSERT INTO TABELA_CADERNO (Codigo_Duplicata, Cliente, Vencimento, Dia, Duplicata, "
        "valor_total) VALUES ('B0001', 15, '2004-05-10', '2004-04-20', 'NA0001', '100.0000')"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.sql().Execute("DELETE FROM TABELA_CADERNO");
    host_.AddBill(Bill("A0001", 15, 100));
    ASSERT_EQ(Rowid("A0001"), 1);
    auto db = engine_.OpenDatabase(host_.path(), kPassword);
    auto bills = Bills(*db);
    bills->Seek(Value{std::string("A0001")});
    ASSERT_FALSE(bills->NoMatch());
    for (const char* sql : c.host_sql) host_.sql().Execute(sql);
    if (std::string(c.name).starts_with("replaced")) {
      ASSERT_EQ(Rowid("B0001"), 1);
    }

    const Failure failure = Caught([&] { bills->Edit(); });
    if (c.edits) {
      ASSERT_EQ(failure.number, 0) << failure.description;
      bills->SetField("Banco", "347");
      bills->Update();
      EXPECT_EQ(host_.sql().QueryValue("SELECT Banco FROM TABELA_CADERNO WHERE rowid = 1"),
                Value("347"));
      continue;
    }
    EXPECT_EQ(failure.number, err::kRecordDeleted);
    EXPECT_NE(failure.description.find("alterado ou excluído por outro usuário"), std::string::npos)
        << failure.description;
    EXPECT_TRUE(bills->Eof());
    EXPECT_EQ(Caught([&] { bills->SetField("Banco", "347"); }).number, err::kUpdateWithoutEdit);
    EXPECT_EQ(Caught([&] { bills->Update(); }).number, err::kUpdateWithoutEdit);
    EXPECT_EQ(host_.sql().QueryValue("SELECT count(*) FROM TABELA_CADERNO WHERE Banco = '347'"),
              Value(int64_t{0}));
    // Nothing is left held: the host writes at once.
    SqlConnection other(host_.path(), kPassword, false, /*busy_timeout_ms=*/0);
    EXPECT_EQ(other.TryExecute("UPDATE TABELA_CADERNO SET DATA_ATUALIZADO = NULL"), SQLITE_OK);
    // A new seek finds the bill as it now is, and marks it.
    bills->Seek(Value{std::string("A0001")});
    if (!bills->NoMatch()) {
      bills->Edit();
      bills->SetField("Banco", "347");
      bills->Update();
      EXPECT_EQ(host_.BillField("A0001", "Banco"), Value("347"));
    }
  }
}

}  // namespace
}  // namespace banslip
