#include "postgres/pg_connection.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

#include "platform/network.h"
#include "platform/password_file.h"
#include "postgres/connection_string.h"
#include "postgres/host_lookup.h"
#include "values/text.h"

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

// A password file path no file can have (below a device): libpq, given it,
// finds no password file and says nothing.
constexpr const char* kNoFile = "/dev/null/.pgpass";

std::optional<std::string> Given(const std::vector<std::pair<std::string, std::string>>& options,
                                 const char* keyword) {
  std::optional<std::string> found;
  for (const auto& [name, value] : options) {
    if (name == keyword) found = value;
  }
  return found;
}

// libpq's own bound on reaching the server, when the string sets one (two
// seconds at least, as libpq takes it), else `fallback`.
int ConnectTimeoutSeconds(const std::vector<std::pair<std::string, std::string>>& given,
                          int fallback) {
  const std::optional<std::string> text = Given(given, "connect_timeout");
  if (!text) return fallback;
  char* end = nullptr;
  const long seconds = std::strtol(text->c_str(), &end, 10);
  if (end == text->c_str() || seconds <= 0) return fallback;
  return static_cast<int>(std::clamp(seconds, 2L, 3600L));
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
  std::string text(PQgetvalue(result_.get(), row, column),
                   static_cast<size_t>(PQgetlength(result_.get(), row, column)));
  return code_page_ ? Cp1252ToUtf8(text) : text;
}

long Result::Changed() const {
  const char* count = PQcmdTuples(result_.get());
  return count != nullptr && *count != '\0' ? std::strtol(count, nullptr, 10) : 0;
}

std::string Result::Message() const {
  const char* primary = PQresultErrorField(result_.get(), PG_DIAG_MESSAGE_PRIMARY);
  const std::string message =
      OneLine(primary != nullptr ? primary : PQresultErrorMessage(result_.get()));
  return code_page_ ? Cp1252ToUtf8(message) : message;
}

Connection::Connection(std::string shown_name, const std::string& connection_string, Bounds bounds,
                       InterruptionWatch* interruptions)
    : file_(std::move(shown_name)), bounds_(bounds), interruptions_(interruptions) {
  // Every password libpq may use is known before anything it says is shown,
  // and a string libpq would read otherwise than it is written (a piece of a
  // password taken for a host or a port) never reaches it.
  const ConnectionStringReading reading = ReadConnectionString(connection_string);
  if (reading.problem) throw ConnectionStringRefused(file_, *reading.problem);
  char* parse_error = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(connection_string.c_str(), &parse_error);
  if (parsed == nullptr) {
    // libpq's own complaint may quote a piece of the string: not shown.
    if (parse_error != nullptr) PQfreemem(parse_error);
    throw ConnectionStringRefused(file_, "o libpq não reconhece a sintaxe ou uma das palavras");
  }
  Options given;
  for (const PQconninfoOption* option = parsed; option->keyword != nullptr; ++option) {
    if (option->val != nullptr) given.emplace_back(option->keyword, option->val);
  }
  PQconninfoFree(parsed);
  secrets_ = reading.secrets;
  bool password_given = false;
  for (const auto& [keyword, value] : given) {
    if ((keyword == "password" || keyword == "sslpassword") && !value.empty()) {
      secrets_.push_back(value);
      password_given = password_given || keyword == "password";
    }
  }
  if (const char* password = std::getenv("PGPASSWORD"); password != nullptr && *password) {
    secrets_.push_back(password);
    password_given = true;
  }
  secrets_.push_back(connection_string);
  SortSecrets();
  // The server's configured zone (its own, or the database's or role's
  // setting) reads and writes every date with a time zone, so that every
  // workstation prints the same date for one bill and writes the same mark:
  // libpq would ask for the workstation's PGTZ instead. Before any thread of
  // the program's (the name look-ups) reads the environment.
  ForgetEnvironmentVariable("PGTZ");

  // Defaults first, so that the connection file may set them otherwise; the
  // file's next; then what this program needs whatever the file says.
  Options options = {{"keepalives", "1"},
                     {"keepalives_idle", "10"},
                     {"keepalives_interval", "5"},
                     {"keepalives_count", "3"},
                     {"tcp_user_timeout", std::to_string(bounds_.answer_wait_ms)},
                     {"fallback_application_name", "banslip"}};
  options.insert(options.end(), given.begin(), given.end());
  // UTF-8 unless the file sets a code page the program reads (a SQL_ASCII
  // database holding Latin-1 text: the server converts nothing there).
  const std::string asked = Given(given, "client_encoding").value_or("");
  std::string plain;
  for (const char c : asked) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      plain.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
  }
  code_page_ = plain == "latin1" || plain == "iso88591" || plain == "win1252" ||
               plain == "windows1252";
  if (!code_page_) options.emplace_back("client_encoding", "UTF8");
  // libpq warns on standard error about a password file others may read, and
  // ignores it: the program ignores it itself and says so where it matters.
  if (!password_given) {
    if (const std::optional<IgnoredPasswordFile> exposed =
            PasswordFileIgnored(Given(given, "passfile").value_or(""))) {
      exposed_password_file_ = *exposed;
      options.emplace_back("passfile", kNoFile);
    }
  }
  Connect(options, ConnectTimeoutSeconds(given, bounds_.connect_timeout_s));

  const std::string lock = std::to_string(bounds_.lock_wait_ms);
  const std::string limit = std::to_string(bounds_.statement_limit_ms);
  std::vector<Step> setup = {
      Step::Run("SET DateStyle = ISO, YMD"),
      Step::Run("SET IntervalStyle = iso_8601"),
      Step::Run("SET lock_timeout = " + lock),
      Step::Run("SET statement_timeout = " + limit),
      Step::Run("SET extra_float_digits = 1"),
      // Every statement reads a few rows through an index; compiling one
      // (JIT, which a walk's inflated estimates would set off) costs far more.
      Step::Run("SET jit = off"),
      // A statement the program stopped waiting for (a stop signal) is
      // dropped by the server once it finds the connection closed, rather
      // than waiting on for a lock and marking a bill afterwards. The setting
      // came with PostgreSQL 14; older servers go without.
      Step::Run("SELECT set_config('client_connection_check_interval', '500', false) "
                "WHERE current_setting('server_version_num')::int >= 140000"),
  };
  for (const Result& result : Exchange(setup)) {
    if (result.Ok()) continue;
    const Failure failure = FailureOf(result, "preparar a conexão");
    Close();  // the destructor does not run for an object never made
    throw failure;
  }
}

void Connection::SortSecrets() {
  // The longest first, so that a secret holding another is hidden whole.
  std::sort(secrets_.begin(), secrets_.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

void Connection::Connect(const Options& options, int timeout_s) {
  std::vector<const char*> keywords, values;
  for (const auto& [keyword, value] : options) {
    keywords.push_back(keyword.c_str());
    values.push_back(value.c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  const long long deadline = NowMs() + 1000LL * timeout_s;
  // The names of the server are looked up within the same bound: libpq's own
  // look-up would wait for silent name servers as long as they take.
  const auto setting = [&](const char* keyword, const char* variable) {
    const char* from_environment = std::getenv(variable);
    return Given(options, keyword).value_or(from_environment != nullptr ? from_environment : "");
  };
  const HostLookup lookup =
      LookUpHosts(setting("host", "PGHOST"), setting("port", "PGPORT"),
                  setting("hostaddr", "PGHOSTADDR"),
                  InterruptibleWait::Clock::time_point(std::chrono::milliseconds(deadline)),
                  interruptions_);
  if (!lookup.failure.empty()) {
    throw Failure{err::kDiskError,
                  "Não foi possível conectar ao servidor do banco de dados '" + file_ + "' (" +
                      Redact(lookup.failure) +
                      (lookup.timed_out ? " em " + std::to_string(timeout_s) + " s" : "") +
                      "). Confira o nome do servidor no arquivo de conexão, o DNS e a rede."};
  }
  for (const auto& [keyword, value] : lookup.options) {
    keywords.insert(keywords.end() - 1, keyword.c_str());
    values.insert(values.end() - 1, value.c_str());
  }
  notices_.clear();
  conn_ = PQconnectStartParams(keywords.data(), values.data(), /*expand_dbname=*/0);
  if (conn_ == nullptr) throw Failure{err::kOutOfMemory, "Memória insuficiente."};
  // What the server says while the session starts, and later, is kept for
  // the failure it may explain, never printed.
  PQsetNoticeReceiver(conn_, &Connection::OnNotice, this);
  PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
  std::string timed_out;
  while (PQstatus(conn_) != CONNECTION_BAD && polling != PGRES_POLLING_FAILED &&
         polling != PGRES_POLLING_OK) {
    if (!WaitFor(/*for_writing=*/polling != PGRES_POLLING_READING, deadline)) {
      timed_out = "o servidor não respondeu em " + std::to_string(timeout_s) + " s";
      break;
    }
    polling = PQconnectPoll(conn_);
  }
  if (const char* used = PQpass(conn_); used != nullptr && *used != '\0') {
    secrets_.push_back(used);
    SortSecrets();
  }
  if (timed_out.empty() && PQstatus(conn_) == CONNECTION_OK) return;
  const std::string why = timed_out.empty() ? Redact(OneLine(PQerrorMessage(conn_))) : timed_out;
  const bool needs_password = timed_out.empty() && PQconnectionNeedsPassword(conn_) != 0;
  const bool used_password = PQconnectionUsedPassword(conn_) != 0;
  const std::string said = Said();
  Close();
  if (needs_password) {
    std::string where =
        std::string(". Ponha-a no arquivo de senhas do PostgreSQL (") + PasswordFilePlace() + ")";
    if (exposed_password_file_) {
      where = exposed_password_file_->plain
                  ? ": o arquivo de senhas '" + exposed_password_file_->path +
                        "' foi ignorado porque outros usuários podem lê-lo ou alterá-lo. Deixe-o "
                        "só para o seu dono (chmod 600 '" +
                        exposed_password_file_->path + "')"
                  : ": '" + exposed_password_file_->path +
                        "', onde o arquivo de senhas deveria estar, não é um arquivo comum";
    }
    throw Failure{err::kWrongPassword, "Senha inválida para o banco de dados '" + file_ +
                                           "': o servidor pede uma senha e nenhuma foi encontrada" +
                                           where + "." + said};
  }
  if (Mentions(why, {"password authentication", "authentication failed", "autentica", "senha",
                     "no pg_hba.conf entry"}) ||
      (used_password && Mentions(why, {"password"}))) {
    throw Failure{err::kWrongPassword, "Senha inválida para o banco de dados '" + file_ +
                                           "': o servidor recusou o usuário ou a senha (" + why +
                                           ")." + said};
  }
  if (Mentions(why, {"database"}) && Mentions(why, {"does not exist", "não existe"})) {
    throw Failure{err::kFileNotFound, "Não foi possível encontrar o banco de dados de '" + file_ +
                                          "' no servidor (" + why + ")." + said};
  }
  throw Failure{err::kDiskError,
                "Não foi possível conectar ao servidor do banco de dados '" + file_ + "' (" + why +
                    "). Confira se o servidor está no ar, a rede e o arquivo de conexão." + said};
}

void Connection::OnNotice(void* self, const PGresult* notice) {
  auto& connection = *static_cast<Connection*>(self);
  // A few are enough to explain a failure; a trigger that warns on every
  // row must not grow a description without end.
  constexpr size_t kMostKept = 5;
  if (connection.notices_.size() >= kMostKept) return;
  const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY);
  const char* message = PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY);
  std::string line = OneLine(severity) + (severity != nullptr ? ": " : "") + OneLine(message);
  if (message == nullptr) line = OneLine(PQresultErrorMessage(notice));
  if (connection.code_page_) line = Cp1252ToUtf8(line);
  connection.notices_.push_back(FirstCharacters(connection.Redact(line), 200));
}

std::string Connection::Said() const {
  if (notices_.empty()) return "";
  std::string said = " O servidor avisou antes:";
  for (const std::string& notice : notices_)
    said += " " + notice + (notice.ends_with(".") ? "" : ".");
  return said;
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

std::string Connection::ToServer(const std::string& text) const {
  return code_page_ ? Utf8ToCp1252(text) : text;
}

std::string Connection::ServerEncoding() const {
  const char* encoding = conn_ != nullptr ? PQparameterStatus(conn_, "server_encoding") : nullptr;
  return encoding != nullptr ? encoding : "";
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
                                      "rede e repita a operação." +
                                      Said()};
}

void Connection::Break(const std::string& why) {
  broken_ = why;
  Close();
  throw Lost("falar com o servidor", broken_);
}

void Connection::Interrupted() {
  broken_ = "a espera pelo servidor foi interrompida por um sinal de parada";
  Close();
  throw InterruptedWait("pelo servidor do banco de dados '" + file_ + "'");
}

bool Connection::WaitFor(bool for_writing, long long deadline_ms) {
  InterruptibleWait wait(
      interruptions_, InterruptibleWait::Clock::time_point(std::chrono::milliseconds(deadline_ms)));
  std::string error;
  switch (AwaitSocket(PQsocket(conn_), for_writing, wait, error)) {
    case SocketState::kReady:
      return true;
    case SocketState::kFailed:
      Break(error);
    case SocketState::kWaitEnded:
      break;
  }
  if (wait.Interrupted()) Interrupted();
  return false;
}

void Connection::WaitReadable(long long deadline_ms) {
  if (!WaitFor(/*for_writing=*/false, deadline_ms)) {
    Break("o servidor não respondeu em " + Seconds(bounds_.answer_wait_ms) + " s");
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
  return Result(result, code_page_);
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
  notices_.clear();
  const long long deadline = NowMs() + bounds_.answer_wait_ms;
  if (PQenterPipelineMode(conn_) == 0) Break(Redact(OneLine(PQerrorMessage(conn_))));
  for (const Step& step : steps) {
    // In the session's encoding: the statement (names read from the catalog
    // are in it) and the parameters.
    std::vector<std::optional<std::string>> texts;
    for (const auto& param : step.params) {
      texts.push_back(param ? std::optional(ToServer(*param)) : std::nullopt);
    }
    const std::string sql = ToServer(step.sql);
    std::vector<const char*> values;
    for (const auto& text : texts) values.push_back(text ? text->c_str() : nullptr);
    const int count = static_cast<int>(values.size());
    int sent = 0;
    switch (step.kind) {
      case Step::kRun:
        sent = PQsendQueryParams(conn_, sql.c_str(), count, nullptr, values.data(), nullptr,
                                 nullptr, 0);
        break;
      case Step::kRunPrepared:
        sent = PQsendQueryPrepared(conn_, step.name.c_str(), count, values.data(), nullptr, nullptr,
                                   0);
        break;
      case Step::kPrepare:
        sent = PQsendPrepare(conn_, step.name.c_str(), sql.c_str(),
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
    return Failure{err::kRecordLocked,
                   "Não foi possível " + what + "; o registro está bloqueado no momento por " +
                       "outro usuário do banco de dados '" + file_ + "' (esperou " +
                       Seconds(bounds_.lock_wait_ms) + " s)." + Said()};
  }
  if (state == "42501" || state == "25006") {
    return Failure{err::kReadOnly, "Não é possível atualizar. O banco de dados '" + file_ +
                                       "' não deixa " + what + " (" + message + ")." + Said()};
  }
  if (state == "57014") {
    return Failure{err::kDatabaseError, "O servidor do banco de dados '" + file_ +
                                            "' não terminou de " + what + " no limite de " +
                                            Seconds(bounds_.statement_limit_ms) + " s." + Said()};
  }
  if (state.rfind("08", 0) == 0 || state.rfind("57P", 0) == 0) {
    return Lost(what, message);
  }
  return Failure{err::kDatabaseError, "Erro no banco de dados '" + file_ + "' ao " + what + ": " +
                                          message + (state.empty() ? "" : " [" + state + "]") +
                                          "." + Said()};
}

}  // namespace banslip::pg
