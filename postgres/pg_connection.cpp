#include "postgres/pg_connection.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace banslip::pg {
namespace {

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// libpq's messages end with a line break and may span lines.
std::string OneLine(const char* text) {
  std::string line = text != nullptr ? text : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  for (char& c : line) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return line;
}

bool Mentions(const std::string& text, std::initializer_list<const char*> words) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::any_of(words.begin(), words.end(),
                     [&](const char* word) { return lower.find(word) != std::string::npos; });
}

std::string Seconds(int ms) {
  const int tenths = (ms + 50) / 100;
  return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "," + std::to_string(tenths % 10) : "");
}

}  // namespace

Bounds BoundsForLockWait(int lock_wait_ms) {
  Bounds bounds;
  bounds.lock_wait_ms = lock_wait_ms;
  bounds.statement_limit_ms = lock_wait_ms + 5000;
  bounds.answer_wait_ms = lock_wait_ms + 15000;
  return bounds;
}

bool Result::Ok() const {
  const ExecStatusType status = PQresultStatus(result_.get());
  return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
}

std::string Result::SqlState() const {
  if (PQresultStatus(result_.get()) != PGRES_FATAL_ERROR) return "";
  const char* state = PQresultErrorField(result_.get(), PG_DIAG_SQLSTATE);
  return state != nullptr ? state : "";
}

std::string Result::TextAt(int row, int column) const {
  return std::string(PQgetvalue(result_.get(), row, column),
                     static_cast<size_t>(PQgetlength(result_.get(), row, column)));
}

long Result::Changed() const {
  const char* count = PQcmdTuples(result_.get());
  return count != nullptr && *count != '\0' ? std::strtol(count, nullptr, 10) : 0;
}

std::string Result::Message() const {
  const char* primary = PQresultErrorField(result_.get(), PG_DIAG_MESSAGE_PRIMARY);
  if (primary != nullptr) return OneLine(primary);
  return OneLine(PQresultErrorMessage(result_.get()));
}

Connection::Connection(std::string shown_name, const std::string& connection_string, Bounds bounds)
    : file_(std::move(shown_name)), bounds_(bounds) {
  // Every password libpq may use is known before anything it says is shown.
  char* parse_error = nullptr;
  PQconninfoOption* options = PQconninfoParse(connection_string.c_str(), &parse_error);
  if (options == nullptr) {
    // libpq's own complaint may quote a piece of the string: not shown.
    if (parse_error != nullptr) PQfreemem(parse_error);
    throw Failure{err::kNotADatabase,
                  "A cadeia de conexão do arquivo '" + file_ +
                      "' não pôde ser lida: confira a sintaxe (palavra=valor separados por "
                      "espaços, valores com espaços entre aspas simples, ou postgresql://...)."};
  }
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (std::strcmp(option->keyword, "password") == 0 && option->val != nullptr &&
        *option->val != '\0') {
      secrets_.push_back(option->val);
    }
  }
  PQconninfoFree(options);
  if (const char* password = std::getenv("PGPASSWORD"); password != nullptr && *password) {
    secrets_.push_back(password);
  }
  secrets_.push_back(connection_string);

  // Defaults first, so that the connection file may set them otherwise; the
  // string itself next; then what this program needs whatever the file says.
  const std::string connect_timeout = std::to_string(bounds_.connect_timeout_s);
  const std::string user_timeout = std::to_string(bounds_.answer_wait_ms);
  const char* keywords[] = {"connect_timeout",           "keepalives",
                            "keepalives_idle",           "keepalives_interval",
                            "keepalives_count",          "tcp_user_timeout",
                            "fallback_application_name", "dbname",
                            "client_encoding",           nullptr};
  const char* values[] = {
      connect_timeout.c_str(),   "1",    "10",   "5", "3", user_timeout.c_str(), "banslip",
      connection_string.c_str(), "UTF8", nullptr};
  conn_ = PQconnectdbParams(keywords, values, /*expand_dbname=*/1);
  if (conn_ == nullptr) throw Failure{err::kOutOfMemory, "Memória insuficiente."};
  if (const char* used = PQpass(conn_); used != nullptr && *used != '\0') secrets_.push_back(used);
  std::sort(secrets_.begin(), secrets_.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });

  if (PQstatus(conn_) != CONNECTION_OK) {
    const std::string why = Redact(OneLine(PQerrorMessage(conn_)));
    const bool needs_password = PQconnectionNeedsPassword(conn_) != 0;
    const bool used_password = PQconnectionUsedPassword(conn_) != 0;
    Close();
    if (needs_password) {
      throw Failure{err::kWrongPassword,
                    "Senha inválida para o banco de dados '" + file_ +
                        "': o servidor pede uma senha e nenhuma foi encontrada. Ponha-a no "
                        "arquivo de senhas do PostgreSQL (~/.pgpass ou PGPASSFILE)."};
    }
    if (Mentions(why, {"password authentication", "authentication failed", "autentica", "senha",
                       "no pg_hba.conf entry"}) ||
        (used_password && Mentions(why, {"password"}))) {
      throw Failure{err::kWrongPassword, "Senha inválida para o banco de dados '" + file_ +
                                             "': o servidor recusou o usuário ou a senha (" + why +
                                             ")."};
    }
    if (Mentions(why, {"database"}) && Mentions(why, {"does not exist", "não existe"})) {
      throw Failure{err::kFileNotFound, "Não foi possível encontrar o banco de dados de '" + file_ +
                                            "' no servidor (" + why + ")."};
    }
    throw Failure{err::kDiskError,
                  "Não foi possível conectar ao servidor do banco de dados '" + file_ + "' (" +
                      why + "). Confira se o servidor está no ar, a rede e o arquivo de conexão."};
  }

  const std::string lock = std::to_string(bounds_.lock_wait_ms);
  const std::string limit = std::to_string(bounds_.statement_limit_ms);
  std::vector<Step> setup = {
      Step::Run("SET DateStyle = ISO, YMD"),   Step::Run("SET IntervalStyle = iso_8601"),
      Step::Run("SET lock_timeout = " + lock), Step::Run("SET statement_timeout = " + limit),
      Step::Run("SET extra_float_digits = 1"),
  };
  for (const Result& result : Exchange(setup)) {
    if (result.Ok()) continue;
    const Failure failure = FailureOf(result, "preparar a conexão");
    Close();  // the destructor does not run for an object never made
    throw failure;
  }
}

Connection::~Connection() {
  Close();
}

void Connection::Close() {
  sent_.reset();
  if (conn_ == nullptr) return;
  PQfinish(conn_);
  conn_ = nullptr;
}

std::string Connection::NewStatementName() {
  return "banslip_" + std::to_string(++prepared_);
}

std::string Connection::Redact(std::string text) const {
  for (const std::string& secret : secrets_) {
    if (secret.empty()) continue;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
      text.replace(at, secret.size(), "***");
    }
  }
  return text;
}

Failure Connection::Lost(const std::string& what, const std::string& why) const {
  return Failure{err::kDiskError, "A conexão com o servidor do banco de dados '" + file_ +
                                      "' foi perdida ao " + what + " (" + why +
                                      "). Nada foi gravado pela metade; confira o servidor e a "
                                      "rede e repita a operação."};
}

void Connection::Break(const std::string& why) {
  broken_ = why;
  Close();
  throw Lost("falar com o servidor", broken_);
}

void Connection::WaitReadable(long long deadline_ms) {
  for (;;) {
    const long long left = deadline_ms - NowMs();
    if (left <= 0) {
      Break("o servidor não respondeu em " + Seconds(bounds_.answer_wait_ms) + " s");
    }
    pollfd wanted{PQsocket(conn_), POLLIN, 0};
    const int ready = ::poll(&wanted, 1, static_cast<int>(std::min<long long>(left, 1000000)));
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR) Break(std::strerror(errno));
  }
}

Result Connection::NextResult(long long deadline_ms) {
  while (PQisBusy(conn_) != 0) {
    WaitReadable(deadline_ms);
    if (PQconsumeInput(conn_) == 0) Break(Redact(OneLine(PQerrorMessage(conn_))));
  }
  PGresult* result = PQgetResult(conn_);
  if (PQstatus(conn_) == CONNECTION_BAD) {
    PQclear(result);
    Break(Redact(OneLine(PQerrorMessage(conn_))));
  }
  return Result(result);
}

std::vector<Result> Connection::Exchange(const std::vector<Step>& steps) {
  Send(steps);
  return Collect();
}

void Connection::Send(const std::vector<Step>& steps) {
  if (conn_ == nullptr) {
    throw Lost("falar com o servidor", broken_.empty() ? "a conexão já foi fechada" : broken_);
  }
  // An exchange still unanswered would take the answers of this one.
  if (sent_) Break("um envio ao servidor ficou sem resposta");
  const long long deadline = NowMs() + bounds_.answer_wait_ms;
  if (PQenterPipelineMode(conn_) == 0) Break(Redact(OneLine(PQerrorMessage(conn_))));
  for (const Step& step : steps) {
    std::vector<const char*> values;
    for (const auto& param : step.params) values.push_back(param ? param->c_str() : nullptr);
    const int count = static_cast<int>(values.size());
    int sent = 0;
    switch (step.kind) {
      case Step::kRun:
        sent = PQsendQueryParams(conn_, step.sql.c_str(), count, nullptr, values.data(), nullptr,
                                 nullptr, 0);
        break;
      case Step::kRunPrepared:
        sent = PQsendQueryPrepared(conn_, step.name.c_str(), count, values.data(), nullptr, nullptr,
                                   0);
        break;
      case Step::kPrepare:
        sent = PQsendPrepare(conn_, step.name.c_str(), step.sql.c_str(),
                             static_cast<int>(step.types.size()),
                             step.types.empty() ? nullptr : step.types.data());
        break;
      case Step::kSync:
        sent = PQpipelineSync(conn_);
        break;
    }
    if (sent == 0) Break(Redact(OneLine(PQerrorMessage(conn_))));
  }
  if (PQpipelineSync(conn_) == 0 || PQflush(conn_) != 0) {
    Break(Redact(OneLine(PQerrorMessage(conn_))));
  }
  sent_ = Sent{deadline, {}};
  for (const Step& step : steps) sent_->kinds.push_back(step.kind);
}

std::vector<Result> Connection::Collect() {
  if (!sent_) return {};
  const Sent sent = std::move(*sent_);
  sent_.reset();
  std::vector<Result> answers;
  answers.reserve(sent.kinds.size());
  for (const Step::Kind kind : sent.kinds) {
    Result answer = NextResult(sent.deadline_ms);
    // Each statement's answer is followed by an empty one that ends it; a
    // Sync's stands alone.
    const bool in_order = kind == Step::kSync
                              ? PQresultStatus(answer.get()) == PGRES_PIPELINE_SYNC
                              : !answer.Empty() && NextResult(sent.deadline_ms).Empty();
    if (!in_order) Break("o servidor respondeu fora da ordem dos comandos");
    answers.push_back(std::move(answer));
  }
  if (PQresultStatus(NextResult(sent.deadline_ms).get()) != PGRES_PIPELINE_SYNC ||
      PQexitPipelineMode(conn_) == 0) {
    Break("o servidor respondeu fora da ordem dos comandos");
  }
  return answers;
}

Failure Connection::FailureOf(const Result& result, const std::string& what) const {
  const std::string state = result.SqlState();
  const std::string message = Redact(result.Message());
  if (state == "55P03" || state == "40P01" || state == "40001") {
    return Failure{err::kRecordLocked, "Não foi possível " + what +
                                           "; o registro está bloqueado no momento por " +
                                           "outro usuário do banco de dados '" + file_ +
                                           "' (esperou " + Seconds(bounds_.lock_wait_ms) + " s)."};
  }
  if (state == "42501" || state == "25006") {
    return Failure{err::kReadOnly, "Não é possível atualizar. O banco de dados '" + file_ +
                                       "' não deixa " + what + " (" + message + ")."};
  }
  if (state == "57014") {
    return Failure{err::kDatabaseError, "O servidor do banco de dados '" + file_ +
                                            "' não terminou de " + what + " no limite de " +
                                            Seconds(bounds_.statement_limit_ms) + " s."};
  }
  if (state.rfind("08", 0) == 0 || state.rfind("57P", 0) == 0) {
    return Lost(what, message);
  }
  return Failure{err::kDatabaseError, "Erro no banco de dados '" + file_ + "' ao " + what + ": " +
                                          message + (state.empty() ? "" : " [" + state + "]") +
                                          "."};
}

}  // namespace banslip::pg
