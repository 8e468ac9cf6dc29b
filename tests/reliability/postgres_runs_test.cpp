// The built programs on a host database on a PostgreSQL server, named by a
// connection file, as several workstations of one office run them: whole
// jobs, passwords, eight workstations at once beside a writer holding row
// locks, a kill in the middle of a job, and the server stopped under a job.
// After each, the marks must tell the truth: both marks or neither, and every
// marked bill's whole slip handed to the spooler before it was marked.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "tests/reliability/reliability.h"
#include "tests/support/pg_office.h"

namespace banslip::reliability {
namespace {

class PostgresRunsTest : public ::testing::Test {
 protected:
  void SetUp() override { BANSLIP_NEED_TEST_SERVER(); }
};

// Whole runs from a connection file, its password from each of libpq's
// sources, and the ways such a run is refused; no password, nor any piece of
// one, ever reaches the screen or the log, nor libpq's own warnings.
TEST_F(PostgresRunsTest, JobsFromAConnectionFile) {
  PgOffice office(12);
  const std::string password = "Sen#a-do-escritório";
  const std::string role = office.host.server().MakeRole(password);
  const std::string pgpass = office.folder.File("pgpass");
  WriteFile(pgpass, office.host.server().host() + ":" + office.host.server().port() + ":*:" + role +
                        ":" + password + "\n");
  ::chmod(pgpass.c_str(), 0600);
  const std::string as_role = office.folder.File("Cobranca.pgconn");
  WriteFile(as_role, "# estação do caixa\n" + office.host.server().ConnectionString(role) + "\n");
  const std::string wrong = office.folder.File("Errada.pgconn");
  WriteFile(wrong, office.host.server().ConnectionString(role) + " password=errad@-123\n");
  ::chmod(wrong.c_str(), 0600);
  // A password holding a bare "/", which libpq would read as a port and a
  // database name; the same file as everyone's to read; a password file
  // others may read, which libpq ignores with a warning of its own.
  const std::string bare_slash = office.folder.File("Barra.pgconn");
  WriteFile(bare_slash, "postgresql://" + role + ":Kx9q/Rt7Lm2@" + office.host.server().host() +
                            ":" + office.host.server().port() + "/" + office.host.server().name() +
                            "\n");
  ::chmod(bare_slash.c_str(), 0600);
  const std::string everyones = office.folder.File("Todos.pgconn");
  WriteFile(everyones,
            office.host.server().ConnectionString(role) + " password='" + password + "'\n");
  ::chmod(everyones.c_str(), 0644);
  const std::string open_pgpass = office.folder.File("pgpass-aberto");
  WriteFile(open_pgpass, ReadFile(pgpass));
  ::chmod(open_pgpass.c_str(), 0644);
  std::string upper = office.host.path();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  const struct {
    const char* name;
    std::string database;
    std::map<std::string, std::string> environment;
    bool without_module;
    int status;
    std::string shown;  // in the output, when the run is refused
  } cases[] = {
      {"superuser, path upper-cased", upper, {}, false, 0, ""},
      {"password from the password file", as_role, {{"PGPASSFILE", pgpass}}, false, 0, ""},
      {"password from PGPASSWORD", as_role, {{"PGPASSWORD", password}}, false, 0, ""},
      {"wrong password", wrong, {}, false, 1, "Ocorreu o erro 3031"},
      {"a bare slash in the URI's password", bare_slash, {}, false, 1, "Ocorreu o erro 3343"},
      {"a password in a file everyone may read", everyones, {}, false, 1, "chmod o-r"},
      {"a password file others may read",
       as_role,
       {{"PGPASSFILE", open_pgpass}},
       false,
       1,
       "chmod 600 '" + open_pgpass + "'"},
      {"module missing", office.host.path(), {}, true, 1, "banslip-postgres.so"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    office.host.Execute("UPDATE tabela_caderno SET banco = NULL, data_atualizado = NULL");
    const Workstation station(office.folder, std::string("ws-") + std::to_string(&c - cases));
    if (c.without_module) std::filesystem::remove(station.app + "/" + kPostgresModule);
    Launch launch = office.Job(station, office.ids, c.database);
    for (const auto& [name, value] : c.environment) launch.environment[name] = value;
    const Ended ended = RunToEnd(launch, 60s);
    EXPECT_EQ(ended.status, c.status) << ended.output;
    const std::string log = ReadFile(station.log());
    for (const std::string& secret :
         {password, std::string("errad@-123"), std::string("Kx9q"), std::string("Rt7Lm2")}) {
      EXPECT_EQ(ended.output.find(secret), std::string::npos) << ended.output;
      EXPECT_EQ(log.find(secret), std::string::npos) << log;
    }
    EXPECT_EQ(ended.output.find("WARNING"), std::string::npos) << "libpq's own warning";
    if (c.status == 0) {
      EXPECT_EQ(office.MarkedCount(), office.ids.size());
      EXPECT_EQ(office.MarksBroken(SpooledJobs(station.printer())), "");
      EXPECT_EQ(log, "");
    } else {
      EXPECT_NE(ended.output.find(c.shown), std::string::npos) << ended.output;
      EXPECT_NE(log.find(c.shown), std::string::npos) << "one log line says it: " << log;
      EXPECT_EQ(office.MarkedCount(), 0u);
    }
  }
}

// Workstations in other time zones (PGTZ, TZ) print the due date the
// server's zone gives a timestamptz: one bill, one date, on every one.
TEST_F(PostgresRunsTest, WorkstationsInOtherZonesPrintTheServersDate) {
  PgOffice office(1);
  office.host.Execute("ALTER DATABASE " + office.host.server().name() +
                      " SET timezone = 'America/Sao_Paulo'");
  office.host.Execute(
      "ALTER TABLE tabela_caderno ALTER vencimento TYPE timestamptz; "
      "UPDATE tabela_caderno SET vencimento = '2024-05-10 00:00-03'");
  for (const char* zone : {"America/Manaus", "Asia/Tokyo", "UTC"}) {
    SCOPED_TRACE(zone);
    const Workstation station(office.folder, std::string("ws-") + zone[0] + zone[1]);
    Launch launch = office.Job(station, office.ids);
    launch.environment["PGTZ"] = zone;
    launch.environment["TZ"] = zone;
    const Ended ended = RunToEnd(launch, 60s);
    EXPECT_EQ(ended.status, 0) << ended.output;
    const std::vector<std::string> jobs = SpooledJobs(station.printer());
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_NE(jobs[0].find("10/05/2024"), std::string::npos) << "the due date as the server has it";
    EXPECT_EQ(jobs[0].find("09/05/2024"), std::string::npos);
  }
}

// A role that may read the bills but not write their marks, or a session the
// server keeps read-only, stops the list before its first slip, saying what
// to ask of the database's administrator.
TEST_F(PostgresRunsTest, MarksTheRoleCannotWriteStopTheListBeforeItsFirstSlip) {
  PgOffice office(3);
  const struct {
    const char* name;
    std::string refuse;  // run as the superuser, {r} standing for the job's role
    const char* says;
  } cases[] = {
      {"no UPDATE on the table", "REVOKE UPDATE ON tabela_caderno FROM {r}", "GRANT UPDATE"},
      {"no UPDATE on one mark column",
       "REVOKE UPDATE ON tabela_caderno FROM {r}; "
       "GRANT UPDATE (codigo_duplicata, banco) ON tabela_caderno TO {r}",
       "'data_atualizado'"},
      {"read-only session", "ALTER ROLE {r} SET default_transaction_read_only = on",
       "somente leitura"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string role = office.host.server().MakeRole("uma-senha");
    std::string refuse = c.refuse;
    for (size_t at; (at = refuse.find("{r}")) != std::string::npos;) refuse.replace(at, 3, role);
    office.host.Execute(refuse);
    const std::string file = office.folder.File(role + ".pgconn");
    WriteFile(file, office.host.server().ConnectionString(role) + " password=uma-senha\n");
    ::chmod(file.c_str(), 0600);
    const Workstation station(office.folder, role);
    const Ended ended = RunToEnd(office.Job(station, office.ids, file), 60s);

    EXPECT_EQ(ended.status, 1) << ended.output;
    EXPECT_NE(ended.output.find("Ocorreu o erro 3027"), std::string::npos) << ended.output;
    EXPECT_NE(ended.output.find(c.says), std::string::npos) << ended.output;
    EXPECT_NE(ended.output.find("Nenhum bloqueto foi impresso nem marcado"), std::string::npos);
    EXPECT_TRUE(Entries(station.printer()).empty()) << "nothing may be printed";
    EXPECT_EQ(office.MarkedCount(), 0u);
  }
}

// Eight workstations print at once from one server while another user keeps
// taking row locks on bills for a while each: every job ends, every bill is
// marked once its slip is spooled, none half.
TEST_F(PostgresRunsTest, EightWorkstationsAndAWriterHoldingRows) {
  const int per_station = Scaled(25, 5);
  PgOffice office(8 * per_station);
  std::vector<std::unique_ptr<Workstation>> stations;
  std::vector<std::unique_ptr<Child>> children;
  std::atomic<bool> done{false};
  const uint32_t seed = Seed();
  std::cout << "seed " << seed << "\n";
  std::thread writer([&] {
    std::mt19937 random(seed);
    PgSql other(office.host.server().ConnectionString());
    while (!done) {
      other.Execute("BEGIN");
      other.Execute("SELECT 1 FROM tabela_caderno WHERE codigo_duplicata = $1 FOR UPDATE",
                    {office.ids[random() % office.ids.size()]});
      std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 250));
      other.Execute("COMMIT");
    }
  });
  for (int s = 0; s < 8; ++s) {
    stations.push_back(std::make_unique<Workstation>(office.folder, "ws" + std::to_string(s)));
    const std::vector<std::string> list(office.ids.begin() + s * per_station,
                                        office.ids.begin() + (s + 1) * per_station);
    children.push_back(std::make_unique<Child>(office.Job(*stations.back(), list)));
  }
  std::vector<std::string> jobs;
  for (size_t s = 0; s < children.size(); ++s) {
    EXPECT_EQ(children[s]->WaitAtMost(120s), 0) << children[s]->Output();
    for (std::string& job : SpooledJobs(stations[s]->printer())) jobs.push_back(std::move(job));
  }
  done = true;
  writer.join();
  EXPECT_EQ(office.MarkedCount(), office.ids.size());
  EXPECT_EQ(office.MarksBroken(jobs), "");
}

// While a workstation prints a bill, another user of the office writes a note
// in a column the programs never read, holding the row until the program
// waits for it. On a table with a primary key the row is still the bill
// printed, and it is marked; on one without, the row is known only by its
// row version, which the note changed: the job stops there, the bill printed
// and unmarked, reported as a record changed by another user.
TEST_F(PostgresRunsTest, ANoteWrittenMeanwhileKeepsNoBillFromItsMark) {
  const struct {
    const char* name;
    bool primary_key;
    int status;
  } cases[] = {
      {"with a primary key", true, 0},
      {"without a primary key", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PgOffice office(1);
    office.host.Execute("ALTER TABLE tabela_caderno ADD COLUMN nota text");
    if (c.primary_key) {
      office.host.Execute(
          "ALTER TABLE tabela_caderno ADD COLUMN numero bigint GENERATED BY DEFAULT AS IDENTITY "
          "PRIMARY KEY");
    }
    const Workstation station(office.folder, "ws");
    PgSql other(office.host.server().ConnectionString());
    other.Execute("BEGIN");
    other.Execute("UPDATE tabela_caderno SET nota = 'cliente avisado'");
    Child child(office.Job(station, office.ids));
    // The note is committed once the program waits for the row, after it read
    // the bill as it was before.
    bool waiting = false;
    for (int i = 0; i < 1000 && !waiting && child.Running(); ++i) {
      waiting = office.host.sql().QueryValue(
                    "SELECT count(*)::text FROM pg_stat_activity WHERE "
                    "datname = current_database() AND wait_event_type = 'Lock'") != Value("0");
      if (!waiting) std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(waiting) << "the program never waited for the row";
    other.Execute("COMMIT");
    EXPECT_EQ(child.WaitAtMost(60s), c.status) << child.Output();
    EXPECT_EQ(office.MarkedCount(), c.primary_key ? 1u : 0u);
    EXPECT_EQ(office.MarksBroken(SpooledJobs(station.printer())), "");
    EXPECT_EQ(ReadFile(station.log()).find("3167") != std::string::npos, !c.primary_key)
        << ReadFile(station.log());
  }
}

// A job killed in the middle: the bills marked are the first of the list, each
// with both marks, and each has its whole slip in the job it was spooling.
TEST_F(PostgresRunsTest, KillInTheMiddleOfAJob) {
  PgOffice office(Scaled(80, 20));
  const Workstation station(office.folder, "ws");
  for (const size_t slips : {size_t{1}, office.ids.size() / 2}) {
    SCOPED_TRACE(slips);
    office.host.Execute("UPDATE tabela_caderno SET banco = NULL, data_atualizado = NULL");
    std::filesystem::remove_all(station.printer());
    std::filesystem::create_directories(station.printer());
    Child child(office.Job(station, office.ids));
    const auto deadline = Clock::now() + 60s;
    while (child.Running() && Clock::now() < deadline) {
      const auto jobs = FilesStarting(station.printer(), ".Tavlo-");
      const std::string bytes = jobs.empty() ? "" : ReadFile(jobs[0]);
      if (static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\f')) >= slips) break;
      std::this_thread::sleep_for(1ms);
    }
    child.Kill();
    child.Wait();
    // The server ends the killed program's session, and with it any open edit.
    for (int i = 0;
         i < 200 &&
         office.host.sql().QueryValue(
             "SELECT count(*)::text FROM pg_stat_activity WHERE "
             "datname = current_database() AND application_name = 'banslip'") != Value("0");
         ++i) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(office.MarksBroken(SpooledJobs(station.printer())), "");
    bool gap = false;
    for (const auto& [id, mark] : PgMarks(office.host.sql())) {
      EXPECT_FALSE(gap && !IsNull(mark.banco)) << id << " marked after an unmarked bill";
      gap = gap || IsNull(mark.banco);
    }
  }
}

// A server of this test's own, so that stopping it disturbs no other test.
class PrivateServer {
 public:
  PrivateServer() {
    // A folder of its own, never the run's shared server's.
    FILE* out = ::popen(
        "env -u BANSLIP_PG_DIR sh " BANSLIP_SOURCE_DIR "/tests/postgres/start-postgres.sh", "r");
    char line[512];
    while (out != nullptr && std::fgets(line, sizeof line, out) != nullptr) {
      std::string text = line;
      const auto value = [&](const char* name) -> std::optional<std::string> {
        const std::string prefix = std::string("export ") + name + "='";
        if (text.rfind(prefix, 0) != 0) return std::nullopt;
        return text.substr(prefix.size(), text.rfind('\'') - prefix.size());
      };
      if (auto dir = value("BANSLIP_PG_DIR")) dir_ = *dir;
      if (auto server = value("BANSLIP_TEST_PG")) server_ = *server;
    }
    if (out != nullptr) ::pclose(out);
  }
  ~PrivateServer() {
    if (!dir_.empty()) {
      std::system(("BANSLIP_PG_DIR='" + dir_ +
                   "' sh " BANSLIP_SOURCE_DIR "/tests/postgres/stop-postgres.sh")
                      .c_str());
    }
  }
  bool Started() const { return !server_.empty(); }
  const std::string& server() const { return server_; }
  // Stops the server at once, as a crash or a pulled cable would, or starts
  // it again on the same folder and port.
  int PgCtl(const std::string& action) {
    const std::string port =
        server_.substr(server_.find("port=") + 5,
                       server_.find(' ', server_.find("port=")) - server_.find("port=") - 5);
    std::string command = "$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)/pg_ctl -D '" +
                          dir_ + "/data' -w -l '" + dir_ + "/log' " + action;
    if (action == "start") {
      command += " -o \"-p " + port + " -k " + dir_ + " -c listen_addresses=127.0.0.1\"";
    }
    if (::geteuid() == 0) command = "runuser -u postgres -- sh -c '" + Escaped(command) + "'";
    return std::system((command + " >/dev/null 2>&1").c_str());
  }

 private:
  static std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out;
  }
  std::string dir_, server_;
};

// The server stops under a running job: the job stops there and says so,
// within the bounds, and marks nothing half; once the server is back, the
// next run prints the rest.
TEST_F(PostgresRunsTest, ServerStoppedUnderAJobThenRestarted) {
  PrivateServer server;
  ASSERT_TRUE(server.Started());
  ::setenv("BANSLIP_TEST_PG", server.server().c_str(), 1);
  auto office = std::make_unique<PgOffice>(Scaled(80, 20));
  const Workstation station(office->folder, "ws");
  Child child(office->Job(station, office->ids));
  ASSERT_TRUE([&] {
    const auto deadline = Clock::now() + 60s;
    while (child.Running() && Clock::now() < deadline) {
      const auto jobs = FilesStarting(station.printer(), ".Tavlo-");
      const std::string bytes = jobs.empty() ? "" : ReadFile(jobs[0]);
      if (std::count(bytes.begin(), bytes.end(), '\f') >= 5) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }()) << child.Output();
  // Paused while the server goes, so that the job cannot finish first.
  ::kill(child.pid(), SIGSTOP);
  WaitUntilStopped(child.pid());
  const int stopped = server.PgCtl("-m immediate stop");
  ::kill(child.pid(), SIGCONT);
  ASSERT_EQ(stopped, 0);
  const int status = child.WaitAtMost(60s);
  EXPECT_EQ(status, 1) << "reported and ended, not hung: " << child.Output();
  EXPECT_NE(child.Output().find("Ocorreu o erro 3043"), std::string::npos) << child.Output();
  EXPECT_NE(ReadFile(station.log()).find("3043"), std::string::npos);

  ASSERT_EQ(server.PgCtl("start"), 0);
  office->host.server().Reconnect();
  EXPECT_EQ(office->MarksBroken(SpooledJobs(station.printer())), "");
  std::vector<std::string> rest;
  for (const auto& [id, mark] : PgMarks(office->host.sql())) {
    if (IsNull(mark.banco)) rest.push_back(id);
  }
  // Five slips were spooled before the stop: the first four at least had
  // their marks by then (a bill is marked once its slip is spooled).
  EXPECT_LE(rest.size(), office->ids.size() - 4) << "the bills before the stop were marked";
  const Ended again = RunToEnd(office->Job(station, rest), 60s);
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(office->MarkedCount(), office->ids.size());
  office.reset();
}

}  // namespace
}  // namespace banslip::reliability
