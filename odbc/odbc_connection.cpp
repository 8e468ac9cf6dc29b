#include "odbc/odbc_connection.h"

#include <algorithm>
#include <chrono>

#include "odbc/connection_keys.h"
#include "odbc/odbc_text.h"
#include "platform/narrow_text.h"
#include "values/text.h"

namespace banslip::odbc {
namespace {

using Clock = InterruptibleWait::Clock;

SQLPOINTER Integer(SQLULEN value) { return reinterpret_cast<SQLPOINTER>(value); }

std::string InfoText(SQLHDBC dbc, SQLUSMALLINT item) {
  SQLWCHAR text[256] = {};
  SQLSMALLINT length = 0;
  if (!Succeeded(SQLGetInfoW(dbc, item, text, sizeof text, &length))) return "";
  const size_t units = std::min<size_t>(length < 0 ? 0 : static_cast<size_t>(length) / 2, 255);
  return FromWide(text, units);
}

// How often the watcher looks at the call armed and for a stop signal: a
// bound passes, and a signal is first seen, at most this late, well within
// the grace after a signal.
constexpr std::chrono::milliseconds kWatchPeriod{50};

// The keys whose values are secrets, whatever the driver calls its password.
constexpr const char* kSecretKeys[] = {"PWD", "PASSWORD", "Pass", "Passwd", "AUTHENTICATION"};

}  // namespace

// unixODBC converts the wide call for a driver without wide ones into a
// buffer of one byte a character: a string longer in UTF-8 by more than a
// byte falls back to Latin-1, and by one loses its last byte. The narrow
// call it hands such a driver as it is. A driver with wide calls (MariaDB's,
// PostgreSQL's) keeps the wide call: told by the narrow one that the program
// is narrow, PostgreSQL's would convert its text to the program's code set.
// Windows' driver manager converts the wide call by the driver's own code
// page, as its drivers expect.
SQLRETURN ConnectDriver(SQLHDBC dbc, const std::string& connection_string) {
  SQLSMALLINT completed_length = 0;
#ifndef _WIN32
  const std::optional<std::string> driver = KeyValue(connection_string, "DRIVER");
  if (driver && EngineOf(*driver) == Engine::kSqlite) {
    std::string narrow = connection_string;
    SQLCHAR completed[4096];
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(narrow.data()),
                                          static_cast<SQLSMALLINT>(narrow.size()), completed,
                                          sizeof completed, &completed_length, SQL_DRIVER_NOPROMPT);
    std::fill(narrow.begin(), narrow.end(), '\0');
    std::fill(std::begin(completed), std::end(completed), 0);
    return rc;
  }
#endif
  WideText wide = ToWide(connection_string);
  SQLWCHAR completed[1024];
  const SQLRETURN rc =
      SQLDriverConnectW(dbc, nullptr, wide.data(), static_cast<SQLSMALLINT>(wide.size()),
                        completed, 1024, &completed_length, SQL_DRIVER_NOPROMPT);
  std::fill(wide.begin(), wide.end(), SQLWCHAR{0});
  std::fill(std::begin(completed), std::end(completed), SQLWCHAR{0});
  return rc;
}

Bounds BoundsForLockWait(int lock_wait_ms) {
  Bounds bounds;
  bounds.lock_wait_ms = lock_wait_ms;
  bounds.answer_wait_ms = lock_wait_ms + 15000;
  return bounds;
}

Connection::Connection(std::string shown, const std::string& connection_string,
                       const std::string& password, Bounds bounds,
                       InterruptionWatch* interruptions)
    : shown_(std::move(shown)), bounds_(bounds), interruptions_(interruptions) {
  const std::string full = ForDriver(WithPassword(connection_string, password),
                                     (bounds_.answer_wait_ms + 999) / 1000, bounds_.login_timeout_s);
  secrets_.push_back(connection_string);
  if (!password.empty()) secrets_.push_back(password);
  for (const char* key : kSecretKeys) {
    if (auto value = KeyValue(full, key); value && !value->empty()) secrets_.push_back(*value);
  }
  // Longer first, so that a secret holding another is replaced whole.
  std::sort(secrets_.begin(), secrets_.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });

  environment_ = NewEnvironment();
  if (!environment_) {
    throw Failure{err::kModuleNotLoaded,
                  "O gerenciador de drivers ODBC não pôde ser iniciado para abrir o banco de "
                  "dados '" + shown_ + "'"};
  }
  // The driver manager fixes a connection's conversion for a driver
  // without wide calls (Debian's SQLite3 driver) by the thread's code set as
  // it makes the connection.
  const NarrowTextAsUtf8 utf8;
  dbc_ = Handle(SQL_HANDLE_DBC, environment_.get());
  if (!dbc_) throw Failure{err::kOutOfMemory, "Sem memória para abrir '" + shown_ + "'"};
  SQLSetConnectAttrW(dbc_.get(), SQL_ATTR_LOGIN_TIMEOUT, Integer(bounds_.login_timeout_s), 0);
  SQLSetConnectAttrW(dbc_.get(), SQL_ATTR_CONNECTION_TIMEOUT,
                     Integer((bounds_.answer_wait_ms + 999) / 1000), 0);

  // Until the driver says which engine it reaches, its name tells, so that
  // a refusal to connect is read as that engine's.
  dialect_.engine = EngineOf(KeyValue(full, "DRIVER").value_or(""));
  const SQLRETURN rc = ConnectDriver(dbc_.get(), full);
  if (!Succeeded(rc)) {
    const Failure failure = FailureOf(dbc_, "abrir o banco de dados '" + shown_ + "'");
    dbc_.Free();
    throw failure;
  }
  *open_ = true;
  dialect_.engine = EngineOf(InfoText(dbc_.get(), SQL_DBMS_NAME));
  dialect_.quote = InfoText(dbc_.get(), SQL_IDENTIFIER_QUOTE_CHAR);
  {
    SQLWCHAR name[256] = {};
    SQLINTEGER length = 0;
    if (Succeeded(SQLGetConnectAttrW(dbc_.get(), SQL_ATTR_CURRENT_CATALOG, name, sizeof name,
                                     &length))) {
      catalog_ = FromWide(name, std::min<size_t>(length < 0 ? 0 : static_cast<size_t>(length) / 2, 255));
    }
  }
  if (!Succeeded(SQLSetConnectAttrW(dbc_.get(), SQL_ATTR_AUTOCOMMIT,
                                    Integer(SQL_AUTOCOMMIT_OFF), 0))) {
    const Failure failure = FailureOf(dbc_, "abrir o banco de dados '" + shown_ + "'");
    dbc_.Free();
    throw failure;
  }
  watcher_ = std::thread([this] { Watch(); });
  for (const std::string& sql : SessionSetupSql(dialect_, bounds_.lock_wait_ms)) {
    Handle statement = NewStatement(bounds_.answer_wait_ms);
    WideText text = ToWide(sql);
    const Outcome outcome = Bounded(statement, bounds_.answer_wait_ms, [&] {
      return SQLExecDirectW(statement.get(), text.data(), static_cast<SQLINTEGER>(text.size()));
    });
    if (!Succeeded(outcome.rc) && outcome.rc != SQL_NO_DATA) {
      const Failure failure =
          FailureOf(statement, outcome, "preparar a sessão no banco de dados '" + shown_ + "'");
      statement.Free();
      Close();
      throw failure;
    }
  }
  // What the session's setting began is no transaction of a mark's.
  Rollback();
}

Connection::~Connection() {
  Close();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (watcher_.joinable()) watcher_.join();
}

void Connection::Close() {
  if (!dbc_) return;
  *open_ = false;
  SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_ROLLBACK);
  SQLDisconnect(dbc_.get());
  dbc_.Free();
}

Handle Connection::NewStatement(int wait_ms) {
  if (!dbc_) throw ClosedFailure();
  Handle statement(SQL_HANDLE_STMT, dbc_.get(), open_);
  if (!statement) throw FailureOf(dbc_, "falar com o banco de dados '" + shown_ + "'");
  // A driver that takes no query timeout says so with 01S02 or an error;
  // the watcher bounds the call either way.
  SQLSetStmtAttrW(statement.get(), SQL_ATTR_QUERY_TIMEOUT, Integer((wait_ms + 999) / 1000), 0);
  return statement;
}

Connection::Outcome Connection::Bounded(const Handle& statement, int wait_ms,
                                        const std::function<SQLRETURN()>& call) {
  {
    std::lock_guard lock(mutex_);
    armed_ = statement.get();
    deadline_ = Clock::now() + std::chrono::milliseconds(wait_ms);
    cancelled_ = false;
    cancelled_by_signal_ = false;
  }
  // The watcher is not woken: a bill makes several calls, most answered
  // long before any bound, and it looks at what is armed every kWatchPeriod.
  Outcome outcome;
  outcome.rc = call();
  std::lock_guard lock(mutex_);
  armed_ = SQL_NULL_HSTMT;
  outcome.timed_out = cancelled_ && !cancelled_by_signal_;
  outcome.interrupted = cancelled_by_signal_;
  return outcome;
}

void Connection::Watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (armed_ == SQL_NULL_HSTMT || cancelled_) {
      changed_.wait_for(lock, kWatchPeriod);
      continue;
    }
    InterruptibleWait wait(interruptions_, deadline_);
    const std::chrono::milliseconds left = wait.Left();
    if (left.count() == 0) {
      cancelled_ = true;
      cancelled_by_signal_ = wait.Interrupted();
      SQLCancel(armed_);
      continue;
    }
    changed_.wait_for(lock, std::min(left, kWatchPeriod));
  }
}

Meaning Connection::MeaningOfLast(const Handle& handle) const {
  return MeaningOf(DiagnosticsOf(handle), dialect_.engine);
}

Failure Connection::FailureOf(const Handle& handle, const std::string& what) const {
  return FailureOf(handle, Outcome{}, what);
}

Failure Connection::FailureOf(const Handle& handle, const Outcome& outcome,
                              const std::string& what, bool locks) const {
  if (outcome.interrupted) return InterruptedWait("pelo banco de dados '" + shown_ + "'");
  if (outcome.timed_out) {
    if (locks) {
      return Failure{err::kRecordLocked,
                     "Não foi possível " + what + ": o registro está bloqueado por outro " +
                         "usuário do banco de dados '" + shown_ + "'"};
    }
    return Failure{err::kDiskError, "O banco de dados '" + shown_ + "' não respondeu a tempo " +
                                        "ao " + what};
  }
  const std::vector<Diagnostic> diagnostics = DiagnosticsOf(handle);
  const Meaning meaning = MeaningOf(diagnostics, dialect_.engine);
  const std::string said = Scrub(DriverMessage(diagnostics));
  const std::string because = said.empty() ? "" : " (" + said + ")";
  std::string description;
  switch (meaning) {
    case Meaning::kWrongPassword:
      description = "Senha inválida para o banco de dados '" + shown_ + "'";
      break;
    case Meaning::kMissing:
      description = "O banco de dados '" + shown_ + "' não foi encontrado";
      break;
    case Meaning::kNoDriver:
      description = "O driver ODBC do banco de dados '" + shown_ + "' não está instalado";
      break;
    case Meaning::kHeld:
      description = "Não foi possível " + what + ": está bloqueado por outro usuário do banco " +
                    "de dados '" + shown_ + "'";
      break;
    case Meaning::kCannotWrite:
      description = "Não foi possível " + what + ": o banco de dados '" + shown_ +
                    "' não pode ser alterado por este usuário. Dê a ele o direito de alterar " +
                    "as tabelas do ERP no servidor, ou torne gravável o arquivo do banco de " +
                    "dados e a sua pasta";
      break;
    case Meaning::kLost:
      description = "A conexão com o banco de dados '" + shown_ + "' falhou ao " + what;
      break;
    case Meaning::kOther:
      description = "Não foi possível " + what;
      break;
  }
  return Failure{FailureNumber(meaning), description + because};
}

Failure Connection::ClosedFailure() const {
  return Failure{err::kDiskError,
                 "A conexão com o banco de dados '" + shown_ + "' já foi fechada"};
}

void Connection::Commit(const std::string& what) {
  if (!dbc_) throw ClosedFailure();
  const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_COMMIT);
  if (!Succeeded(rc)) {
    const Failure failure = FailureOf(dbc_, what);
    Rollback();
    throw failure;
  }
}

void Connection::Rollback() {
  if (!dbc_) return;
  if (!Succeeded(SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), SQL_ROLLBACK))) Close();
}

std::string Connection::Scrub(std::string text) const {
  for (const std::string& secret : secrets_) {
    if (secret.empty()) continue;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
      text.replace(at, secret.size(), "***");
    }
  }
  return text;
}

}  // namespace banslip::odbc
