// One connection to the PostgreSQL server that holds the host's tables, as the
// backend uses it: every exchange with the server is one round trip (its
// statements sent together in a pipeline, then their answers read), and no
// exchange waits longer than a bound, so that a server that stops answering
// fails the job instead of hanging it.
//
// Whatever the server or libpq says reaches a description only through
// Redact: the password (from the connection string, PGPASSWORD or the
// password file) never appears in one, nor does the connection string. What
// the server says beside an answer (a notice, a trigger's warning) is kept
// for the failure it may explain and never printed.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/interruption_watch.h"
#include "platform/password_file.h"
#include "values/failure.h"

namespace banslip::pg {

// The time limits of a connection.
struct Bounds {
  int lock_wait_ms = 30000;        // a row or table lock held by another session
  int statement_limit_ms = 35000;  // the server cancels a statement running longer
  int answer_wait_ms = 45000;      // any one exchange, from sending to the last answer
  int connect_timeout_s = 10;      // reaching the server (libpq's connect_timeout)
};

// The bounds a run uses for a lock wait of `lock_wait_ms`: the server gives
// up on a statement a little after the lock wait, and the program on the
// server a little after that (a server that stopped answering at all).
Bounds BoundsForLockWait(int lock_wait_ms);

// The answer to one statement.
class Result {
 public:
  // `code_page`: the connection's client encoding is a one-byte code page
  // (LATIN1, WIN1252) rather than UTF-8, and texts are read through it.
  explicit Result(PGresult* result, bool code_page = false)
      : result_(result, &PQclear), code_page_(code_page) {}

  bool Empty() const { return result_ == nullptr; }
  PGresult* get() const { return result_.get(); }
  bool Ok() const;  // rows or a command's completion
  // The five-character SQLSTATE of a failed statement; empty when it did not
  // fail ("" also for a statement skipped after an earlier one failed).
  std::string SqlState() const;
  bool Skipped() const { return PQresultStatus(result_.get()) == PGRES_PIPELINE_ABORTED; }
  int Rows() const { return PQntuples(result_.get()); }
  int Columns() const { return PQnfields(result_.get()); }
  bool IsNullAt(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
  std::string TextAt(int row, int column) const;
  // Rows a command changed (UPDATE's count).
  long Changed() const;
  // The server's message of a failed statement, one line, not yet redacted.
  std::string Message() const;

 private:
  std::shared_ptr<PGresult> result_;
  bool code_page_;
};

// One statement of an exchange. Parameters travel as text; nullopt is NULL.
struct Step {
  enum Kind {
    kRun,          // `sql` with `params`
    kRunPrepared,  // the statement prepared as `name`, with `params`
    kPrepare,      // prepares `sql` as `name`, its parameters of `types`
    kSync,         // ends a transaction: what comes after runs in one of its own
  } kind = kRun;
  std::string name;
  std::string sql;
  std::vector<std::optional<std::string>> params;
  std::vector<Oid> types;  // 0: the server infers the type

  static Step Run(std::string sql, std::vector<std::optional<std::string>> params = {}) {
    return Step{kRun, "", std::move(sql), std::move(params), {}};
  }
  static Step RunPrepared(std::string name, std::vector<std::optional<std::string>> params) {
    return Step{kRunPrepared, std::move(name), "", std::move(params), {}};
  }
  static Step Prepare(std::string name, std::string sql) {
    return Step{kPrepare, std::move(name), std::move(sql), {}, {}};
  }
  static Step Sync() { return Step{kSync, "", "", {}, {}}; }
};

class Connection {
 public:
  // Connects as `connection_string` says, within bounds.connect_timeout_s
  // (or the string's connect_timeout), and sets the session up (ISO dates,
  // UTF-8, the lock wait, a statement limit). `shown_name` is the connection
  // file as the command line named it, for descriptions. Throws 3343 (a string
  // libpq cannot read as it is written), 3031 (password refused or missing,
  // saying when the password file was ignored because others may read it),
  // 3024 (no such database on the server), 3043 (server unreachable). Once
  // `interruptions` (may be null; it must outlive the connection) sees a stop
  // signal, a wait on the server (connecting, an answer) lasts at most the
  // grace after it, and then fails with 18.
  //
  // The session speaks UTF-8 unless the connection file sets client_encoding
  // to a one-byte code page (LATIN1 or WIN1252), as a site whose SQL_ASCII
  // database holds Latin-1 text must: the server converts nothing there, and
  // the texts are then converted here, both ways.
  Connection(std::string shown_name, const std::string& connection_string, Bounds bounds,
             InterruptionWatch* interruptions = nullptr);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const std::string& file() const { return file_; }
  const Bounds& bounds() const { return bounds_; }
  bool IsOpen() const { return conn_ != nullptr; }
  void Close();

  // The database's encoding, as the server reported it on connecting
  // ("UTF8", "LATIN1", "SQL_ASCII").
  std::string ServerEncoding() const;
  // The client encoding is a one-byte code page (LATIN1, WIN1252) that the
  // connection file set, and texts are converted here.
  bool ReadsCodePage() const { return code_page_; }

  // A name no statement of this connection was prepared under yet.
  std::string NewStatementName();

  // Sends `steps` in one pipeline and reads every answer, in order (a Sync's
  // answer is the end of its transaction). Steps up to a Sync, and those after
  // the last, run in one transaction, committed at its end: a failed statement
  // is an answer (see Result), and the statements after it in its transaction
  // are skipped and it is rolled back. Throws 3043 when the connection is lost and
  // when the server does not answer within the bound, 18 when a stop signal
  // ended the wait for its answer; the connection is closed then (the server
  // drops a statement still waiting once it finds its client gone), and every
  // later call fails alike.
  std::vector<Result> Exchange(const std::vector<Step>& steps);

  // Exchange in two halves, so that the program can go on while the server
  // works: Send sends `steps` and returns without waiting; Collect waits for
  // their answers (within the bound, counted from Send) and returns them as
  // Exchange would, or nothing when nothing was sent. Sending again before
  // collecting fails the connection as a lost one.
  void Send(const std::vector<Step>& steps);
  std::vector<Result> Collect();

  // `text` with every password this connection knows of replaced by "***".
  std::string Redact(std::string text) const;

  // The failure for statement `result` that failed, with `what` as the
  // operation ("ler a tabela 'X'"): 3260 lock not available (or deadlock),
  // 3027 no permission to write or a read-only server, 3043 the server going
  // away, 3146 anything else (a statement limit reached included). What the
  // server said beside the answers of that exchange is added.
  Failure FailureOf(const Result& result, const std::string& what) const;

  // The failure of a lost connection; the description says what was being done.
  Failure Lost(const std::string& what, const std::string& why) const;

 private:
  using Options = std::vector<std::pair<std::string, std::string>>;
  void SortSecrets();
  // Starts the connection with `options` and carries it through, within
  // `timeout_s`; throws as the constructor says.
  void Connect(const Options& options, int timeout_s);
  static void OnNotice(void* self, const PGresult* notice);
  // What the server said during the last exchange, as a sentence to add to
  // a description ("" when nothing).
  std::string Said() const;
  // Waits until the socket is ready for writing (else reading); false when the deadline
  // passed first. A stop signal ends the wait the grace after it: the
  // connection is closed and 18 thrown (Interrupted).
  bool WaitFor(bool for_writing, long long deadline_ms);
  void WaitReadable(long long deadline_ms);
  Result NextResult(long long deadline_ms);
  [[noreturn]] void Break(const std::string& why);
  // Closes the connection a stop signal stopped the wait on, and throws 18.
  [[noreturn]] void Interrupted();

  // `text` as the server takes it in the session's encoding.
  std::string ToServer(const std::string& text) const;

  std::string file_;
  Bounds bounds_;
  bool code_page_ = false;  // the client encoding is LATIN1 or WIN1252
  InterruptionWatch* interruptions_;
  PGconn* conn_ = nullptr;
  std::vector<std::string> secrets_;
  std::optional<IgnoredPasswordFile> exposed_password_file_;
  std::vector<std::string> notices_;
  int prepared_ = 0;
  std::string broken_;  // why the connection was closed under the caller
  // What Send sent and Collect has not yet read.
  struct Sent {
    long long deadline_ms;
    std::vector<Step::Kind> kinds;
  };
  std::optional<Sent> sent_;
};

}  // namespace banslip::pg
