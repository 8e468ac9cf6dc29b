// The PostgreSQL backend against the real test server: the host's tables as
// real sites declare them, seeks through their indexes, marks under row locks,
// and the failures a job must report instead of hanging.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "banks/host_database_engine.h"
#include "postgres/pg_cursor.h"
#include "postgres/pg_database.h"
#include "tests/support/caught.h"
#include "tests/support/pg_host.h"
#include "tests/support/temp_folder.h"
#include "values/text.h"

namespace banslip {
namespace {

using namespace std::chrono_literals;
using testing::Caught;
using testing::PgHostDatabase;
using testing::PgShape;
using testing::PgSql;
using testing::TempFolder;
using Clock = std::chrono::steady_clock;

// Short bounds, so that the failures that wait show within a test's time.
pg::Bounds TestBounds() {
  pg::Bounds bounds;
  bounds.lock_wait_ms = 300;
  bounds.statement_limit_ms = 2000;
  bounds.answer_wait_ms = 3000;
  bounds.connect_timeout_s = 2;
  return bounds;
}

HostDatabaseEngine TestEngine() {
  return HostDatabaseEngine(300, [](const std::string& shown, const std::string& string) {
    return pg::OpenDatabase(shown, string, TestBounds());
  });
}

const std::vector<std::string> kBillFields = {
    "Cliente", "Vencimento", "Dia", "Duplicata", "valor_total", "Banco", "DATA_ATUALIZADO"};
const std::vector<std::string> kCustomerFields = {"Nome", "CNPJ", "CIC", "Cidade", "CEP"};

testing::HostBill Bill(const std::string& id, const std::string& duplicata) {
  return {.id = id,
          .cliente = int64_t{15},
          .vencimento = Date{2004, 5, 10},
          .dia = Date{2004, 4, 20},
          .duplicata = duplicata,
          .valor_total = Moeda::FromTenThousandths(2345600)};
}

class PgBackendTest : public ::testing::TestWithParam<PgShape> {
 protected:
  void SetUp() override {
    BANSLIP_NEED_TEST_SERVER();
    host_ = std::make_unique<PgHostDatabase>(folder_.File("Erp.pgconn"), GetParam());
    host_->AddCustomer({.codigo = 15, .nome = "José da Silva", .cidade = "São Paulo"});
    host_->AddRate(Moeda::FromTenThousandths(3300));
  }

  std::unique_ptr<Database> Open() { return engine_.OpenDatabase(host_->path(), ""); }

  // The bills' cursor with its index, as the job opens it.
  std::unique_ptr<TableCursor> Bills(Database& database) {
    auto bills = database.OpenTable("TABELA_CADERNO", false, kBillFields);
    bills->SetIndex("ID_DUPLIC");
    return bills;
  }

  TempFolder folder_;
  std::unique_ptr<PgHostDatabase> host_;
  HostDatabaseEngine engine_ = TestEngine();
};

TEST_P(PgBackendTest, ReadsTheHostsColumnsAsTheDesktopEngineGaveThem) {
  host_->AddBill(Bill("A0001", "471"));
  host_->AddBill({.id = "NULO"});
  auto database = Open();
  auto bills = Bills(*database);
  bills->Seek(std::string("A0001"));
  ASSERT_FALSE(bills->NoMatch());
  EXPECT_EQ(bills->Field("Vencimento"), Value(Date{2004, 5, 10}));
  EXPECT_EQ(bills->Field("dia"), Value(Date{2004, 4, 20})) << "letter case ignored";
  EXPECT_EQ(bills->Field("valor_total"), Value(Moeda::FromTenThousandths(2345600)));
  EXPECT_EQ(bills->Field("Cliente"), Value(int64_t{15}));
  EXPECT_EQ(bills->Field("Duplicata"), Value("471"));
  EXPECT_EQ(bills->Field("Banco"), Value(Null{}));
  bills->Seek(std::string("NULO"));
  ASSERT_FALSE(bills->NoMatch());
  for (const std::string& field : kBillFields) EXPECT_EQ(bills->Field(field), Value(Null{}));

  auto customers = database->OpenTable("tabela_cli", true, kCustomerFields);
  customers->SetIndex("id_cli");
  customers->Seek(int64_t{15});
  ASSERT_FALSE(customers->NoMatch());
  // char(n) as the server's own text of it: its padding is no part of it.
  EXPECT_EQ(customers->Field("Cidade"), Value("São Paulo"));
  EXPECT_EQ(customers->Field("CNPJ"), Value(Null{}));
  host_->Execute("UPDATE " + host_->Name("TABELA_CLI") + " SET " + host_->Name("CNPJ") + " = ''");
  customers->Seek(int64_t{15});
  EXPECT_EQ(customers->Field("CNPJ"), Value(""));
  customers->Seek(std::string("15"));
  EXPECT_FALSE(customers->NoMatch()) << "a number key sought as text";
  customers->Seek(std::string("QUINZE"));
  EXPECT_TRUE(customers->NoMatch()) << "a text the key's type cannot hold finds nothing";

  auto config = database->OpenTable("Tabela_config", true, {"TAXAJUROS"});
  ASSERT_FALSE(config->Eof());
  EXPECT_EQ(config->Field("TAXAJUROS"), Value(Moeda::FromTenThousandths(3300)));
  host_->Execute("DELETE FROM " + host_->Name("Tabela_config"));
  EXPECT_TRUE(database->OpenTable("Tabela_config", true, {"TAXAJUROS"})->Eof());
}

TEST_P(PgBackendTest, SeeksIgnoreLetterCaseExactSpellingFirst) {
  // Inserted in this order: the row versions follow it.
  for (const auto& [id, duplicata] :
       std::vector<std::pair<std::string, std::string>>{{"xy01", "1"},
                                                        {"Xy01", "2"},
                                                        {"xY01", "3"},
                                                        {"A0001", "4"},
                                                        {"b0002", "5"},
                                                        {"abcdefghijklmn", "6"},
                                                        {"Ação-9", "7"},
                                                        {"c0003", "8"},
                                                        {"C0003", "9"}}) {
    host_->AddBill(Bill(id, duplicata));
  }
  // Among spellings of the same key and none exact, the first in the index's
  // order: byte order ascending ("Xy01" < "xY01" < "xy01"), descending, a
  // language's order (lower case first), or, where the index holds
  // upper(key), or its type or collation is blind to letter case, and so one
  // key, the row versions' order. The spelling sought wins wherever it is
  // stored.
  const std::string shape = GetParam().name;
  const std::string first_of_xy01 =
      shape == "quoted-names-descending" || GetParam().bill_index.starts_with("upper(") ||
              shape == "icu-collation-index" || GetParam().case_blind
          ? "1"
          : "2";
  const struct {
    const char* sought;
    std::optional<std::string> duplicata;
  } cases[] = {
      {"A0001", "4"},
      {"B0002", "5"},
      {"xY01", "3"},
      {"XY01", first_of_xy01},
      {"ABCDEFGHIJKLMN", "6"},  // too many spellings to ask for at once:
                                // the index is walked
      {"ABCDEFGHIJKLMNO", std::nullopt},
      {"ABCDEFGHIJKLM", std::nullopt},
      {"XABCDEFGHIJKLMN", std::nullopt},
      {"AÇÃO-9", "7"},
      {"C0003", "9"},
      {"c0003", "8"},
      {"A000", std::nullopt},
      {"NADA", std::nullopt},
  };
  auto database = Open();
  auto bills = Bills(*database);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sought);
    bills->Seek(std::string(c.sought));
    EXPECT_EQ(bills->NoMatch(), !c.duplicata);
    if (c.duplicata) {
      EXPECT_EQ(bills->Field("Duplicata"), Value(*c.duplicata));
    }
  }
  bills->Seek(Null{});
  EXPECT_TRUE(bills->NoMatch());
  EXPECT_TRUE(bills->Eof());
  // The bill marked is the one spelt as sought, printed.
  bills->Seek(std::string("C0003"));
  bills->Edit();
  bills->SetField("Banco", std::string("347"));
  bills->Update();
  EXPECT_EQ(host_->BillField("C0003", "Banco"), Value("347"));
  EXPECT_EQ(host_->BillField("c0003", "Banco"), Value(Null{}));
}

TEST_P(PgBackendTest, MarksOneBillPerTransaction) {
  host_->AddBill(Bill("A0001", "471"));
  auto database = Open();
  auto bills = Bills(*database);
  for (const int day : {14, 15}) {  // a bill printed twice carries its latest date
    bills->Seek(std::string("a0001"));
    ASSERT_FALSE(bills->NoMatch());
    bills->Edit();
    bills->SetField("Banco", std::string("347"));
    bills->SetField("data_atualizado", Date{2005, 3, day});
    EXPECT_EQ(bills->Field("Banco"), Value("347")) << "the value held for the update";
    bills->Update();
    EXPECT_EQ(bills->Field("DATA_ATUALIZADO"), Value(Date{2005, 3, day}));
  }
  EXPECT_EQ(host_->BillField("A0001", "Banco"), Value("347"));
  const auto date = std::get<std::string>(host_->BillField("A0001", "DATA_ATUALIZADO"));
  EXPECT_EQ(date.substr(0, 10), "2005-03-15");
  // Committed and released: another session takes the row at once.
  PgSql other(host_->server().ConnectionString());
  other.Execute("BEGIN");
  EXPECT_EQ(
      other.TryExecute("SELECT 1 FROM " + host_->Name("TABELA_CADERNO") + " FOR UPDATE NOWAIT"),
      "");
  other.Execute("ROLLBACK");
}

// The mark as the job makes it: Edit, the two fields, Update.
void Mark(TableCursor& bills) {
  bills.Edit();
  bills.SetField("Banco", std::string("347"));
  bills.SetField("DATA_ATUALIZADO", Date{2005, 3, 14});
  bills.Update();
}

TEST_P(PgBackendTest, MarkChecksTheRowItLocks) {
  const std::string table = host_->Name("TABELA_CADERNO");
  const std::string key = host_->Name("Codigo_Duplicata");
  const struct {
    const char* name;
    std::function<std::unique_ptr<testing::HeldBill>()> meanwhile;
    int number;
  } cases[] = {
      {"held by another session", [&] { return host_->HoldBill("A0001"); }, 3260},
      {"changed after it was read",
       [&] {
         host_->Execute("UPDATE " + table + " SET " + host_->Name("Duplicata") +
                        " = 'outro' WHERE " + key + " = 'A0001'");
         return nullptr;
       },
       3167},
      {"deleted after it was read",
       [&] {
         host_->Execute("DELETE FROM " + table);
         return nullptr;
       },
       3167},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_->Execute("DELETE FROM " + table);
    host_->AddBill(Bill("A0001", "471"));
    auto database = Open();
    auto bills = Bills(*database);
    bills->Seek(std::string("A0001"));
    ASSERT_FALSE(bills->NoMatch());
    auto held = c.meanwhile();
    const auto start = Clock::now();
    const Failure failure = Caught([&] { Mark(*bills); });
    held.reset();
    EXPECT_EQ(failure.number, c.number) << failure.description;
    EXPECT_LT(Clock::now() - start, 2500ms) << "within the lock wait, never a hang";
    EXPECT_NE(failure.description.find("'Erp.pgconn'") + failure.description.find("tabela"),
              std::string::npos);
    // Nothing written, no transaction left open: the next bill goes on.
    host_->Execute("DELETE FROM " + table);
    host_->AddBill(Bill("A0002", "472"));
    bills->Seek(std::string("A0002"));
    ASSERT_FALSE(bills->NoMatch());
    bills->Edit();
    bills->SetField("Banco", std::string("347"));
    bills->Update();
    EXPECT_EQ(host_->BillField("A0002", "Banco"), Value("347"));
  }
}

// A mark sent with UpdateLater is answered by FinishUpdate, as Update would
// have answered, while the cursors go on seeking and reading: the next bill
// is read while the server still waits for the marked one's lock. The cursor
// stays on the record it went on to; Edit and Close wait for the mark first.
TEST_P(PgBackendTest, AMarkSentAheadIsAnsweredAsUpdateWouldBe) {
  const std::string table = host_->Name("TABELA_CADERNO");
  const struct {
    const char* name;
    std::function<std::unique_ptr<testing::HeldBill>()> meanwhile;
    int number;
  } cases[] = {
      {"written", [] { return nullptr; }, 0},
      {"held by another session", [&] { return host_->HoldBill("A0001"); }, 3260},
      {"deleted after it was read",
       [&] {
         host_->Execute("DELETE FROM " + table + " WHERE " + host_->Name("Codigo_Duplicata") +
                        " = 'A0001'");
         return nullptr;
       },
       3167},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_->Execute("DELETE FROM " + table);
    host_->AddBill(Bill("A0001", "471"));
    host_->AddBill(Bill("A0002", "472"));
    auto database = Open();
    auto bills = Bills(*database);
    auto customers = database->OpenTable("TABELA_CLI", true, kCustomerFields);
    customers->SetIndex("ID_CLI");
    bills->Seek(std::string("A0001"));
    ASSERT_FALSE(bills->NoMatch());
    auto held = c.meanwhile();
    bills->Edit();
    bills->SetField("Banco", std::string("347"));
    bills->SetField("DATA_ATUALIZADO", Date{2005, 3, 14});
    const auto start = Clock::now();
    bills->UpdateLater();
    bills->Seek(std::string("A0002"));
    customers->Seek(int64_t{15});
    EXPECT_LT(Clock::now() - start, 500ms) << "the seeks waited for the mark";
    ASSERT_FALSE(bills->NoMatch());
    ASSERT_FALSE(customers->NoMatch());
    const Failure failure = Caught([&] { bills->FinishUpdate(); });
    held.reset();
    EXPECT_EQ(failure.number, c.number) << failure.description;
    EXPECT_EQ(host_->BillField("A0001", "Banco"), c.number == 0 ? Value("347") : Value(Null{}));
    EXPECT_EQ(bills->Field("Duplicata"), Value("472")) << "the record gone on to";
    EXPECT_EQ(Caught([&] { bills->FinishUpdate(); }).number, 0) << "answered once";

    // Edit waits for a mark still on its way; so does Close.
    bills->Edit();
    bills->SetField("Banco", std::string("104"));
    bills->UpdateLater();
    bills->Seek(std::string("A0001"));
    if (c.number != 3167) {
      bills->Edit();
      EXPECT_EQ(host_->BillField("A0002", "Banco"), Value("104"));
      bills->SetField("Banco", std::string("001"));
      bills->UpdateLater();
    }
    bills->Close();
    EXPECT_EQ(host_->BillField("A0002", "Banco"), Value("104"));
    if (c.number != 3167) {
      EXPECT_EQ(host_->BillField("A0001", "Banco"), Value("001"));
    }
  }
}

// The same bill sought again while its mark is on its way (a list that names
// it twice in a row) is read as the mark left it, and its second mark finds
// it, whatever the table's identity (a row version changes with every write).
TEST_P(PgBackendTest, ABillSoughtWhileItsMarkIsOnItsWayIsReadAsMarked) {
  host_->AddBill(Bill("A0001", "471"));
  auto database = Open();
  auto bills = Bills(*database);
  bills->Seek(std::string("A0001"));
  ASSERT_FALSE(bills->NoMatch());
  bills->Edit();
  bills->SetField("Banco", std::string("347"));
  bills->UpdateLater();
  bills->Seek(std::string("A0001"));
  ASSERT_FALSE(bills->NoMatch());
  EXPECT_EQ(bills->Field("Banco"), Value("347"));
  bills->FinishUpdate();
  bills->Edit();
  bills->SetField("Banco", std::string("104"));
  bills->UpdateLater();
  EXPECT_EQ(Caught([&] { bills->FinishUpdate(); }).number, 0);
  EXPECT_EQ(host_->BillField("A0001", "Banco"), Value("104"));
}

// Between the seek and the mark another user changes the bill. The row is
// found again by the table's identity (its primary key, else a unique index
// on columns never null, else its row version): only a change to that
// identity, to the key or to a field read keeps the mark from it, and then
// nothing is written and the next bill goes on.
TEST_P(PgBackendTest, MarksOnlyTheRecordThatWasRead) {
  const std::string table = host_->Name("TABELA_CADERNO");
  const std::string key = host_->Name("Codigo_Duplicata");
  const auto set = [&](const std::string& column, const std::string& value) {
    return "UPDATE " + table + " SET " + host_->Name(column) + " = " + value + " WHERE " + key +
           " = 'A0001'";
  };
  const std::string remove = "DELETE FROM " + table + " WHERE " + key + " = 'A0001'";
  host_->Execute("ALTER TABLE " + table + " ADD COLUMN nota text");
  enum Identity { kRowVersion, kSurrogateKey, kBillKey };
  const Identity identity = GetParam().bill_primary_key ? kSurrogateKey
                            : GetParam().bill_unique    ? kBillKey
                                                        : kRowVersion;
  {
    pg::Connection connection("Erp.pgconn", host_->server().ConnectionString(), TestBounds());
    const pg::Table shape = pg::FindTable(connection, "TABELA_CADERNO");
    std::vector<std::string> names;
    for (const size_t column : shape.identity) names.push_back(shape.columns[column].name);
    const std::vector<std::vector<std::string>> expected = {
        {}, {"numero"}, {GetParam().quoted ? "Codigo_Duplicata" : "codigo_duplicata"}};
    ASSERT_EQ(names, expected[identity]);
  }
  const struct {
    const char* name;
    std::vector<std::string> host_sql;  // what the host does meanwhile
    std::vector<Identity> marked_with;  // the identities under which the bill is marked
  } cases[] = {
      {"nothing changed", {}, {kRowVersion, kSurrogateKey, kBillKey}},
      // A row version changes with any update: there, the change cannot be
      // told from one to a field read.
      {"a column not read changed", {set("nota", "'conferida'")}, {kSurrogateKey, kBillKey}},
      {"the amount changed", {set("valor_total", "'100.01'")}, {}},
      {"the customer changed", {set("Cliente", "27")}, {}},
      {"the due date changed", {set("Vencimento", "'2004-05-11'")}, {}},
      {"a field read set to NULL", {set("Duplicata", "NULL")}, {}},
      {"the key changed", {set("Codigo_Duplicata", "'A0009'")}, {}},
      {"deleted", {remove}, {}},
      // The same bill in a new row: where the key is the identity, nothing
      // tells it from the bill printed.
      {"the same key re-inserted after a delete", {remove, "INSERT"}, {kBillKey}},
      {"the same key re-inserted with another amount",
       {remove, "INSERT", set("valor_total", "'99.00'")},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_->Execute("DELETE FROM " + table);
    host_->AddBill(Bill("A0001", "471"));
    auto database = Open();
    auto bills = Bills(*database);
    bills->Seek(std::string("A0001"));
    ASSERT_FALSE(bills->NoMatch());
    for (const std::string& sql : c.host_sql) {
      if (sql == "INSERT") {
        host_->AddBill(Bill("A0001", "471"));
      } else {
        host_->Execute(sql);
      }
    }

    const Failure failure = Caught([&] { Mark(*bills); });
    const bool marked =
        std::find(c.marked_with.begin(), c.marked_with.end(), identity) != c.marked_with.end();
    if (marked) {
      ASSERT_EQ(failure.number, 0) << failure.description;
      EXPECT_EQ(host_->BillField("A0001", "Banco"), Value("347"));
      EXPECT_EQ(bills->Field("Banco"), Value("347")) << "the record as written";
    } else {
      EXPECT_EQ(failure.number, 3167) << failure.description;
      EXPECT_NE(failure.description.find("alterado ou excluído por outro usuário"),
                std::string::npos)
          << failure.description;
      EXPECT_TRUE(bills->Eof());
      EXPECT_EQ(Caught([&] { bills->Update(); }).number, 3020) << "the edit is over";
      EXPECT_EQ(host_->sql().QueryValue("SELECT count(*) FROM " + table + " WHERE " +
                                        host_->Name("Banco") + " IS NOT NULL"),
                Value("0"));
    }
    // Nothing left held: another session takes every row at once.
    PgSql other(host_->server().ConnectionString());
    other.Execute("BEGIN");
    EXPECT_EQ(other.TryExecute("SELECT 1 FROM " + table + " FOR UPDATE NOWAIT"), "");
    other.Execute("ROLLBACK");
    // A new seek finds the bill as it now is, and marks it.
    bills->Seek(std::string("A0001"));
    if (!bills->NoMatch()) {
      Mark(*bills);
      EXPECT_EQ(host_->BillField("A0001", "Banco"), Value("347"));
    }
  }
}

// Two copies of one bill, one in each table the bills' table spans (two
// partitions; a table and one inheriting from it, which its primary key does
// not bind), stand at the same row positions and may share that key: the mark
// reaches the row printed, and only it.
TEST_P(PgBackendTest, AMarkReachesTheRowPrintedOnly) {
  if (GetParam().bill_unique) GTEST_SKIP() << "one row a key";
  host_->AddBill(Bill("A0001", "471"));
  host_->AddBillBeside(Bill("A0001", "471"));
  const std::string table = host_->Name("TABELA_CADERNO");
  auto database = Open();
  auto bills = Bills(*database);
  for (const char* bank : {"347", "104"}) {  // the second finds the row as the first wrote it
    SCOPED_TRACE(bank);
    bills->Seek(std::string("A0001"));
    ASSERT_FALSE(bills->NoMatch());
    bills->Edit();
    bills->SetField("Banco", std::string(bank));
    bills->Update();
    EXPECT_EQ(host_->sql().QueryValue(
                  "SELECT count(*) FROM " + table + " WHERE " + host_->Name("Banco") + " = $1",
                  {std::string(bank)}),
              Value("1"))
        << "one slip, one mark";
  }
}

// An Update with nothing set only checks the record, under its lock.
TEST_P(PgBackendTest, UpdateWithNothingSetChecksTheRecord) {
  host_->AddBill(Bill("A0001", "471"));
  auto database = Open();
  auto bills = Bills(*database);
  bills->Seek(std::string("A0001"));
  bills->Edit();
  bills->Update();
  EXPECT_EQ(host_->BillField("A0001", "Banco"), Value(Null{}));
  bills->Edit();
  host_->Execute("UPDATE " + host_->Name("TABELA_CADERNO") + " SET " + host_->Name("Duplicata") +
                 " = 'outro'");
  EXPECT_EQ(Caught([&] { bills->Update(); }).number, 3167);
  EXPECT_TRUE(bills->Eof());
}

// The planner keeps each seek an index look-up, on a table large enough that
// a scan would show.
TEST_P(PgBackendTest, SeeksStayIndexLookUps) {
  const std::string table = host_->Name("TABELA_CADERNO");
  const std::string key_column = host_->Name("Codigo_Duplicata");
  host_->Execute("INSERT INTO " + table + " (" + key_column +
                 ") SELECT 'B' || i FROM generate_series(1, 20000) i");
  // The second table a table spans holds as many.
  if (GetParam().spans == "partitions") {
    host_->Execute("INSERT INTO " + table + " (" + key_column + ", " + host_->Name("Filial") +
                   ") SELECT 'C' || i, 2 FROM generate_series(1, 20000) i");
  } else if (GetParam().spans == "inheritance") {
    host_->Execute("INSERT INTO " + host_->Name("TABELA_CADERNO_2") + " (" + key_column +
                   ", Numero) SELECT 'C' || i, i FROM generate_series(1, 20000) i");
  }
  host_->Execute("ANALYZE " + table);
  pg::Connection connection("Erp.pgconn", host_->server().ConnectionString(), TestBounds());
  const pg::Table shape = pg::FindTable(connection, "TABELA_CADERNO");
  const pg::IndexKey key = pg::FindIndex(connection, shape, "ID_DUPLIC");
  std::vector<size_t> read;
  for (size_t i = 0; i < shape.columns.size(); ++i) read.push_back(i);
  // The identity of the bill B123 as the cursor reads it, as literals.
  std::string identity;
  for (const auto& row :
       host_->sql().Query("SELECT " + pg::SelectList(shape, {}) + " FROM " + table + " WHERE " +
                          host_->Name("Codigo_Duplicata") + " = 'B123'")) {
    for (const Value& value : row) {
      identity += (identity.empty() ? "'" : ", '") + std::get<std::string>(value) + "'";
    }
  }
  const struct {
    const char* name;
    std::string sql;
    std::string argument;
  } statements[] = {
      {"exact", pg::ExactSeekSql(shape, pg::SelectList(shape, read), key), "'B123'"},
      {"every spelling", pg::SpellingsSeekSql(shape, read, key), "'{b123,B123}'"},
      {"walk by prefixes", pg::PrefixWalkSql(shape, key), "'{Bb,1,2,3}', '{Cc,2,3,4}'"},
      {"walk through a range", pg::RangeWalkSql(shape, key, false), "'{b123,B123}'"},
      {"walk on through a range", pg::RangeWalkSql(shape, key, true), "'{b123,B123}', 'B12'"},
      {"upper() of every spelling",
       key.upper_of_column ? pg::UpperSpellingsSeekSql(shape, pg::SelectList(shape, read), key) : "",
       "'B123', '{B123,b123}'"},
      // Banco set; the row found by its identity, the key as read.
      {"mark", pg::MarkSql(shape, {0}, {6}), "'347', " + identity + ", 'B123'"},
  };
  PgSql& sql = host_->sql();
  for (const auto& statement : statements) {
    // The statements each index's seeks in other letters use.
    const std::string name = statement.name;
    const bool walk = name.starts_with("walk");
    if ((key.upper_of_column || key.case_blind) && (walk || name == "every spelling")) continue;
    if (walk && (name == "walk by prefixes") != key.code_point_order) continue;
    if (statement.sql.empty()) continue;
    for (const char* plan : {"force_custom_plan", "force_generic_plan"}) {
      SCOPED_TRACE(std::string(statement.name) + ", " + plan);
      sql.Execute(std::string("SET plan_cache_mode = ") + plan);
      sql.Execute("PREPARE seek AS " + statement.sql);
      std::string text;
      for (const auto& row : sql.Query("EXPLAIN EXECUTE seek(" + statement.argument + ")")) {
        text += std::get<std::string>(row[0]) + "\n";
      }
      sql.Execute("DEALLOCATE seek");
      EXPECT_EQ(text.find("Seq Scan"), std::string::npos) << text;
      // The mark by row version goes straight to it.
      EXPECT_TRUE(text.find("Index") != std::string::npos ||
                  (shape.identity.empty() && text.find("Tid Scan") != std::string::npos))
          << text;
    }
  }
}

// Transactions the server counted in `host`'s database once every session
// but the test's own (idle) one has ended: each exchange of the backend is
// one, so their growth is the round trips between two counts.
long long Transactions(PgHostDatabase& host) {
  // The test's own session reports what it did, and says nothing more.
  host.sql().Execute("SELECT pg_stat_force_next_flush()");
  PgSql reader(*testing::TestServer());
  const std::vector<Value> name = {host.server().name()};
  for (int tries = 0; tries < 200; ++tries) {
    const Value sessions = reader.QueryValue(
        "SELECT count(*) FROM pg_stat_activity WHERE datname = $1 "
        "AND backend_type = 'client backend'",
        name);
    if (sessions == Value("1")) break;
    std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(300ms);
  const Value count = reader.QueryValue(
      "SELECT xact_commit + xact_rollback FROM pg_stat_database WHERE datname = $1", name);
  return std::stoll(std::get<std::string>(count));
}

// A key in other letters, too long to ask for every spelling at once, costs
// the same few round trips whether it is there or not and however large the
// table: the walk reads only where its spellings can be. Counted by the
// server itself.
TEST_P(PgBackendTest, ALongKeyInOtherLettersCostsAFewRoundTrips) {
  const std::string table = host_->Name("TABELA_CADERNO");
  host_->Execute("INSERT INTO " + table + " (" + host_->Name("Codigo_Duplicata") +
                 ") SELECT 'CobrancaDup' || i FROM generate_series(1, 20000) i");
  // The server's own workers count their transactions there too: none while
  // counting.
  host_->Execute(
      "DO $$ DECLARE t regclass; BEGIN FOR t IN SELECT c.oid FROM pg_class c "
      "JOIN pg_namespace n ON n.oid = c.relnamespace "
      "WHERE n.nspname = 'public' AND c.relkind = 'r' LOOP "
      "EXECUTE format('ALTER TABLE %s SET (autovacuum_enabled = false)', t); END LOOP; END $$");
  host_->Execute("ANALYZE " + table);
  // The same session with and without the seeks in other letters.
  const auto run = [&](const std::vector<std::string>& sought) {
    const long long before = Transactions(*host_);
    {
      auto database = Open();
      auto bills = Bills(*database);
      bills->Seek(std::string("CobrancaDup7"));
      EXPECT_FALSE(bills->NoMatch());
      for (const std::string& key : sought) {
        SCOPED_TRACE(key);
        bills->Seek(key);
        EXPECT_EQ(bills->NoMatch(), key.find("AUSEN") != std::string::npos);
      }
    }
    return Transactions(*host_) - before;
  };
  const long long plain = run({});
  const std::vector<std::string> sought = {"COBRANCADUP12345", "COBRANCADUPAUSEN",
                                           "cobrancadup19999"};
  const long long with_seeks = run(sought);
  // The exact spelling, the walk, and the record found: three each, and
  // room for a transaction of the server's own. Walking the index from its
  // start took some eighty each here.
  EXPECT_LE(with_seeks - plain, static_cast<long long>(4 * sought.size()))
      << plain << " transactions without the seeks, " << with_seeks << " with them";
}

INSTANTIATE_TEST_SUITE_P(Shapes, PgBackendTest, ::testing::ValuesIn(testing::PgShapes()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

class PgFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BANSLIP_NEED_TEST_SERVER();
    host_ = std::make_unique<PgHostDatabase>(folder_.File("Erp.pgconn"));
  }
  std::string WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(folder_.File(name)) << text;
    return folder_.File(name);
  }

  TempFolder folder_;
  std::unique_ptr<PgHostDatabase> host_;
  HostDatabaseEngine engine_ = TestEngine();
};

// A mark finds its row by the columns that tell rows apart: the primary key,
// else the unique index of the fewest columns that are never null and cover
// every row; else none, and the row version serves.
TEST_F(PgFailureTest, RowsAreToldApartByTheirKey) {
  const struct {
    const char* declaration;
    std::vector<std::string> identity;
  } cases[] = {
      {"(a int, b int, c text)", {}},
      {"(a int PRIMARY KEY, b int NOT NULL UNIQUE, c text)", {"a"}},
      {"(a int NOT NULL, b int NOT NULL, c text, PRIMARY KEY (b, a))", {"b", "a"}},
      {"(a int NOT NULL, b int NOT NULL, c text, UNIQUE (a, b), UNIQUE (b))", {"b"}},
      {"(a int UNIQUE, b int, c text)", {}},
      {"(a int NOT NULL, b int, c text, UNIQUE (a) INCLUDE (b))", {"a"}},
      {"(a int NOT NULL, b int, c text NOT NULL)", {}},
  };
  pg::Connection connection("Erp.pgconn", host_->server().ConnectionString(), TestBounds());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.declaration);
    host_->Execute("DROP TABLE IF EXISTS chaves");
    host_->Execute(std::string("CREATE TABLE chaves ") + c.declaration);
    if (std::string(c.declaration).ends_with("c text NOT NULL)")) {
      // Unique keys that do not hold for every row, or are no columns.
      host_->Execute("CREATE UNIQUE INDEX ON chaves (a) WHERE b > 0");
      host_->Execute("CREATE UNIQUE INDEX ON chaves (upper(c))");
    }
    const pg::Table table = pg::FindTable(connection, "CHAVES");
    std::vector<std::string> identity;
    for (const size_t column : table.identity) identity.push_back(table.columns[column].name);
    EXPECT_EQ(identity, c.identity);
  }
}

TEST_F(PgFailureTest, FailuresKeepTheirNumbersAndNameTheFile) {
  const std::string server = "host=" + host_->server().host() + " port=" + host_->server().port();
  const struct {
    const char* name;
    std::function<void()> action;
    int number;
    std::vector<std::string> said = {};
  } cases[] = {
      {"missing table",
       [&] {
         host_->Execute("DROP TABLE tabela_config");
         engine_.OpenDatabase(host_->path(), "")->OpenTable("Tabela_config", true, {});
       },
       3078},
      {"two spellings of the table, neither exact",
       [&] {
         host_->Execute(
             "CREATE TABLE tabela_config (taxajuros numeric); "
             "CREATE TABLE \"TABELA_CONFIG\" (taxajuros numeric)");
         engine_.OpenDatabase(host_->path(), "")->OpenTable("Tabela_config", true, {});
       },
       3078,
       {"'tabela_config'", "'TABELA_CONFIG'", "maiúsculas e minúsculas"}},
      {"a view where the table is expected",
       [&] {
         host_->Execute(
             "ALTER TABLE tabela_caderno RENAME TO caderno_2024; "
             "CREATE VIEW tabela_caderno AS SELECT * FROM caderno_2024");
         engine_.OpenDatabase(host_->path(), "")->OpenTable("TABELA_CADERNO", false, {});
       },
       3078,
       {"'tabela_caderno' é uma visão (view)", "índice", "marca"}},
      {"missing index",
       [&] {
         host_->Execute("DROP INDEX id_cli");
         engine_.OpenDatabase(host_->path(), "")
             ->OpenTable("TABELA_CLI", true, {})
             ->SetIndex("ID_CLI");
       },
       3800},
      {"no such database",
       [&] {
         engine_.OpenDatabase(WriteFile("nenhum.pgconn", server + " dbname=nenhum user=postgres"),
                              "");
       },
       3024},
      {"nothing listens",
       [&] { engine_.OpenDatabase(WriteFile("porta.pgconn", "host=127.0.0.1 port=1"), ""); }, 3043},
      {"text that is no connection file",
       [&] { engine_.OpenDatabase(WriteFile("notas.txt", "leite, pão\n"), ""); }, 3343},
      {"missing file", [&] { engine_.OpenDatabase(folder_.File("nada.pgconn"), ""); }, 3024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = Clock::now();
    const Failure failure = Caught(c.action);
    EXPECT_EQ(failure.number, c.number) << failure.description;
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(failure.description.find("host=127.0.0.1"), std::string::npos)
        << "the connection string is never shown: " << failure.description;
    for (const std::string& said : c.said) {
      EXPECT_NE(failure.description.find(said), std::string::npos) << failure.description;
    }
  }
}

// The password comes only from libpq's own sources, and reaches no description.
TEST_F(PgFailureTest, PasswordsComeFromLibpqsSourcesAndAreNeverShown) {
  const std::string password = "c0rreta-Sen#a";
  const std::string role = host_->server().MakeRole(password);
  const std::string base = host_->server().ConnectionString(role);
  const std::string pgpass =
      WriteFile("pgpass", host_->server().host() + ":" + host_->server().port() + ":*:" + role +
                              ":" + password + "\n");
  ::chmod(pgpass.c_str(), 0600);
  const std::string empty_pgpass = WriteFile("vazio", "");
  ::chmod(empty_pgpass.c_str(), 0600);
  const std::string uri = "postgresql://" + role + ":s3gr%40do@" + host_->server().host() + ":" +
                          host_->server().port() + "/" + host_->server().name();
  const struct {
    const char* name;
    std::string line;
    std::map<std::string, std::string> environment;
    int number;  // 0: opens
    std::vector<std::string> secrets;
  } cases[] = {
      {"in the string", base + " password='" + password + "'", {}, 0, {}},
      {"PGPASSWORD", base, {{"PGPASSWORD", password}}, 0, {}},
      {"password file", base, {{"PGPASSFILE", pgpass}}, 0, {}},
      {"wrong in the string", base + " password=errada-123", {}, 3031, {"errada-123"}},
      {"wrong in the URI", uri, {}, 3031, {"s3gr@do", "s3gr%40do"}},
      {"wrong in PGPASSWORD", base, {{"PGPASSWORD", "errada-456"}}, 3031, {"errada-456"}},
      {"none anywhere", base, {{"PGPASSFILE", empty_pgpass}}, 3031, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"PGPASSWORD", "PGPASSFILE"}) ::unsetenv(name);
    for (const auto& [name, value] : c.environment) ::setenv(name.c_str(), value.c_str(), 1);
    if (c.environment.count("PGPASSFILE") == 0) ::setenv("PGPASSFILE", empty_pgpass.c_str(), 1);
    const std::string file = WriteFile("Erp-senha.pgconn", c.line + "\n");
    ::chmod(file.c_str(), 0600);  // it may hold a password
    const Failure failure = Caught([&] {
      engine_.OpenDatabase(file, "chave-do-sqlcipher")->OpenTable("TABELA_CLI", true, {});
    });
    EXPECT_EQ(failure.number, c.number) << failure.description;
    for (const std::string& secret : c.secrets) {
      EXPECT_EQ(failure.description.find(secret), std::string::npos) << failure.description;
    }
    EXPECT_EQ(failure.description.find(password), std::string::npos) << failure.description;
  }
  for (const char* name : {"PGPASSWORD", "PGPASSFILE"}) ::unsetenv(name);
}

// The server lost, restarted or not answering while a job has the database
// open: the next step fails within the bound, and nothing is left half done.
TEST_F(PgFailureTest, ServerGoneOrSilentFailsWithinTheBound) {
  host_->AddBill(Bill("A0001", "471"));
  host_->AddBill(Bill("A0002", "472"));
  PgSql& sql = host_->sql();
  // The job's connections to the server, the one that reads and the one
  // that marks.
  const auto servers_of_job = [&] {
    const Value pids = sql.QueryValue(
        "SELECT string_agg(pid::text, ' ') FROM pg_stat_activity WHERE "
        "datname = current_database() AND application_name = 'banslip'");
    std::vector<int> found;
    std::istringstream words(std::get<std::string>(pids));
    for (int pid = 0; words >> pid;) found.push_back(pid);
    return found;
  };
  // A server that stopped answering may still carry out, once it goes on,
  // the write and commit it was sent: the bill is then marked whole (it was
  // printed before), though the job reported the failure.
  const struct {
    const char* name;
    std::function<void(int)> fault;
    std::function<void(int)> repair;
    bool may_have_written;
  } cases[] = {
      {"connection ended by the server",
       [&](int pid) { sql.Execute("SELECT pg_terminate_backend($1)", {int64_t{pid}}); }, [](int) {},
       false},
      {"server process stopped", [](int pid) { ::kill(pid, SIGSTOP); },
       [](int pid) { ::kill(pid, SIGCONT); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto database = engine_.OpenDatabase(host_->path(), "");
    auto bills = database->OpenTable("TABELA_CADERNO", false, kBillFields);
    bills->SetIndex("ID_DUPLIC");
    bills->Seek(std::string("A0001"));
    bills->Edit();
    bills->SetField("Banco", std::string("347"));
    bills->SetField("DATA_ATUALIZADO", Date{2005, 3, 14});
    const std::vector<int> pids = servers_of_job();
    ASSERT_EQ(pids.size(), 2u);
    for (const int pid : pids) c.fault(pid);
    const auto start = Clock::now();
    const Failure failure = Caught([&] { bills->Update(); });
    const auto took = Clock::now() - start;
    for (const int pid : pids) c.repair(pid);
    EXPECT_EQ(failure.number, 3043) << failure.description;
    EXPECT_LT(took, 5s) << "the answer wait bounds it";
    EXPECT_EQ(Caught([&] { bills->Seek(std::string("A0002")); }).number, 3043)
        << "the connection stays closed";
    for (int i = 0;
         i < 100 &&
         sql.QueryValue("SELECT count(*) FROM pg_stat_activity WHERE "
                        "datname = current_database() AND application_name = 'banslip'") !=
             Value("0");
         ++i) {
      std::this_thread::sleep_for(50ms);
    }
    const Value banco = host_->BillField("A0001", "Banco");
    EXPECT_EQ(IsNull(banco), IsNull(host_->BillField("A0001", "DATA_ATUALIZADO")))
        << "nothing half-written";
    if (!c.may_have_written) {
      EXPECT_EQ(banco, Value(Null{}));
    }
    host_->Execute("UPDATE tabela_caderno SET banco = NULL, data_atualizado = NULL");
  }
}

// One bill, one date, one mark, whatever the workstation's zone: the
// server's configured zone (the database's setting here) reads and writes
// dates with a time zone; PGTZ and TZ of the workstation change nothing.
TEST_F(PgFailureTest, DatesFollowTheServersZoneNotTheWorkstations) {
  const std::string database = host_->server().name();
  host_->Execute(
      "ALTER TABLE tabela_caderno ALTER vencimento TYPE timestamptz, "
      "ALTER data_atualizado TYPE timestamptz");
  const struct {
    const char* server_zone;
    const char* stored;  // the due date, as an instant
  } servers[] = {{"America/Sao_Paulo", "2024-05-10 00:00-03"}, {"UTC", "2024-05-10 00:00+00"}};
  for (const auto& server : servers) {
    host_->Execute("ALTER DATABASE " + database + " SET TimeZone = '" + server.server_zone + "'");
    host_->Execute("TRUNCATE tabela_caderno");
    host_->Execute("INSERT INTO tabela_caderno (codigo_duplicata, vencimento) VALUES ('A0001', '" +
                   std::string(server.stored) + "')");
    for (const char* workstation : {"America/Manaus", "America/Sao_Paulo", "Asia/Tokyo", "UTC"}) {
      SCOPED_TRACE(std::string(server.server_zone) + " server, workstation in " + workstation);
      ::setenv("PGTZ", workstation, 1);
      ::setenv("TZ", workstation, 1);
      ::tzset();
      {
        auto open = engine_.OpenDatabase(host_->path(), "");
        auto bills = open->OpenTable("TABELA_CADERNO", false, kBillFields);
        bills->SetIndex("ID_DUPLIC");
        bills->Seek(std::string("A0001"));
        ASSERT_FALSE(bills->NoMatch());
        EXPECT_EQ(bills->Field("Vencimento"), Value(Date{2024, 5, 10}));
        bills->Edit();
        bills->SetField("DATA_ATUALIZADO", Date{2024, 5, 10});
        bills->Update();
      }
      ::unsetenv("PGTZ");
      ::unsetenv("TZ");
      ::tzset();
      // The mark is midnight of its day in the server's zone.
      EXPECT_EQ(host_->sql().QueryValue(
                    "SELECT (data_atualizado AT TIME ZONE $1)::text FROM tabela_caderno", {std::string(server.server_zone)}),
                Value("2024-05-10 00:00:00"));
    }
  }
}

// A SQL_ASCII database holding Latin-1 text, as old sites have: the server
// converts nothing, and the connection file's client_encoding says what the
// bytes are. Names, keys and marks read and go as that text.
TEST(PgEncodingTest, ASqlAsciiDatabaseHoldingLatin1IsReadThroughTheFilesClientEncoding) {
  BANSLIP_NEED_TEST_SERVER();
  TempFolder folder;
  PgShape shape;
  shape.database_options = "ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0";
  PgHostDatabase host(folder.File("Erp.pgconn"), shape);
  host.Execute("SET client_encoding = SQL_ASCII");  // the bytes as they are
  host.AddCustomer({.codigo = 15, .nome = std::string("Jos\xE9 da Concei\xE7\xE3o")});
  host.AddBill({.id = std::string("A\xC7\xC3O01"),
                .cliente = int64_t{15},
                .vencimento = Date{2004, 5, 10},
                .dia = Date{2004, 4, 20},
                .duplicata = std::string("N\xBA 1")});
  std::ofstream(host.path()) << host.server().ConnectionString() << " client_encoding=LATIN1\n";
  auto database = TestEngine().OpenDatabase(host.path(), "");
  auto bills = database->OpenTable("TABELA_CADERNO", false, kBillFields);
  bills->SetIndex("ID_DUPLIC");
  bills->Seek(std::string("ação01"));
  EXPECT_FALSE(bills->NoMatch()) << "in other letters, accented ones too";
  bills->Seek(std::string("AÇÃO01"));
  ASSERT_FALSE(bills->NoMatch());
  EXPECT_EQ(bills->Field("Duplicata"), Value("Nº 1"));
  bills->Edit();
  bills->SetField("Banco", std::string("Nº3"));
  bills->Update();
  auto customers = database->OpenTable("TABELA_CLI", true, kCustomerFields);
  customers->SetIndex("ID_CLI");
  customers->Seek(int64_t{15});
  ASSERT_FALSE(customers->NoMatch());
  EXPECT_EQ(customers->Field("Nome"), Value("José da Conceição"));
  EXPECT_EQ(host.BillField(std::string("A\xC7\xC3O01"), "Banco"), Value(std::string("N\xBA" "3")));
}

}  // namespace
}  // namespace banslip
