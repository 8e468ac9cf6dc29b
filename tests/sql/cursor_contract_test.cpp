// The table cursor's contract (platform/database.h), one suite for every
// database behind the seam: a real SQLCipher file, a real PostgreSQL server
// (skipped without the test server, failing under CI=true) and the fake the
// job's tests use. Each runs on the same host tables holding the same bills.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "banks/host_database_engine.h"
#include "platform/database.h"
#include "tests/fakes/fake_database.h"
#include "tests/support/caught.h"
#include "tests/support/host_database.h"
#include "tests/support/temp_folder.h"
#include "values/failure.h"

#ifdef BANSLIP_TEST_POSTGRES
#include "postgres/pg_database.h"
#include "tests/support/pg_host.h"
#endif
#ifdef BANSLIP_TEST_ODBC
#include "tests/support/odbc_host.h"
#endif

namespace banslip {
namespace {

using testing::Caught;

const std::vector<std::string> kBillFields = {
    "Cliente", "Vencimento", "Dia", "Duplicata", "valor_total", "Banco", "DATA_ATUALIZADO"};
const std::vector<std::string> kCustomerFields = {"Nome", "CIC"};

const Moeda kAmount = Moeda::FromTenThousandths(2345600);

// What another user does to the bill A0001 between its seek and its mark.
enum class Meanwhile { kNothing, kUnreadField, kAmount, kCustomer, kDueDate, kKey, kDeleted };

// A host database the suite runs on: the customers 15 and 27, the bills
// below, an empty Tabela_config, and the indexes ID_DUPLIC and ID_CLI.
class ContractHost {
 public:
  virtual ~ContractHost() = default;
  virtual std::unique_ptr<Database> Open() = 0;
  // The bill `id`'s field as the host keeps it now (Null when there is no
  // such bill), text as text.
  virtual Value Stored(const std::string& id, const std::string& field) = 0;
  virtual void Do(Meanwhile change) = 0;
  // Adds the tables "Ação" (id 1, fields "Situação", "SITUAÇÃO", "Cidade",
  // index "Por_Ação" on id) and "AÇÃO": names that differ only in the case
  // of an accented letter.
  virtual void AddCaseTables() = 0;
  // Adds the empty table "Vazia" (fields k and v, index "Por_K" on k), and
  // then, as another user, the record (k, v).
  virtual void AddEmptyTable() = 0;
  virtual void AddToEmptyTable(const std::string& k, const std::string& v) = 0;
  // Another user gives that table's record `from` the key `to`.
  virtual void RekeyInEmptyTable(const std::string& from, const std::string& to) = 0;
  // Whether a change to a field the cursor did not read lets the mark
  // through: not where a record is known by its row version.
  virtual bool MarksDespiteUnreadChanges() const { return true; }
};

struct SeedBill {
  const char* id;
  Value cliente;
  const char* duplicata;
  bool dated;
};
const SeedBill kSeed[] = {
    {"A0001", int64_t{15}, "471", true},       {"a0005", int64_t{15}, "minúsculo", false},
    {"ação-1", int64_t{27}, "acentos", false}, {"A0007", Null{}, "primeira", false},
    {"A0007", Null{}, "segunda", false},       {"xy01", Null{}, "minúsculas", false},
    {"XY01", Null{}, "maiúsculas", false},
};

// The SQL backends: the same host tables, changed by another connection.
class SqlHost : public ContractHost {
 public:
  explicit SqlHost(std::unique_ptr<testing::HostTables> tables) : tables_(std::move(tables)) {
    tables_->AddCustomer({.codigo = 15, .nome = "José da Silva", .cnpj = "12345678000195"});
    tables_->AddCustomer({.codigo = 27, .nome = "Maria Conceição"});
    for (const SeedBill& bill : kSeed) {
      testing::HostBill added{.id = bill.id, .cliente = bill.cliente, .duplicata = bill.duplicata};
      if (bill.dated) {
        added.vencimento = Date{2004, 5, 10};
        added.dia = Date{2004, 4, 20};
        added.valor_total = kAmount;
      }
      tables_->AddBill(added);
    }
  }

  Value Stored(const std::string& id, const std::string& field) override {
    return tables_->BillField(id, field);
  }
  void Do(Meanwhile change) override {
    const std::string where = " WHERE Codigo_Duplicata = 'A0001'";
    const char* set[] = {nullptr,
                         "Banco = '001'",
                         "valor_total = 100.01",
                         "Cliente = 27",
                         "Vencimento = '2004-05-11'",
                         "Codigo_Duplicata = 'A0009'"};
    if (change == Meanwhile::kNothing) return;
    if (change == Meanwhile::kDeleted) {
      tables_->Execute("DELETE FROM TABELA_CADERNO" + where);
      return;
    }
    tables_->Execute("UPDATE TABELA_CADERNO SET " + std::string(set[static_cast<int>(change)]) +
                     where);
  }
  void AddCaseTables() override {
    tables_->Execute(
        "CREATE TABLE \"Ação\" (id integer, \"Situação\" text, \"SITUAÇÃO\" text, \"Cidade\" "
        "text);"
        "CREATE TABLE \"AÇÃO\" (id integer);"
        "CREATE INDEX \"Por_Ação\" ON \"Ação\" (id);"
        "INSERT INTO \"Ação\" VALUES (1, 'minúscula', 'maiúscula', 'Natal');");
  }
  void AddEmptyTable() override {
    tables_->Execute("CREATE TABLE Vazia (k text, v text); CREATE INDEX Por_K ON Vazia (k);");
  }
  void AddToEmptyTable(const std::string& k, const std::string& v) override {
    tables_->Execute("INSERT INTO Vazia VALUES ('" + k + "', '" + v + "')");
  }
  void RekeyInEmptyTable(const std::string& from, const std::string& to) override {
    tables_->Execute("UPDATE Vazia SET k = '" + to + "' WHERE k = '" + from + "'");
  }

 protected:
  std::unique_ptr<testing::HostTables> tables_;
};

class SqliteHost : public SqlHost {
 public:
  explicit SqliteHost(const std::string& path)
      : SqlHost(std::make_unique<testing::HostDatabase>(path, "Senha-Contrato")) {}
  std::unique_ptr<Database> Open() override {
    return engine_.OpenDatabase(tables_->path(), tables_->password());
  }

 private:
  HostDatabaseEngine engine_{200, ""};
};

#ifdef BANSLIP_TEST_POSTGRES
class PostgresHost : public SqlHost {
 public:
  explicit PostgresHost(const std::string& path)
      : SqlHost(std::make_unique<testing::PgHostDatabase>(path)) {}
  std::unique_ptr<Database> Open() override {
    return engine_.OpenDatabase(tables_->path(), tables_->password());
  }
  // The default shape has neither a primary key nor a unique key: a record
  // is known by its row version, which any write changes.
  bool MarksDespiteUnreadChanges() const override { return false; }

 private:
  HostDatabaseEngine engine_{200, [](const std::string& shown, const std::string& string) {
                               pg::Bounds bounds = pg::BoundsForLockWait(200);
                               bounds.answer_wait_ms = 5000;
                               return pg::OpenDatabase(shown, string, bounds);
                             }};
};
#endif

#ifdef BANSLIP_TEST_ODBC
// The same tables reached through an ODBC driver; on MariaDB under its
// default collation, blind to letter case.
class OdbcHost : public SqlHost {
 public:
  OdbcHost(const std::string& path, testing::OdbcRoute route)
      : SqlHost(std::make_unique<testing::OdbcHostDatabase>(path, route)),
        engine_(static_cast<testing::OdbcHostDatabase&>(*tables_), 200) {}
  std::unique_ptr<Database> Open() override {
    return engine_.OpenDatabase(tables_->path(), tables_->password());
  }
  void AddEmptyTable() override {
    // MariaDB indexes no TEXT column without a prefix length.
    tables_->Execute(
        "CREATE TABLE Vazia (k varchar(60), v varchar(60)); CREATE INDEX Por_K ON Vazia (k);");
  }

 private:
  testing::OdbcTestEngine engine_;
};
#endif

// The fake: its tables in memory, changed where its latest cursor reads them.
class FakeHost : public ContractHost {
 public:
  FakeHost() {
    db_.AddTable(
        "TABELA_CLI",
        {Customer(15, "José da Silva", "12345678000195"), Customer(27, "Maria Conceição", Null{})},
        "Codigo_Cliente", "ID_CLI");
    std::vector<FakeTableCursor::Record> bills;
    for (const SeedBill& bill : kSeed) {
      FakeTableCursor::Record record = {{"Codigo_Duplicata", Value(bill.id)},
                                        {"Cliente", bill.cliente},
                                        {"Vencimento", Null{}},
                                        {"Dia", Null{}},
                                        {"Duplicata", Value(bill.duplicata)},
                                        {"valor_total", Null{}},
                                        {"Banco", Null{}},
                                        {"DATA_ATUALIZADO", Null{}}};
      if (bill.dated) {
        record["Vencimento"] = Date{2004, 5, 10};
        record["Dia"] = Date{2004, 4, 20};
        record["valor_total"] = kAmount;
      }
      bills.push_back(std::move(record));
    }
    db_.AddTable("TABELA_CADERNO", std::move(bills), "Codigo_Duplicata", "ID_DUPLIC");
    db_.AddTable("Tabela_config", {}, "", "");
  }

  std::unique_ptr<Database> Open() override { return std::make_unique<Borrowed>(db_); }
  Value Stored(const std::string& id, const std::string& field) override {
    for (const FakeTableCursor::Record& record : Bills()) {
      const auto key = record.find("Codigo_Duplicata");
      if (key != record.end() && key->second == Value(id)) return record.at(field);
    }
    return Null{};
  }
  void Do(Meanwhile change) override {
    FakeTableCursor& cursor = *db_.LastCursor("TABELA_CADERNO");
    FakeTableCursor::Record record = cursor.records()[0];
    switch (change) {
      case Meanwhile::kNothing:
        return;
      case Meanwhile::kUnreadField:
        record["Banco"] = "001";
        break;
      case Meanwhile::kAmount:
        record["valor_total"] = Moeda::FromTenThousandths(1000100);
        break;
      case Meanwhile::kCustomer:
        record["Cliente"] = int64_t{27};
        break;
      case Meanwhile::kDueDate:
        record["Vencimento"] = Date{2004, 5, 11};
        break;
      case Meanwhile::kKey:
        record["Codigo_Duplicata"] = "A0009";
        break;
      case Meanwhile::kDeleted:
        record = {};
        break;
    }
    cursor.ReplaceRecord(0, std::move(record));
  }
  void AddCaseTables() override {
    db_.AddTable("Ação",
                 {{{"id", Value(int64_t{1})},
                   {"Situação", Value("minúscula")},
                   {"SITUAÇÃO", Value("maiúscula")},
                   {"Cidade", Value("Natal")}}},
                 "id", "Por_Ação");
    db_.AddTable("AÇÃO", {});
  }
  void AddEmptyTable() override { db_.AddTable("Vazia", {}, "k", "Por_K"); }
  void AddToEmptyTable(const std::string& k, const std::string& v) override {
    db_.LastCursor("Vazia")->AddRecord({{"k", Value(k)}, {"v", Value(v)}});
  }
  void RekeyInEmptyTable(const std::string& from, const std::string& to) override {
    FakeTableCursor& cursor = *db_.LastCursor("Vazia");
    for (size_t i = 0; i < cursor.records().size(); ++i) {
      FakeTableCursor::Record record = cursor.records()[i];
      if (record["k"] != Value(from)) continue;
      record["k"] = to;
      cursor.ReplaceRecord(i, std::move(record));
    }
  }

 private:
  // Hands out cursors of the one fake, which outlives every opening.
  class Borrowed : public Database {
   public:
    explicit Borrowed(FakeDatabase& db) : db_(db) {}
    std::unique_ptr<TableCursor> OpenTable(const std::string& table_name, bool read_only,
                                           const std::vector<std::string>& fields) override {
      return db_.OpenTable(table_name, read_only, fields);
    }
    void Close() override {}

   private:
    FakeDatabase& db_;
  };

  static FakeTableCursor::Record Customer(int64_t codigo, const char* nome, Value cnpj) {
    return {{"Codigo_Cliente", Value(codigo)},
            {"Nome", Value(nome)},
            {"CNPJ", std::move(cnpj)},
            {"CIC", Null{}}};
  }
  const std::vector<FakeTableCursor::Record>& Bills() {
    if (FakeTableCursor* cursor = db_.LastCursor("TABELA_CADERNO")) return cursor->records();
    static const std::vector<FakeTableCursor::Record> kNone;
    return kNone;
  }

  FakeDatabase db_;
};

// The backend of each row: "sqlite", "postgres", an ODBC route or "fake".
class CursorContractTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
#ifdef BANSLIP_TEST_POSTGRES
    if (std::string(GetParam()) == "postgres") BANSLIP_NEED_TEST_SERVER();
#endif
#ifdef BANSLIP_TEST_ODBC
    if (const auto route = testing::RouteNamed(GetParam())) BANSLIP_NEED_ODBC_ROUTE(*route);
#endif
    host_ = NewHost();
  }

  // A host of its own, for a case that must start afresh.
  std::unique_ptr<ContractHost> NewHost() {
    const std::string backend = GetParam();
    const std::string file = folder_.File("Base" + std::to_string(++hosts_));
    if (backend == "sqlite") return std::make_unique<SqliteHost>(file + ".db");
#ifdef BANSLIP_TEST_POSTGRES
    if (backend == "postgres") return std::make_unique<PostgresHost>(file + ".pgconn");
#endif
#ifdef BANSLIP_TEST_ODBC
    if (const auto route = testing::RouteNamed(backend)) {
      return std::make_unique<OdbcHost>(file + ".dsn", *route);
    }
#endif
    return std::make_unique<FakeHost>();
  }

  std::unique_ptr<TableCursor> Bills(Database& db,
                                     const std::vector<std::string>& fields = kBillFields) {
    auto bills = db.OpenTable("TABELA_CADERNO", /*read_only=*/false, fields);
    bills->SetIndex("ID_DUPLIC");
    return bills;
  }

  testing::TempFolder folder_;
  int hosts_ = 0;
  std::unique_ptr<ContractHost> host_;
};

TEST_P(CursorContractTest, SeeksMatchTextKeysInAnyLetterCaseTheExactSpellingFirst) {
  auto db = host_->Open();
  auto bills = Bills(*db);
  struct Case {
    Value key;
    const char* duplicata;  // nullptr: no match
  };
  const Case cases[] = {
      {"A0001", "471"},       {"a0001", "471"},       {"A0005", "minúsculo"}, {"AÇÃO-1", "acentos"},
      {"ação-1", "acentos"},  {"A0007", "primeira"},  // the first of equal keys
      {"XY01", "maiúsculas"}, {"xy01", "minúsculas"}, {"A0002", nullptr},     {"", nullptr},
      {Null{}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::holds_alternative<std::string>(c.key) ? std::get<std::string>(c.key)
                                                            : "(nulo)");
    bills->Seek(c.key);
    if (c.duplicata == nullptr) {
      EXPECT_TRUE(bills->NoMatch());
      EXPECT_TRUE(bills->Eof());
      EXPECT_EQ(Caught([&] { bills->Field("Duplicata"); }).number, err::kNoCurrentRecord);
      EXPECT_EQ(Caught([&] { bills->Edit(); }).number, err::kNoCurrentRecord);
    } else {
      ASSERT_FALSE(bills->NoMatch());
      EXPECT_EQ(bills->Field("duplicata"), Value(c.duplicata));
    }
  }
}

TEST_P(CursorContractTest, WholeNumberKeysFindTheCustomerOfABill) {
  auto db = host_->Open();
  auto bills = Bills(*db);
  auto customers = db->OpenTable("TABELA_CLI", /*read_only=*/true, kCustomerFields);
  customers->SetIndex("id_cli");
  bills->Seek("A0001");
  customers->Seek(bills->Field("Cliente"));
  ASSERT_FALSE(customers->NoMatch());
  EXPECT_EQ(customers->Field("Nome"), Value("José da Silva"));
  EXPECT_EQ(customers->Field("CIC"), Value(Null{}));
  customers->Seek(int64_t{27});
  EXPECT_EQ(customers->Field("NOME"), Value("Maria Conceição"));
  customers->Seek(int64_t{99});
  EXPECT_TRUE(customers->NoMatch());
  customers->Seek(Null{});  // a bill without a customer
  EXPECT_TRUE(customers->NoMatch());
}

TEST_P(CursorContractTest, TablesAndIndexesAreFoundByNameInAnyLetterCase) {
  auto db = host_->Open();
  EXPECT_FALSE(db->OpenTable("tabela_caderno", true, {})->Eof());
  for (const char* missing : {"TABELA_NADA", "TABELA_CLI; DROP TABLE TABELA_CLI"}) {
    EXPECT_EQ(Caught([&] { db->OpenTable(missing, false, {}); }).number, err::kNoSuchTable)
        << missing;
  }
  auto customers = db->OpenTable("TABELA_CLI", true, kCustomerFields);
  EXPECT_EQ(Caught([&] { customers->Seek(int64_t{15}); }).number, err::kNoCurrentIndex)
      << "a seek before any index";
  EXPECT_EQ(Caught([&] { customers->SetIndex("NADA"); }).number, err::kNoSuchIndex);
  EXPECT_EQ(Caught([&] { customers->SetIndex("ID_DUPLIC"); }).number, err::kNoSuchIndex)
      << "another table's index";
  customers->SetIndex("Id_Cli");
  EXPECT_EQ(customers->Field("Nome"), Value("José da Silva"))
      << "the first record still, read again with the index's key";
  customers->Seek(int64_t{15});
  EXPECT_EQ(customers->Field("Nome"), Value("José da Silva"));
}

TEST_P(CursorContractTest, OnlyTheFieldsNamedAtOpeningAreRead) {
  auto db = host_->Open();
  auto bills = db->OpenTable("TABELA_CADERNO", false,
                             {"Duplicata", "VALOR_TOTAL", "vencimento", "Cliente", "Observacao"});
  bills->SetIndex("ID_DUPLIC");
  bills->Seek("A0001");
  EXPECT_EQ(bills->Field("DUPLICATA"), Value("471"));
  EXPECT_EQ(bills->Field("valor_total"), Value(kAmount));
  EXPECT_EQ(bills->Field("Vencimento"), Value(Date{2004, 5, 10}));
  EXPECT_EQ(bills->Field("cliente"), Value(int64_t{15}));
  const char* refused[] = {
      "Observacao",             // named, but the table lacks it
      "Nada",                   // neither
      "Banco",                  // the table has it, but it was not named
      "Codigo_Duplicata",       // the index's key: read, but not named
      "Duplicata\" FROM x --",  // no field's name
  };
  for (const char* field : refused) {
    EXPECT_EQ(Caught([&] { bills->Field(field); }).number, err::kNoSuchField) << field;
  }
  bills->Seek("a0005");
  EXPECT_EQ(bills->Field("Vencimento"), Value(Null{}));
  EXPECT_EQ(bills->Field("valor_total"), Value(Null{}));
}

TEST_P(CursorContractTest, AnEmptyTableStandsAtItsEnd) {
  auto db = host_->Open();
  auto config = db->OpenTable("Tabela_config", true, {"TAXAJUROS"});
  EXPECT_TRUE(config->Eof());
  EXPECT_EQ(Caught([&] { config->Field("TAXAJUROS"); }).number, err::kNoCurrentRecord);
  EXPECT_EQ(Caught([&] { config->Field("NADA"); }).number, err::kNoSuchField);
}

TEST_P(CursorContractTest, EditRules) {
  auto db = host_->Open();
  auto customers = db->OpenTable("TABELA_CLI", /*read_only=*/true, kCustomerFields);
  customers->SetIndex("ID_CLI");
  customers->Seek(int64_t{15});
  EXPECT_EQ(Caught([&] { customers->Edit(); }).number, err::kReadOnly);
  EXPECT_EQ(Caught([&] { customers->CheckWritable({"Nome"}); }).number, err::kReadOnly);

  auto bills = Bills(*db);
  EXPECT_EQ(Caught([&] { bills->CheckWritable({"Banco", "DATA_ATUALIZADO"}); }).number, 0);
  EXPECT_EQ(Caught([&] { bills->CheckWritable({"Banco", "Nada"}); }).number, err::kNoSuchField);
  bills->Seek("A0001");
  EXPECT_EQ(Caught([&] { bills->SetField("Banco", "347"); }).number, err::kUpdateWithoutEdit);
  EXPECT_EQ(Caught([&] { bills->Update(); }).number, err::kUpdateWithoutEdit);
  bills->Edit();
  EXPECT_EQ(Caught([&] { bills->SetField("Nada", "x"); }).number, err::kNoSuchField);
  EXPECT_EQ(Caught([&] { bills->SetField("Dia", Date{2024, 2, 30}); }).number, err::kTypeMismatch);
  bills->SetField("Banco", "347");
  EXPECT_EQ(bills->Field("Banco"), Value("347")) << "the value held for the update";
  EXPECT_EQ(host_->Stored("A0001", "Banco"), Value(Null{})) << "nothing written before Update";
}

TEST_P(CursorContractTest, AnUpdateIsKeptAndTheRecordMayBeMarkedAgainWithoutASeek) {
  auto db = host_->Open();
  auto bills = Bills(*db);
  bills->Seek("a0001");
  for (const char* banco : {"347", "001"}) {
    SCOPED_TRACE(banco);
    bills->Edit();
    bills->SetField("banco", banco);
    bills->SetField("Data_Atualizado", Date{2005, 3, 14});
    bills->Update();
    EXPECT_EQ(bills->Field("Banco"), Value(banco)) << "the record as written";
    EXPECT_EQ(bills->Field("DATA_ATUALIZADO"), Value(Date{2005, 3, 14}));
    EXPECT_EQ(host_->Stored("A0001", "Banco"), Value(banco));
  }
  EXPECT_EQ(host_->Stored("a0005", "Banco"), Value(Null{})) << "no other bill marked";
  EXPECT_EQ(Caught([&] { bills->Update(); }).number, err::kUpdateWithoutEdit) << "the edit is over";
}

// Between the seek and the mark another user changes the bill, or deletes
// it. The mark writes nothing unless the record still has what was read.
TEST_P(CursorContractTest, AMarkReachesOnlyTheRecordThatWasRead) {
  const struct {
    const char* name;
    Meanwhile change;
    bool marks;
  } cases[] = {
      {"nothing changed", Meanwhile::kNothing, true},
      {"a field not read changed", Meanwhile::kUnreadField, host_->MarksDespiteUnreadChanges()},
      {"the amount changed", Meanwhile::kAmount, false},
      {"the customer changed", Meanwhile::kCustomer, false},
      {"the due date changed", Meanwhile::kDueDate, false},
      {"the key changed", Meanwhile::kKey, false},
      {"deleted", Meanwhile::kDeleted, false},
  };
  const std::vector<std::string> read = {"Cliente", "Vencimento", "Dia", "Duplicata",
                                         "valor_total"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ContractHost> host = NewHost();
    auto db = host->Open();
    auto bills = Bills(*db, read);
    bills->Seek("A0001");
    ASSERT_FALSE(bills->NoMatch());
    host->Do(c.change);
    const Failure failure = Caught([&] {
      bills->Edit();
      bills->SetField("Banco", "347");
      bills->Update();
    });
    if (c.marks) {
      EXPECT_EQ(failure.number, 0) << failure.description;
      EXPECT_EQ(host->Stored("A0001", "Banco"), Value("347"));
      continue;
    }
    EXPECT_EQ(failure.number, err::kRecordDeleted) << failure.description;
    EXPECT_TRUE(bills->Eof());
    EXPECT_EQ(Caught([&] { bills->Update(); }).number, err::kUpdateWithoutEdit);
    EXPECT_NE(host->Stored("A0001", "Banco"), Value("347"));
    EXPECT_EQ(host->Stored("A0009", "Banco"), Value(Null{}));
    // A new seek finds the bill as it now is, and marks it.
    bills->Seek("A0001");
    if (!bills->NoMatch()) {
      bills->Edit();
      bills->SetField("Banco", "347");
      bills->Update();
      EXPECT_EQ(host->Stored("A0001", "Banco"), Value("347"));
    }
  }
}

// The record a cursor opened on is marked without a seek once the index is
// set, the bills' table having no identity: by every field read.
TEST_P(CursorContractTest, TheFirstRecordIsMarkedWithoutASeekOnceTheIndexIsSet) {
  auto db = host_->Open();
  auto bills = Bills(*db);
  ASSERT_EQ(bills->Field("Duplicata"), Value("471")) << "the first bill, A0001";
  bills->Edit();
  bills->SetField("Banco", "347");
  bills->Update();
  EXPECT_EQ(host_->Stored("A0001", "Banco"), Value("347"));
  for (const char* other : {"a0005", "ação-1", "A0007", "xy01", "XY01"}) {
    EXPECT_EQ(host_->Stored(other, "Banco"), Value(Null{})) << other;
  }
}

// A read keeps nothing of what it saw for the next: with no mark between
// them, a seek after another user's change finds the bill as it now is.
TEST_P(CursorContractTest, ASeekSeesWhatAnotherUserChangedSinceTheLastRead) {
  auto db = host_->Open();
  auto bills = Bills(*db);
  bills->Seek("A0001");
  ASSERT_EQ(bills->Field("valor_total"), Value(kAmount));
  host_->Do(Meanwhile::kAmount);
  bills->Seek("A0001");
  ASSERT_FALSE(bills->NoMatch());
  EXPECT_NE(bills->Field("valor_total"), Value(kAmount));
}

TEST_P(CursorContractTest, ClosingAbandonsAnOpenEditAndMayBeRepeated) {
  auto db = host_->Open();
  auto bills = Bills(*db);
  bills->Seek("A0001");
  bills->Edit();
  bills->SetField("Banco", "347");
  bills->Close();
  bills->Close();
  EXPECT_EQ(host_->Stored("A0001", "Banco"), Value(Null{}));
  // The edit let go of the database: another cursor marks the bill.
  auto again = Bills(*db);
  again->Seek("A0001");
  again->Edit();
  again->SetField("Banco", "001");
  again->Update();
  EXPECT_EQ(host_->Stored("A0001", "Banco"), Value("001"));
}

// A name is taken when spelled exactly; spelled otherwise it fits two and is
// refused, never guessed. A field set in another case goes into the record's
// own field.
TEST_P(CursorContractTest, NamesThatDifferOnlyInCaseAreTakenOnlyWhenSpelledExactly) {
  if (std::string(GetParam()) == "odbc-mariadb") {
    GTEST_SKIP() << "MariaDB's column names are blind to letter case: one table cannot have both";
  }
  host_->AddCaseTables();
  auto db = host_->Open();
  EXPECT_EQ(Caught([&] { db->OpenTable("ação", true, {}); }).number, err::kNoSuchTable);
  EXPECT_EQ(Caught([&] { db->OpenTable("AÇÃO", true, {}); }).number, 0);

  auto table = db->OpenTable("Ação", false, {"Situação", "SITUAÇÃO", "cidade"});
  table->SetIndex("Por_Ação");
  table->Seek(int64_t{1});
  ASSERT_FALSE(table->NoMatch());
  EXPECT_EQ(table->Field("Situação"), Value("minúscula"));
  EXPECT_EQ(table->Field("SITUAÇÃO"), Value("maiúscula"));
  EXPECT_EQ(Caught([&] { table->Field("situação"); }).number, err::kNoSuchField);

  table->Edit();
  table->SetField("CIDADE", "Recife");
  table->SetField("cidade", "Olinda");
  EXPECT_EQ(table->Field("Cidade"), Value("Olinda"));
  table->Update();
  table->Close();
  auto reopened = db->OpenTable("Ação", true, {"Cidade"});
  EXPECT_EQ(reopened->Field("Cidade"), Value("Olinda"));
}

// An index set while the cursor stands on no record still has its key read
// with the fields, for the records found later and for the check of a mark.
TEST_P(CursorContractTest, AnIndexSetOnAnEmptyTableServesTheRecordsAddedLater) {
  host_->AddEmptyTable();
  auto db = host_->Open();
  auto table = db->OpenTable("Vazia", false, {"v"});
  ASSERT_TRUE(table->Eof());
  table->SetIndex("Por_K");
  host_->AddToEmptyTable("um", "primeiro");
  host_->AddToEmptyTable("dois", "segundo");
  table->Seek("DOIS");
  ASSERT_FALSE(table->NoMatch());
  EXPECT_EQ(table->Field("v"), Value("segundo"));
  table->Edit();
  table->SetField("v", "marcado");
  table->Update();
  EXPECT_EQ(table->Field("v"), Value("marcado"));
  table->Seek("dois");
  EXPECT_EQ(table->Field("v"), Value("marcado"));
  // The key was read: a record whose key another user changed is not marked.
  table->Seek("um");
  EXPECT_EQ(table->Field("v"), Value("primeiro"));
  host_->RekeyInEmptyTable("um", "tres");
  EXPECT_EQ(Caught([&] {
              table->Edit();
              table->SetField("v", "marcado");
              table->Update();
            }).number,
            err::kRecordDeleted);
  table->Seek("tres");
  EXPECT_EQ(table->Field("v"), Value("primeiro"));
}

INSTANTIATE_TEST_SUITE_P(Backends, CursorContractTest,
                         ::testing::Values("sqlite",
#ifdef BANSLIP_TEST_POSTGRES
                                           "postgres",
#endif
#ifdef BANSLIP_TEST_ODBC
                                           "odbc-sqlite", "odbc-postgres", "odbc-mariadb",
#endif
                                           "fake"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace banslip
