// The ODBC backend through real drivers (SQLite3, PostgreSQL Unicode,
// MariaDB Unicode), beyond what the cursor contract says: another user's
// lock within the bound, a stop signal in a lock wait, a user or a file
// that may not write, a lost or silent server, passwords that a connection
// string must quote, and the host's tables as sites declare them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "odbc/odbc_database.h"
#include "posix/signalfd_watch.h"
#include "tests/support/caught.h"
#include "tests/support/odbc_host.h"
#include "tests/support/temp_folder.h"

namespace banslip {
namespace {

using namespace std::chrono_literals;
using testing::Caught;
using testing::OdbcHostDatabase;
using testing::OdbcRoute;
using testing::OdbcShape;
using Clock = std::chrono::steady_clock;

// Drives odbc::OpenDatabase and its cursors through real drivers, running each test once per
// route. The fixture makes a database for the test, and its host_ plays the other user: it holds
// locks, adds users, views and triggers, and reads back what was written. Open gives the Database
// under test, Bills a cursor on its bills, and Mark runs a whole edit and returns the Failure it
// met, numbered 0 when there was none. Time limits in the tests build on the bounds set here, so
// the two have to change together.
constexpr int kLockWaitMs = 300;

// Only the lock wait varies between tests. The other two bounds are kept short so that a lost or
// silent server fails a test within seconds.
odbc::Bounds TestBounds(int lock_wait_ms = kLockWaitMs) {
  odbc::Bounds bounds = odbc::BoundsForLockWait(lock_wait_ms);
  bounds.answer_wait_ms = 5000;
  bounds.login_timeout_s = 2;
  return bounds;
}

// The same spelling is used for tables declared in lower case, so these names have to be matched
// without regard to case.
const std::vector<std::string> kBillFields = {"Cliente", "Vencimento", "Duplicata",
                                              "valor_total", "Banco", "DATA_ATUALIZADO"};

// Measured on the steady clock, which a change of the system time does not move.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class OdbcBackendTest : public ::testing::TestWithParam<OdbcRoute> {
 protected:
  void SetUp() override {
    BANSLIP_NEED_ODBC_ROUTE(GetParam());
    host_ = NewHost();
  }

  // Each call makes a database under a new name, Base1, Base2 and so on, so a test can have others
  // beside host_. The bills are given no Banco, and that null is what the tests later look for to
  // show that nothing was written.
  std::unique_ptr<OdbcHostDatabase> NewHost(const OdbcShape& shape = {}) {
    auto host = std::make_unique<OdbcHostDatabase>(folder_.File("Base" + std::to_string(++made_)),
                                                   GetParam(), shape);
    host->AddCustomer({.codigo = 15, .nome = "José"});
    for (const char* id : {"A0001", "A0002"}) {
      // The amount is counted in ten-thousandths: 2345600 is 234.56.
      host->AddBill({.id = id,
                     .cliente = int64_t{15},
                     .vencimento = Date{2004, 5, 10},
                     .duplicata = std::string("N") + id,
                     .valor_total = Moeda::FromTenThousandths(2345600)});
    }
    return host;
  }

  // "Base do ERP" is the name messages must use for the database, and tests look for it in them.
  // Without a watch the backend is given no stop signals to heed.
  std::unique_ptr<Database> Open(const std::string& string,
                                 const std::string& password, odbc::Bounds bounds = TestBounds(),
                                 InterruptionWatch* interruptions = nullptr) {
    return odbc::OpenDatabase("Base do ERP", string, password, bounds, interruptions);
  }
  std::unique_ptr<Database> Open(OdbcHostDatabase& host) {
    return Open(host.connection_string(), host.password());
  }

  // The order matters: Seek makes the record current, Edit opens it for change, and Update writes
  // both fields; an Update with no Edit before it is an error. A failure at any step ends the
  // sequence and is returned.
  static Failure Mark(TableCursor& bills, const std::string& id) {
    return Caught([&] {
      bills.Seek(id);
      bills.Edit();
      bills.SetField("Banco", "347");
      bills.SetField("DATA_ATUALIZADO", Date{2005, 3, 14});
      bills.Update();
    });
  }

  // The index is set before the cursor is handed out, because Seek looks its key up in it. Keep
  // the Database alive for as long as the cursor is used.
  static std::unique_ptr<TableCursor> Bills(Database& db) {
    auto bills = db.OpenTable("TABELA_CADERNO", false, kBillFields);
    bills->SetIndex("ID_DUPLIC");
    return bills;
  }

  // SQLite is the one route without a server; there a lock covers the whole file and no user or
  // password exists.
  bool OnServer() const { return GetParam() != OdbcRoute::kSqlite; }

  // Declared before host_ so that it is destroyed after it: the folder must outlast the database
  // kept inside.
  testing::TempFolder folder_;
  int made_ = 0;
  std::unique_ptr<OdbcHostDatabase> host_;
};

// The lock lasts as long as held, so the inner block is the time of the other user's work. The
// mark refused inside it must succeed after it on the same cursor, which shows that the refusal
// left the cursor usable.
TEST_P(OdbcBackendTest, ABillAnotherUserHoldsIsRefusedWithinTheLockWait) {
  auto db = Open(*host_);
  auto bills = Bills(*db);
  {
    const auto held = host_->HoldBill("A0001");
    EXPECT_EQ(Caught([&] { bills->CheckWritable({"Banco"}); }).number, 0)
        << "another user's lock is no refusal";
    const Clock::time_point start = Clock::now();
    const Failure failure = Mark(*bills, "A0001");
    EXPECT_EQ(failure.number, err::kRecordLocked) << failure.description;
    // The limit is the 0.3 s lock wait plus 1.5 s of slack, 1.8 s in all.
    EXPECT_LT(SecondsSince(start), kLockWaitMs / 1000.0 + 1.5);
    EXPECT_NE(failure.description.find("Base do ERP"), std::string::npos) << failure.description;
    // A server holds the row; SQLite the whole file.
    EXPECT_EQ(Mark(*bills, "A0002").number, OnServer() ? 0 : err::kRecordLocked);
  }
  // Read through the host, not through the cursor under test, so it shows what the database really
  // holds.
  EXPECT_EQ(host_->BillField("A0001", "Banco"), Value(Null{}));
  EXPECT_EQ(Mark(*bills, "A0001").number, 0) << "marked once the lock is gone";
  EXPECT_EQ(host_->BillField("A0001", "Banco"), Value("347"));
  EXPECT_EQ(host_->BillField("A0001", "DATA_ATUALIZADO"), Value("2005-03-14"));
}

// The lock wait is 30 s here, so an end within about a second can only come from the signal, not
// from the bound.
TEST_P(OdbcBackendTest, AStopSignalEndsALockWaitWithinTheGrace) {
  // Made before the database, which keeps using it, and before the thread: a signalfd receives a
  // signal only while it is blocked, and a new thread inherits the signal mask of its maker.
  SignalfdWatch watch;
  auto db = Open(host_->connection_string(), host_->password(), TestBounds(30000), &watch);
  auto bills = Bills(*db);
  const auto held = host_->HoldBill("A0001");
  std::thread signaller([] {
    std::this_thread::sleep_for(300ms);
    ::kill(::getpid(), SIGTERM);
  });
  const Clock::time_point start = Clock::now();
  const Failure failure = Mark(*bills, "A0001");
  const double seconds = SecondsSince(start);
  // A std::thread destroyed while still joinable ends the process, so it is joined before the test
  // can return.
  signaller.join();
  EXPECT_EQ(failure.number, err::kUserInterrupt) << failure.description;
  // The first 0.3 s is the delay before the signal; the other 1.0 s covers the grace and some
  // slack.
  EXPECT_LT(seconds, 0.3 + 1.0) << "the grace is a quarter of a second";
}

// On a server the lack of rights comes from a user who may only read, on SQLite from the mode of
// the file. CheckWritable must find either before any bill is edited.
TEST_P(OdbcBackendTest, CheckWritableFindsAUserOrAFileThatMayNotWrite) {
  if (OnServer()) {
    auto db = Open(host_->NewUser("s0-leitura", /*may_write=*/false), "s0-leitura");
    auto bills = Bills(*db);
    const Failure refused = Caught([&] { bills->CheckWritable({"Banco", "DATA_ATUALIZADO"}); });
    EXPECT_EQ(refused.number, err::kReadOnly) << refused.description;
    EXPECT_NE(refused.description.find("Base do ERP"), std::string::npos);
    // The mark itself fails with the same number that the check gave beforehand.
    EXPECT_EQ(Mark(*bills, "A0001").number, err::kReadOnly);
    return;
  }
  // A file this user may not write; root writes any, so the check runs as
  // nobody then.
  ::chmod(host_->file().c_str(), 0444);
  ::chmod(folder_.path().c_str(), 0755);
  // Giving up root cannot be undone, so it happens in a child process. The child opens its own
  // connection and leaves by _exit, which keeps the destructors of the copied fixture from running
  // there.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group is changed first, because once the user is no longer root the process may not
    // change it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    const Failure failure = Caught([&] {
      auto db = odbc::OpenDatabase("Base do ERP", host_->connection_string(), "", TestBounds());
      auto bills = db->OpenTable("TABELA_CADERNO", false, kBillFields);
      bills->CheckWritable({"Banco"});
    });
    ::_exit(failure.number == err::kReadOnly ? 0 : failure.number == 0 ? 1 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status means something only if the child ended by itself and not by a signal.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: nothing refused, 2: another failure, 99: no setuid";
}

TEST_P(OdbcBackendTest, AViewIsNoTable) {
  host_->Execute("CREATE VIEW Vista AS SELECT * FROM TABELA_CADERNO");
  auto db = Open(*host_);
  EXPECT_EQ(Caught([&] { db->OpenTable("Vista", false, kBillFields); }).number, err::kNoSuchTable);
  // The view has the same columns, so this success shows that the refusal above is about the view
  // and not about the fields.
  EXPECT_EQ(Caught([&] { db->OpenTable("TABELA_CADERNO", false, kBillFields); }).number, 0);
}

TEST_P(OdbcBackendTest, ATriggerThatRefusesTheMarkFailsItAndWritesNothing) {
  // Each engine has its own way to raise an error from a trigger; the text is the same in all
  // three, so one check below serves every route.
  switch (GetParam()) {
    case OdbcRoute::kSqlite:
      host_->sql().Execute(
          "CREATE TRIGGER Recusa BEFORE UPDATE ON TABELA_CADERNO BEGIN "
          "SELECT RAISE(ABORT, 'marca recusada'); END");
      break;
    case OdbcRoute::kPostgres:
      // PostgreSQL's trigger calls a function, which must exist before the trigger is created.
      host_->sql().Execute(
          "CREATE FUNCTION recusa() RETURNS trigger LANGUAGE plpgsql AS "
          "$$BEGIN RAISE EXCEPTION 'marca recusada'; END$$");
      host_->sql().Execute(
          "CREATE TRIGGER recusa BEFORE UPDATE ON TABELA_CADERNO FOR EACH ROW EXECUTE FUNCTION "
          "recusa()");
      break;
    case OdbcRoute::kMariaDb:
      host_->sql().Execute(
          "CREATE TRIGGER Recusa BEFORE UPDATE ON TABELA_CADERNO FOR EACH ROW "
          "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'marca recusada'");
      break;
  }
  auto db = Open(*host_);
  auto bills = Bills(*db);
  const Failure failure = Mark(*bills, "A0001");
  EXPECT_EQ(failure.number, err::kDatabaseError) << failure.description;
  EXPECT_NE(failure.description.find("marca recusada"), std::string::npos) << failure.description;
  EXPECT_EQ(host_->BillField("A0001", "Banco"), Value(Null{}));
  // The failed Update ended the edit, so calling it again finds none to write.
  EXPECT_EQ(Caught([&] { bills->Update(); }).number, err::kUpdateWithoutEdit);
  // The failed mark left no transaction behind: another user writes at once.
  host_->Execute("UPDATE TABELA_CLI SET Nome = 'Outro' WHERE Codigo_Cliente = 15");
}

// Sites declare more columns than the program reads, a surrogate primary
// key, names in lower case.
TEST_P(OdbcBackendTest, TheHostsTablesAsSitesDeclareThemAreSoughtAndMarked) {
  OdbcShape with_key;
  with_key.name = "primary-key-extra-columns";
  with_key.bill_primary_key = true;
  with_key.extra_columns = true;
  OdbcShape lower;
  lower.name = "lower-case-names";
  lower.quoted_lower_case = true;
  for (const OdbcShape& shape : {with_key, lower}) {
    SCOPED_TRACE(shape.name);
    auto host = NewHost(shape);
    std::unique_ptr<Database> db;
    std::unique_ptr<TableCursor> bills;
    // Opening is caught so that a failure is reported with its description; the ASSERT below then
    // stops the test before a null cursor is used.
    const Failure opened = Caught([&] {
      db = Open(*host);
      bills = Bills(*db);
    });
    ASSERT_EQ(opened.number, 0) << opened.description;
    // The key is given in lower case and must still find A0002.
    bills->Seek(std::string("a0002"));
    ASSERT_FALSE(bills->NoMatch());
    // The field names are asked for in a mix of cases, whatever the table's own spelling.
    EXPECT_EQ(bills->Field("Duplicata"), Value("NA0002"));
    EXPECT_EQ(bills->Field("VALOR_TOTAL"), Value(Moeda::FromTenThousandths(2345600)));
    EXPECT_EQ(bills->Field("vencimento"), Value(Date{2004, 5, 10}));
    EXPECT_EQ(Mark(*bills, "A0002").number, 0);
    EXPECT_EQ(host->BillField("A0002", "Banco"), Value("347"));
    // The neighbouring bill stays unmarked, so the update reached one row only.
    EXPECT_EQ(host->BillField("A0001", "Banco"), Value(Null{}));
  }
}

TEST_P(OdbcBackendTest, AMissingDatabaseIs3024) {
  const std::string missing = host_->StringNamed(folder_.File("nada"));
  const Failure failure = Caught([&] { Open(missing, host_->password()); });
  EXPECT_EQ(failure.number, err::kFileNotFound) << failure.description;
  EXPECT_NE(failure.description.find("Base do ERP"), std::string::npos);
  // SQLite by default creates a database file that is not there, which would turn a mistyped path
  // into an empty database. On the server routes this check holds by itself.
  struct stat facts {};
  EXPECT_NE(::stat(folder_.File("nada.db").c_str(), &facts), 0) << "no file made";
}

// A password holding what a connection string gives meaning to, and letters
// beyond ASCII: given to the program, or braced in the string itself.
TEST_P(OdbcBackendTest, PasswordsAreQuotedIntoTheStringAndNeverShown) {
  if (!OnServer()) GTEST_SKIP() << "the SQLite3 driver takes no password";
  // Holds the separator, both braces and the equals sign, so a value put in without quoting would
  // be cut or misread.
  const std::string password = "p;a}s=s{é";
  const std::string string = host_->NewUser(password, /*may_write=*/true);
  // The temporary Database lives to the end of the statement, and the cursor, made after it, is
  // destroyed first.
  EXPECT_EQ(Caught([&] { Bills(*Open(string, password)); }).number, 0);
  std::string braced = "{";
  // Only the closing brace is doubled, which gives {p;a}}s=s{é}.
  for (const char c : password) braced += c == '}' ? std::string("}}") : std::string(1, c);
  braced += "}";
  // The password argument is empty, so the one in the string has to be used.
  EXPECT_EQ(Caught([&] { Bills(*Open(string + ";PWD=" + braced, "")); }).number, 0);
  // The first wrong password differs from the right one only in e for é, so a login that lost the
  // accent on the way would be noticed.
  for (const std::string& wrong : {std::string("p;a}s=s{e"), std::string("errada")}) {
    const Failure failure = Caught([&] { Open(string, wrong); });
    EXPECT_EQ(failure.number, err::kWrongPassword) << failure.description;
    EXPECT_EQ(failure.description.find(wrong), std::string::npos) << failure.description;
    EXPECT_EQ(failure.description.find("PWD"), std::string::npos) << failure.description;
    EXPECT_NE(failure.description.find("Base do ERP"), std::string::npos);
  }
}

// The connections are ended from the host's side while the cursor is open. The next Seek must
// report the loss, in bounded time.
TEST_P(OdbcBackendTest, ALostServerFailsTheNextCallAs3043) {
  if (!OnServer()) GTEST_SKIP() << "no server to lose";
  auto db = Open(*host_);
  auto bills = Bills(*db);
  // A Seek that works first shows that the connection was sound before it was cut.
  bills->Seek(std::string("A0001"));
  if (GetParam() == OdbcRoute::kPostgres) {
    // The host's own session is left out, or the statement would end the connection it runs on.
    host_->sql().Execute(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
        "current_database() AND pid <> pg_backend_pid()");
  } else {
    // KILL takes a single connection, so the ids are listed first and ended one after another.
    for (const auto& row : host_->sql().Query(
             "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = DATABASE() AND ID <> "
             "CONNECTION_ID()")) {
      host_->sql().Execute("KILL " + std::get<std::string>(row[0]));
    }
  }
  const Clock::time_point start = Clock::now();
  const Failure failure = Caught([&] { bills->Seek(std::string("A0002")); });
  EXPECT_EQ(failure.number, err::kDiskError) << failure.description;
  EXPECT_NE(failure.description.find("Base do ERP"), std::string::npos) << failure.description;
  EXPECT_LT(SecondsSince(start), 6.0);
}

// A server that takes the connection and never answers: the login timeout
// bounds the wait.
TEST_P(OdbcBackendTest, AServerThatNeverAnswersIsBounded) {
  if (!OnServer()) GTEST_SKIP() << "no server";
  // Nothing ever calls accept: the kernel completes connections for a listening socket by itself,
  // so the driver connects and then waits for a greeting or reply that never comes.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  // The port was left at 0, which lets the system pick a free one; getsockname then tells which.
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));
  const std::string string =
      GetParam() == OdbcRoute::kPostgres
          ? "DRIVER={PostgreSQL Unicode};Servername=127.0.0.1;Port=" + port +
                ";Database=x;UserName=u"
          : "DRIVER={MariaDB Unicode};Server=127.0.0.1;Port=" + port + ";Database=x;User=u";
  const Clock::time_point start = Clock::now();
  const Failure failure = Caught([&] { Open(string, "segredo"); });
  const double seconds = SecondsSince(start);
  ::close(listener);
  EXPECT_EQ(failure.number, err::kDiskError) << failure.description;
  EXPECT_EQ(failure.description.find("segredo"), std::string::npos) << failure.description;
  // Twice the 2 s login timeout plus 2 s of slack, 6 s in all.
  EXPECT_LT(seconds, 2 * 2 + 2.0) << "the login timeout is 2 s";
}

INSTANTIATE_TEST_SUITE_P(Routes, OdbcBackendTest,
                         ::testing::Values(OdbcRoute::kSqlite, OdbcRoute::kPostgres,
                                           OdbcRoute::kMariaDb),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in the name of
                           // a parameter, so the hyphens of a route's name are replaced.
                           std::string name = testing::RouteName(info.param);
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace banslip
