/*
 * Runs the database engine against real SQLite files built afresh for each test. The fixture fills
 * a host database through its own connection, while the engine opens the same path separately, so
 * what a test reads back through the host has really reached the file. A cursor follows a fixed
 * course: open the table, set an index, seek, then read, or edit, set fields and update. Further
 * connections play other users who hold locks, and the seek tests compare the cursor with plain
 * SQL or with SQLite's query plan. Failures are caught and compared by number, and in places by
 * the text of their description.
 */
#include "sqlite/sqlite_database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "sqlite/sqlite_connection.h"
#include "sqlite/sqlite_cursor.h"
#include "sqlite/sqlite_folded_seek.h"
#include "tests/fakes/fake_interruption_watch.h"
#include "tests/support/caught.h"
#include "tests/support/host_database.h"
#include "tests/support/temp_folder.h"
#include "values/failure.h"
#include "values/text.h"

namespace banslip {
namespace {

using testing::Caught;
using testing::HostBill;
using testing::HostCustomer;
using testing::HostDatabase;
using testing::SqlConnection;

constexpr const char* kPassword = "Senha-Secreta-42";
// How long the fixture's engine waits for a lock, in milliseconds. It is short because several
// tests run the wait to its end, yet long enough for a test to tell waiting from failing at once.
constexpr int kBusyMs = 200;
// The fields the job reads, and those the tests below read besides.
const std::vector<std::string> kBillFields = {
    "Cliente", "Vencimento", "Dia", "Duplicata", "valor_total", "Banco", "DATA_ATUALIZADO"};
const std::vector<std::string> kCustomerFields = {"Nome", "CIC"};

// Builds a money value from a whole count of ten-thousandths, so that expected amounts involve no
// floating point: M(3300) is 0.33 and M(2345600) is 234.56.
Moeda M(int64_t ten_thousandths) {
  return Moeda::FromTenThousandths(ten_thousandths);
}

// Each test gets a new fixture, hence a new folder and a new file, so records changed or tables
// added by one test are not seen by another.
class SqliteDatabaseTest : public ::testing::Test {
 protected:
  SqliteDatabaseTest() : host_(folder_.File("Base.db"), kPassword) {
    host_.AddCustomer({.codigo = 15, .nome = "José da Silva", .cnpj = "12345678000195"});
    host_.AddCustomer({.codigo = 27, .nome = "Maria Conceição"});
    // Banco is left unset here, and the tests of failed or interrupted updates rely on it: a NULL
    // read back afterwards shows that nothing was written.
    host_.AddBill({.id = "A0001",
                   .cliente = int64_t{15},
                   .vencimento = Date{2004, 5, 10},
                   .dia = Date{2004, 4, 20},
                   .duplicata = "471",
                   .valor_total = M(2345600)});
    // Keys in small letters and with accents stand beside those in capitals, so the index holds
    // spellings that differ in byte order.
    host_.AddBill({.id = "a0005", .cliente = int64_t{15}, .duplicata = "minúsculo"});
    host_.AddBill({.id = "ação-1", .cliente = int64_t{27}, .duplicata = "acentos"});
    host_.AddBill({.id = "A0007", .duplicata = "primeira"});
    host_.AddBill({.id = "A0007", .duplicata = "segunda"});
    // In index order "Ab1" comes before "aB1", although inserted later.
    host_.AddBill({.id = "aB1", .duplicata = "depois no índice"});
    host_.AddBill({.id = "Ab1", .duplicata = "antes no índice"});
  }

  // Gives a connection separate from the one inside host_, so the two see each other's changes
  // only once these are committed.
  std::unique_ptr<Database> Open() { return engine_.OpenDatabase(host_.path(), kPassword); }

  // Returns a writable cursor already set to the bill index, ready for Seek. It works through the
  // database passed in, which the caller must keep open: after Close on that database a Seek
  // fails.
  std::unique_ptr<TableCursor> Bills(Database& db) {
    auto bills = db.OpenTable("TABELA_CADERNO", /*read_only=*/false, kBillFields);
    bills->SetIndex("ID_DUPLIC");
    return bills;
  }

  // Must stay declared before host_: members are built in order of declaration, and the
  // constructor asks folder_ for the path of the host's file. Destruction runs the other way, so
  // the host goes before its folder.
  testing::TempFolder folder_;
  HostDatabase host_;
  SqliteEngine engine_{kBusyMs};
};

TEST_F(SqliteDatabaseTest, OpenFailuresNameTheFileButNeverThePassword) {
  HostDatabase plain(folder_.File("plain.db"), "");
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the engine opens the file.
  std::ofstream(folder_.File("texto.txt")) << "isto não é um banco de dados\n";
  std::ofstream(folder_.File("vazio.db"));
  // The length of 16 is given because the literal holds a zero byte, at which a plain C string
  // would stop. The file thus starts with SQLite's full signature and fails only on what follows
  // it.
  std::ofstream(folder_.File("estragado.db"))
      << std::string("SQLite format 3\0", 16) << std::string(2000, 'x');

  struct Case {
    std::string path;
    std::string password;
    int32_t number;
  };
  const std::string missing = folder_.File("NAO-EXISTE.DB");
  // The number depends on the file as well as on the password. A database made without a password
  // counts as a wrong password when one is given, whereas a text file or an empty file is no
  // database, even with a password.
  const Case cases[] = {
      {missing, kPassword, err::kFileNotFound},
      {folder_.path(), kPassword, err::kFileNotFound},  // a folder, not a file
      {host_.path(), "outra senha", err::kWrongPassword},
      {host_.path(), "", err::kWrongPassword},
      {plain.path(), kPassword, err::kWrongPassword},
      {folder_.File("texto.txt"), kPassword, err::kNotADatabase},
      {folder_.File("texto.txt"), "", err::kNotADatabase},
      {folder_.File("vazio.db"), kPassword, err::kNotADatabase},
      {folder_.File("estragado.db"), "", err::kNotADatabase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " / " + c.password);
    // Caught runs the call and hands back the failure it threw; a number of 0 means that nothing
    // was thrown.
    const Failure failure = Caught([&] { engine_.OpenDatabase(c.path, c.password); });
    EXPECT_EQ(failure.number, c.number) << failure.description;
    EXPECT_NE(failure.description.find(c.path), std::string::npos) << failure.description;
    // Searching for an empty string succeeds at position 0 in any description, so the check makes
    // sense only for cases with a password.
    if (!c.password.empty()) {
      EXPECT_EQ(failure.description.find(c.password), std::string::npos) << failure.description;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(missing));  // never created
  // SQLite takes a file of zero bytes for a new, empty database, so the engine must refuse it
  // without writing a header into it.
  EXPECT_EQ(std::filesystem::file_size(folder_.File("vazio.db")), 0u);
}

TEST_F(SqliteDatabaseTest, AFileHeldExclusivelyFailsAfterTheBoundedWait) {
  SqlConnection other(host_.path(), kPassword);
  other.Execute("PRAGMA locking_mode = EXCLUSIVE");
  // An exclusive transaction shuts out readers as well as writers, so the engine cannot read even
  // enough of the file to check the password.
  other.Execute("BEGIN EXCLUSIVE");
  const auto start = std::chrono::steady_clock::now();
  const Failure failure = Caught([&] { Open(); });
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(failure.number, err::kFileInUse) << failure.description;
  EXPECT_NE(failure.description.find(host_.path()), std::string::npos);
  EXPECT_EQ(failure.description.find(kPassword), std::string::npos);
  // The engine waits about 200 ms; the bound is far wider so that a slow machine does not fail the
  // test, while an endless wait still does.
  EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST_F(SqliteDatabaseTest, OpensUpperCasedPathsAndPlainFiles) {
  // Only the file name changes case, from Base.db to BASE.DB; the folder's path is kept as it is.
  std::string upper = folder_.path() + "/BASE.DB";
  auto db = engine_.OpenDatabase(upper, kPassword);
  // A table opened without an index or a seek already stands on its first record, so Eof is false
  // whenever the table holds any.
  EXPECT_FALSE(db->OpenTable("tabela_caderno", true, {})->Eof());

  HostDatabase plain(folder_.File("plain.db"), "");
  plain.AddRate(M(3300));
  auto plain_db = engine_.OpenDatabase(plain.path(), "");
  EXPECT_EQ(plain_db->OpenTable("TABELA_CONFIG", true, {"TaxaJuros"})->Field("taxajuros"),
            Value(M(3300)));
}

// Among spellings of one key in other letters, the first in the index's
// order (BINARY: capitals first) is found, whatever the order of insertion.
TEST_F(SqliteDatabaseTest, SeekInOtherLettersFindsTheFirstInIndexOrder) {
  auto db = Open();
  auto bills = Bills(*db);
  // "AB1" and "ab1" are stored in neither spelling, so both fall to "Ab1", since the byte for A
  // (65) sorts before that for a (97). "aB1" is stored as written, and an exact spelling wins over
  // an earlier one in other letters.
  for (const auto& [key, duplicata] : std::vector<std::pair<const char*, const char*>>{
           {"AB1", "antes no índice"}, {"ab1", "antes no índice"}, {"aB1", "depois no índice"}}) {
    SCOPED_TRACE(key);
    bills->Seek(key);
    ASSERT_FALSE(bills->NoMatch());
    EXPECT_EQ(bills->Field("Duplicata"), Value(duplicata));
  }
}

TEST_F(SqliteDatabaseTest, IndexesAreLookedUpInTheSchema) {
  // The index covers its second-declared column first: seeks must follow the
  // index, not the column order or the index's name.
  host_.sql().Execute(
      "CREATE TABLE Outra (Nome TEXT, Codigo INTEGER, Outro TEXT);"
      "CREATE INDEX Por_Codigo ON Outra (Codigo, Nome);"
      "INSERT INTO Outra VALUES ('um', 2, 'x'), ('dois', 1, 'y');");
  auto db = Open();
  auto other = db->OpenTable("OUTRA", true, {"Nome"});
  EXPECT_EQ(other->Field("Nome"), Value("um"));  // first record in rowid order
  other->SetIndex("POR_CODIGO");
  // The number matches only if the seek compares it with Codigo, the index's leading column.
  // Compared with Nome, the table's first column, it would find nothing.
  other->Seek(int64_t{1});
  EXPECT_EQ(other->Field("Nome"), Value("dois"));

  // A text key sought in a whole-number column is no failure, merely a key that no record has.
  EXPECT_EQ(Caught([&] { other->Seek("um"); }).number, 0);
  EXPECT_TRUE(other->NoMatch());
}

// The engine folds only ASCII letters, so a schema may hold names that differ
// only in the case of an accented letter: a name spelled otherwise fits both
// and is refused, saying why; an index so named, too.
TEST_F(SqliteDatabaseTest, NamesThatFitTwoSpellingsAreRefusedSayingWhy) {
  host_.sql().Execute(
      "CREATE TABLE \"Ação\" (id INTEGER, \"Situação\" TEXT, \"SITUAÇÃO\" TEXT);"
      "CREATE INDEX \"Por_Ação\" ON \"Ação\" (id);"
      "CREATE INDEX \"POR_AÇÃO\" ON \"Ação\" (\"Situação\");"
      "INSERT INTO \"Ação\" VALUES (1, 'minúscula', 'maiúscula');");
  auto db = Open();
  // Both spellings can be asked for together, because a name written exactly as in the schema is
  // not ambiguous.
  auto table = db->OpenTable("Ação", true, {"Situação", "SITUAÇÃO"});
  // This spelling equals neither column exactly and fits both once case is ignored, so the cursor
  // refuses instead of picking one.
  const Failure ambiguous = Caught([&] { table->Field("situação"); });
  EXPECT_EQ(ambiguous.number, err::kNoSuchField);
  EXPECT_NE(ambiguous.description.find("mais de um campo"), std::string::npos)
      << ambiguous.description;
  EXPECT_EQ(Caught([&] { table->SetIndex("por_ação"); }).number, err::kNoSuchIndex);
  table->SetIndex("POR_AÇÃO");
  // The text is found only through the index over the Situação column. Had the exact name led to
  // the other index, over id, there would be no match.
  table->Seek("minúscula");
  EXPECT_FALSE(table->NoMatch());
}

TEST_F(SqliteDatabaseTest, ValuesFollowTheDeclaredType) {
  host_.sql().Execute(
      "CREATE TABLE Tipos (id INTEGER, d DATE, dt DATETIME, ts timestamp, m CURRENCY,"
      " mo MONEY(19,4), livre, t TEXT);"
      "CREATE INDEX Por_Id ON Tipos (id);");
  // When failure is 0 the value read must equal expected; otherwise only the number is compared
  // and expected stays empty.
  struct Case {
    const char* column;
    const char* stored;  // SQL literal
    Value expected;
    int32_t failure = 0;
  };
  // Money is rounded to four decimals, halves away from zero: 1.00005 is 10000.5 ten-thousandths
  // and gives 10001, -2.00005 gives -20001, and 1234.56789 gives 12345679. A whole number as large
  // as 9000000000000000000 overflows, since scaling it by 10000 passes 64 bits. Timestamps lose
  // their fraction of a second, so 05.250 reads as 5.
  const Case cases[] = {
      {"d", "'2004-05-10'", Date{2004, 5, 10}},
      {"dt", "'2004-05-10 14:30:00'", Date{2004, 5, 10, 14, 30, 0}},
      {"ts", "'2004-05-10T14:30:05.250'", Date{2004, 5, 10, 14, 30, 5}},
      {"d", "NULL", Null{}},
      {"d", "'2004-02-30'", {}, err::kTypeMismatch},
      {"d", "'10/05/2004'", {}, err::kTypeMismatch},
      {"d", "''", {}, err::kTypeMismatch},
      {"d", "38117", {}, err::kTypeMismatch},
      {"m", "12", M(120000)},
      {"m", "0.33", M(3300)},
      {"m", "'0.3300'", M(3300)},
      {"mo", "1234.56789", M(12345679)},
      {"m", "1.00005", M(10001)},  // binary floating point would give 1.0000
      {"m", "-2.00005", M(-20001)},
      {"m", "-0", M(0)},
      {"m", "NULL", Null{}},
      {"m", "'12,50'", {}, err::kTypeMismatch},
      {"m", "9000000000000000000", {}, err::kOverflow},
      {"m", "1e300", {}, err::kOverflow},
      {"livre", "7", int64_t{7}},
      {"livre", "2.5", 2.5},
      {"livre", "'texto'", "texto"},
      {"livre", "x'414243'", "ABC"},
      {"t", "471", "471"},
  };
  int64_t id = 0;
  for (const Case& c : cases) {
    // Each case becomes one row with a single column filled. Its id is the case's position counted
    // from 1, by which the second loop finds it again.
    host_.sql().Execute("INSERT INTO Tipos (id, " + std::string(c.column) + ") VALUES (" +
                        std::to_string(++id) + ", " + c.stored + ")");
  }
  auto db = Open();
  auto table = db->OpenTable("Tipos", true, {"d", "dt", "ts", "m", "mo", "livre", "t"});
  table->SetIndex("Por_Id");
  // The count restarts so that both loops number the cases alike; cases must be walked in the same
  // order in each.
  id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " = " + c.stored);
    table->Seek(++id);
    ASSERT_FALSE(table->NoMatch());
    Value value;
    // A bad value fails when the field is read. The seek above stays outside Caught, since a row
    // holding such a value must still be found.
    const Failure failure = Caught([&] { value = table->Field(c.column); });
    EXPECT_EQ(failure.number, c.failure) << failure.description;
    if (c.failure == 0) {
      EXPECT_EQ(value, c.expected);
    }
  }
}

TEST_F(SqliteDatabaseTest, UpdateIsInTheFileWhenItReturns) {
  auto db = Open();
  auto bills = Bills(*db);
  bills->Seek("A0001");
  bills->Edit();
  bills->SetField("banco", "347");
  bills->SetField("Data_Atualizado", Date{2024, 3, 5});
  bills->Update();
  // Read through the host's own connection while the cursor and its database are still open, so
  // the change cannot be waiting for a later close.
  EXPECT_EQ(host_.BillField("A0001", "Banco"), Value("347"));
  // A date without a time is stored as the ten-character day alone; the second update below, which
  // has a time, adds it after a blank.
  EXPECT_EQ(host_.BillField("A0001", "DATA_ATUALIZADO"), Value("2024-03-05"));
  EXPECT_EQ(bills->Field("DATA_ATUALIZADO"), Value(Date{2024, 3, 5}));

  // A second print of the same bill carries its latest date.
  bills->Seek("A0001");
  bills->Edit();
  bills->SetField("DATA_ATUALIZADO", Date{2024, 3, 6, 10, 20, 30});
  bills->Update();
  EXPECT_EQ(host_.BillField("A0001", "DATA_ATUALIZADO"), Value("2024-03-06 10:20:30"));
  // The second edit set only the date, so the bank from the first must survive: Update leaves
  // alone the fields that were not set.
  EXPECT_EQ(host_.BillField("A0001", "Banco"), Value("347"));
  EXPECT_EQ(host_.BillField("A0001", "Duplicata"), Value("471"));  // other fields untouched
}

TEST_F(SqliteDatabaseTest, EditFailsWithinTheBoundedWaitWhileAnotherUserWrites) {
  auto db = Open();
  auto bills = Bills(*db);
  bills->Seek("A0001");
  SqlConnection other(host_.path(), kPassword);
  // Takes SQLite's write lock but still lets others read, which is why the seek before it and the
  // field read after it both work.
  other.Execute("BEGIN IMMEDIATE");
  const auto start = std::chrono::steady_clock::now();
  // The lock is asked for by Edit, not by Update, so a clash with another user shows before any
  // field is set.
  const Failure failure = Caught([&] { bills->Edit(); });
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(failure.number, err::kRecordLocked) << failure.description;
  // Half of the 200 ms is required as proof that Edit waited, leaving room for coarse timers.
  EXPECT_GE(waited, std::chrono::milliseconds(kBusyMs / 2));
  EXPECT_LT(waited, std::chrono::seconds(5));
  // The host still reads while it holds its write.
  EXPECT_EQ(bills->Field("Duplicata"), Value("471"));
  other.Execute("COMMIT");

  // No new Seek is needed: the failed Edit left the cursor on its record, and it can be tried
  // again once the other user has committed.
  bills->Edit();
  bills->SetField("Banco", "001");
  bills->Update();
  EXPECT_EQ(host_.BillField("A0001", "Banco"), Value("001"));
}

TEST_F(SqliteDatabaseTest, AFailedUpdateWritesNothingAndReleasesTheFile) {
  auto db = Open();
  auto bills = Bills(*db);
  bills->Seek("A0001");
  bills->Edit();
  bills->SetField("Banco", "347");
  {
    // A reader in the middle of a query keeps the commit from taking the file.
    SqlConnection reader(host_.path(), kPassword);
    sqlite3_stmt* reading = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(reader.handle(), "SELECT * FROM TABELA_CADERNO", -1, &reading, nullptr),
        SQLITE_OK);
    // One step without reaching the end leaves the statement active, and with it the read lock
    // that blocks the commit.
    ASSERT_EQ(sqlite3_step(reading), SQLITE_ROW);
    const Failure failure = Caught([&] { bills->Update(); });
    // Finalized before the checks, so the reader's lock is gone and its connection can close at
    // the end of the block.
    sqlite3_finalize(reading);
    EXPECT_EQ(failure.number, err::kRecordLocked) << failure.description;
  }
  EXPECT_EQ(host_.BillField("A0001", "Banco"), Value(Null{}));
  // The failed Update also ended the edit. Trying again takes a new Edit, with the fields set
  // anew.
  EXPECT_EQ(Caught([&] { bills->Update(); }).number, err::kUpdateWithoutEdit);
  // Nothing is left held: another user writes at once.
  SqlConnection other(host_.path(), kPassword, false, /*busy_timeout_ms=*/0);
  EXPECT_EQ(other.TryExecute("UPDATE TABELA_CADERNO SET Banco = 'x'"), SQLITE_OK);
}

// Every wait for another user's lock (to open the file, to take its write
// lock, to commit past a reader) gives way to a stop signal: however long the
// installation lets it wait, it fails as interrupted (18), not as locked, the
// grace after the signal is first seen.
TEST_F(SqliteDatabaseTest, AStopSignalEndsEveryLockWaitWithinTheGrace) {
  // Each case sets up its own rival connection and then makes the one call that must wait. The
  // rivals are locals of the lambda, so their locks last through the wait and are dropped as the
  // failure leaves it.
  const struct {
    const char* name;
    std::function<void(SqliteEngine&)> wait;
  } cases[] = {
      {"opening a file held exclusively",
       [&](SqliteEngine& engine) {
         SqlConnection other(host_.path(), kPassword);
         other.Execute("PRAGMA locking_mode = EXCLUSIVE");
         other.Execute("BEGIN EXCLUSIVE");
         engine.OpenDatabase(host_.path(), kPassword);
       }},
      {"taking the write lock to edit",
       [&](SqliteEngine& engine) {
         auto db = engine.OpenDatabase(host_.path(), kPassword);
         auto bills = Bills(*db);
         // The seek comes before the rival's lock, so the wait being measured belongs to Edit
         // alone.
         bills->Seek("A0001");
         SqlConnection other(host_.path(), kPassword);
         other.Execute("BEGIN IMMEDIATE");
         bills->Edit();
       }},
      {"committing while a reader reads",
       [&](SqliteEngine& engine) {
         auto db = engine.OpenDatabase(host_.path(), kPassword);
         auto bills = Bills(*db);
         bills->Seek("A0001");
         bills->Edit();
         bills->SetField("Banco", "347");
         SqlConnection reader(host_.path(), kPassword);
         sqlite3_stmt* reading = nullptr;
         sqlite3_prepare_v2(reader.handle(), "SELECT * FROM TABELA_CADERNO", -1, &reading, nullptr);
         sqlite3_step(reading);
         // The statement must be finalized on the way out as well, because SQLite does not fully
         // close a connection that still has one. The failure is then thrown on for Caught to
         // receive.
         try {
           bills->Update();
         } catch (...) {
           sqlite3_finalize(reading);
           throw;
         }
         sqlite3_finalize(reading);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeInterruptionWatch watch;
    // Seen a few pauses into the wait, as a signal that comes meanwhile.
    watch.signal_after_asked = 5;
    watch.pending_signal = SIGTERM;
    // A minute's wait is far beyond the limit checked below, so an engine that ignored the signal
    // would fail on time as well as on the number.
    SqliteEngine engine(60000, &watch);
    const auto start = std::chrono::steady_clock::now();
    const Failure failure = Caught([&] { c.wait(engine); });
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(failure.number, err::kUserInterrupt) << failure.description;
    EXPECT_NE(failure.description.find(host_.path()), std::string::npos) << failure.description;
    // Stops here if the signal was never noticed, for first_seen would then mean nothing in the
    // next check.
    ASSERT_TRUE(watch.seen);
    // The grace is measured from when the signal was first seen, not from the start of the wait,
    // with 20 ms allowed for clock and timer differences.
    EXPECT_GE(std::chrono::steady_clock::now() - watch.first_seen,
              kGraceAfterInterruption - std::chrono::milliseconds(20));
    EXPECT_LT(waited, kGraceAfterInterruption + std::chrono::seconds(1));
    EXPECT_EQ(host_.BillField("A0001", "Banco"), Value(Null{})) << "nothing written";
  }
}

// Closing a cursor in an edit lets go of the file's write lock at once; a
// cursor of a closed database fails rather than reach the file.
TEST_F(SqliteDatabaseTest, ClosingLetsGoOfTheFile) {
  auto db = Open();
  auto bills = Bills(*db);
  bills->Seek("A0001");
  bills->Edit();
  bills->SetField("Banco", "347");
  // Closing without Update abandons the edit, and the next connection, which does not wait, can
  // write straight away.
  bills->Close();
  SqlConnection other(host_.path(), kPassword, false, /*busy_timeout_ms=*/0);
  EXPECT_EQ(other.TryExecute("UPDATE TABELA_CADERNO SET Banco = 'x'"), SQLITE_OK);

  auto again = Bills(*db);
  again->Seek("A0001");
  db->Close();
  // A second Close must do no harm, and neither must closing, at the end, a cursor whose database
  // is already closed.
  db->Close();
  EXPECT_NE(Caught([&] { again->Seek("A0001"); }).number, 0);
  again->Close();
}

TEST_F(SqliteDatabaseTest, CursorsHoldNoLockBetweenCalls) {
  auto db = Open();
  auto bills = Bills(*db);
  auto customers = db->OpenTable("TABELA_CLI", /*read_only=*/true, kCustomerFields);
  customers->SetIndex("ID_CLI");
  // A timeout of 0 makes any clash with a lock left by the cursors fail on the spot.
  SqlConnection other(host_.path(), kPassword, false, /*busy_timeout_ms=*/0);
  // Every step of a bill, repeated: statements kept for reuse must not keep
  // the file's read lock, or the host could not write meanwhile.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"seek", [&] { bills->Seek("A0001"); }},
        {"seek ignoring case", [&] { bills->Seek("AB1"); }},
        {"seek without match", [&] { bills->Seek("NADA"); }},
        {"customer seek", [&] { customers->Seek(int64_t{15}); }},
        {"update",
         [&] {
           bills->Seek("A0001");
           bills->Edit();
           bills->SetField("Banco", "347");
           bills->Update();
         }},
    };
    // The other user writes after each single step, not just at the end, so the message names the
    // step that kept a lock. The second round runs the same steps on statements already used once.
    for (const auto& [what, step] : steps) {
      step();
      EXPECT_EQ(other.TryExecute("UPDATE Tabela_config SET TAXAJUROS = 1"), SQLITE_OK) << what;
    }
  }
  EXPECT_EQ(host_.BillField("A0001", "Banco"), Value("347"));
}

// Asks SQLite how it would run the seek's statements, since a seek that reads the whole table
// returns the right record too and no comparison of results would show it.
TEST_F(SqliteDatabaseTest, SeeksUseTheIndex) {
  sqlite::Connection& connection = host_.sql().connection();
  struct Case {
    const char* table;
    const char* index;
    std::function<std::string(const sqlite::TableShape&, const sqlite::IndexKey&)> sql;
    Value key;
  };
  const auto exact = [](const auto& table, const auto& key) {
    return sqlite::SeekSql("rowid", table, key);
  };
  const auto probe = [](const auto& table, const auto& key) {
    return sqlite::FoldedProbeSql(table, key, false);
  };
  const Case cases[] = {
      {"TABELA_CADERNO", "ID_DUPLIC", exact, "A0001"},
      {"TABELA_CLI", "ID_CLI", exact, int64_t{15}},
      // The look-up of a seek that ignores letter case.
      {"TABELA_CADERNO", "ID_DUPLIC", probe, "A"},
  };
  for (const Case& c : cases) {
    const sqlite::TableShape table = sqlite::FindTable(connection, c.table);
    const sqlite::IndexKey key = sqlite::FindIndex(connection, table, c.index);
    const std::string sql = c.sql(table, key);
    std::string plan;
    // The last column of each plan row holds the readable text, which is gathered here for the
    // searches below.
    for (const auto& row : host_.sql().Query("EXPLAIN QUERY PLAN " + sql, {c.key})) {
      plan += std::get<std::string>(row.back()) + "\n";
    }
    SCOPED_TRACE(sql);
    EXPECT_NE(plan.find("INDEX " + std::string(c.index)), std::string::npos) << plan;
    // SCAN would mean walking a whole table or index, and TEMP B-TREE below a separate sort. With
    // neither present, the index both finds the key and supplies the order.
    EXPECT_EQ(plan.find("SCAN"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
  }
  EXPECT_EQ(sqlite::KeyOrderOf(
                connection, sqlite::FindTable(connection, "TABELA_CADERNO"),
                sqlite::FindIndex(connection, sqlite::FindTable(connection, "TABELA_CADERNO"),
                                  "ID_DUPLIC")),
            sqlite::KeyOrder::kBinary);
}

// Walking the index must find the very record that reading the whole table
// finds: the first in index order whose key upper-cases to the key sought.
TEST_F(SqliteDatabaseTest, SeeksIgnoringCaseFindWhatReadingTheTableFinds) {
  host_.sql().Execute(
      "CREATE TABLE Chaves (Chave TEXT, N INTEGER);"
      "CREATE INDEX Crescente ON Chaves (Chave);"
      "CREATE INDEX Decrescente ON Chaves (Chave DESC);"
      "CREATE INDEX SemCaixa ON Chaves (Chave COLLATE NOCASE);");
  int64_t n = 0;
  // "ab" is stored twice, as N 1 and 4, so that equal keys must be settled by rowid. The rest mix
  // letters beyond ASCII, whose capitals NOCASE does not fold, with bytes that are no valid UTF-8.
  for (const char* stored :
       {"ab", "aB", "Ab", "ab", "abc", "abcd", "b", "\u0131d" /* ıd */, "id", "\u017Fs" /* ſs */,
        "s\u017F", "\u00FFx" /* ÿx */, "a\u00E7\u00E3o" /* ação */, "A\u00E7\u00E3O",
        "\u03C3\u03C2" /* σς */, "x\xFFy" /* no UTF-8 */, "7"}) {
    host_.sql().Execute("INSERT INTO Chaves VALUES (?1, ?2)", {stored, ++n});
  }
  // The number 12 goes into a TEXT column and is kept as the text '12', so seeking "12" finds N
  // 97. The blob and the NULL are keys that are not text.
  host_.sql().Execute("INSERT INTO Chaves VALUES (x'4142', 99), (NULL, 98), (12, 97)");
  sqlite::Connection& connection = host_.sql().connection();
  // The comparison queries below call banslip_upper on the host's connection, and SQLite knows
  // such a function only on the connection where it was registered.
  ASSERT_EQ(sqlite::RegisterUpperFunction(host_.sql().handle()), SQLITE_OK);
  sqlite::TableShape table = sqlite::FindTable(connection, "Chaves");

  auto db = Open();
  auto cursor = db->OpenTable("Chaves", true, {"N"});
  for (const auto& [index, order] : {std::pair{"Crescente", sqlite::KeyOrder::kBinary},
                                     std::pair{"Decrescente", sqlite::KeyOrder::kBinary},
                                     std::pair{"SemCaixa", sqlite::KeyOrder::kNoCase}}) {
    const sqlite::IndexKey key = sqlite::FindIndex(connection, table, index);
    EXPECT_EQ(sqlite::KeyOrderOf(connection, table, key), order) << index;
    cursor->SetIndex(index);
    for (const char* sought : {"AB", "aB", "ABC", "ABD", "A", "ID", "SS", "\u0178X" /* ŸX */,
                               "A\u00C7\u00C3O", "\u03A3\u03A3", "X\uFFFDY", "7", "12", ""}) {
      SCOPED_TRACE(std::string(index) + " / " + sought);
      // Repeats the index's own collation and direction, with rowid for ties, so the query picks
      // the record that comes first in that index. For "AB" this is "Ab" (N 3) in Crescente, but N
      // 1 in SemCaixa, where all four spellings are equal and the rowid decides.
      const std::string order = std::string(" ORDER BY Chave COLLATE ") + key.collation +
                                (key.descending ? " DESC" : "") + ", rowid LIMIT 1";
      const auto read =
          host_.sql().Query("SELECT N FROM Chaves WHERE banslip_upper(Chave) = ?1" + order,
                            {ToUpper(std::string(sought))});
      // An exact spelling is found first, as it stands.
      const auto exact = host_.sql().Query(
          "SELECT N FROM Chaves WHERE Chave COLLATE BINARY = ?1" + order, {sought});
      // "aB" is stored as written, so N 2 is expected from each index, wherever the other
      // spellings sort.
      const auto& expected = exact.empty() ? read : exact;
      cursor->Seek(sought);
      if (expected.empty()) {
        // "A" and "ABD" end here: they sort close to stored keys, but a shared beginning is not a
        // match.
        EXPECT_TRUE(cursor->NoMatch());
      } else {
        ASSERT_FALSE(cursor->NoMatch());
        EXPECT_EQ(cursor->Field("N"), expected[0].back());
      }
    }
  }
}

}  // namespace
}  // namespace banslip
