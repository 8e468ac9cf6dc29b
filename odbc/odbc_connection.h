// One connection through the driver manager, as the backend uses it: every
// call on the driver is bounded (a watcher cancels a statement whose bound
// passed, or whose wait a stop signal ended), and what the driver answers
// becomes a Failure only through odbc_answers.
//
// Neither the connection string nor the password ever reaches a description:
// the driver's messages are scrubbed of both.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "odbc/odbc_answers.h"
#include "odbc/odbc_database.h"
#include "odbc/odbc_handles.h"
#include "odbc/odbc_sql.h"
#include "platform/interruption_watch.h"
#include "values/failure.h"

namespace banslip::odbc {

// Connects `dbc` (made under NarrowTextAsUtf8) by `connection_string`, in
// UTF-8, as SQLDriverConnect without prompting, so that the driver reads the
// string's every letter: the narrow call for the SQLite driver (it has no
// wide calls; named by DRIVER=), outside Windows, the wide one otherwise.
// The copies made for the call are wiped after it.
SQLRETURN ConnectDriver(SQLHDBC dbc, const std::string& connection_string);

class Connection {
 public:
  // Connects as OpenDatabase says, autocommit off, with the login and
  // connection timeouts of `bounds`. Throws as OpenDatabase does.
  Connection(std::string shown, const std::string& connection_string,
             const std::string& password, Bounds bounds, InterruptionWatch* interruptions);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const std::string& shown() const { return shown_; }
  const Bounds& bounds() const { return bounds_; }
  const Dialect& dialect() const { return dialect_; }
  InterruptionWatch* interruptions() const { return interruptions_; }
  // The database the connection is in, as the catalogue names it (a
  // server's database; empty where the driver has no catalogues): drivers
  // list the tables of every database a server holds.
  const std::string& catalog() const { return catalog_; }
  bool IsOpen() const { return static_cast<bool>(dbc_); }
  // Rolls back what is open and disconnects; harmless twice.
  void Close();

  // A new statement handle on this connection, its query timeout set to
  // `wait_ms` where the driver takes one.
  Handle NewStatement(int wait_ms);

  // Runs `call`, a call on `statement`, waiting at most `wait_ms` for it:
  // when the bound passes the watcher cancels the statement, and once a stop
  // signal is seen it does so the grace after it. Returns what the call
  // returned, and whether the watcher cancelled it and why.
  struct Outcome {
    SQLRETURN rc = SQL_ERROR;
    bool timed_out = false;
    bool interrupted = false;
  };
  Outcome Bounded(const Handle& statement, int wait_ms, const std::function<SQLRETURN()>& call);

  // The failure of a call on `handle` that failed, `what` being what was done
  // ("ler a tabela 'X'"), as odbc_answers reads the driver's diagnostics;
  // a cut wait is 18, a lock wait past its bound 3260 (when `locks`) or a
  // silent server 3043.
  Failure FailureOf(const Handle& handle, const Outcome& outcome, const std::string& what,
                    bool locks = false) const;
  Failure FailureOf(const Handle& handle, const std::string& what) const;
  // What the diagnostics of the last call on `handle` mean.
  Meaning MeaningOfLast(const Handle& handle) const;

  // 3043: the connection was closed (by Close, or lost under a call).
  Failure ClosedFailure() const;

  // Ends the open transaction (SQLEndTran), committing it or rolling it back.
  // Throws the commit's failure; a rollback that fails closes the connection.
  void Commit(const std::string& what);
  void Rollback();

  // `text` with the connection string's secrets replaced by "***".
  std::string Scrub(std::string text) const;

 private:
  void Watch();

  std::string shown_;
  Bounds bounds_;
  InterruptionWatch* interruptions_;
  Handle environment_;
  Handle dbc_;
  Dialect dialect_;
  std::string catalog_;
  // Whether the connection stands, for the statements made on it.
  std::shared_ptr<bool> open_ = std::make_shared<bool>(false);
  std::vector<std::string> secrets_;

  // The watcher: one thread for the connection, armed for one call at a time;
  // it looks at what is armed on a short period rather than being woken.
  std::mutex mutex_;
  std::condition_variable changed_;
  SQLHSTMT armed_ = SQL_NULL_HSTMT;
  InterruptibleWait::Clock::time_point deadline_;
  bool cancelled_ = false;
  bool cancelled_by_signal_ = false;
  bool stopping_ = false;
  std::thread watcher_;
};

}  // namespace banslip::odbc
