// The Windows edition on a host database on a PostgreSQL server, under Wine
// (tests/windows/wine_host.h): the programs reach the test server
// (tests/postgres/start-postgres.sh) through a connection file named by a
// Windows path, print through Wine's spooler to the private print server,
// and the marks are read back on the server. Their failures, and the check
// tool's answers, are those of the Linux edition on the same files.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

#include "tests/banks/golden_bills.h"
#include "tests/reliability/reliability.h"
#include "tests/slip/slip_stream.h"
#include "tests/support/pg_host.h"
#include "tests/support/run_program.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "tests/windows/wine_host.h"

namespace banslip {
namespace {

using testing::Ansi;
using testing::PgHostDatabase;
using testing::ProgramRun;
using testing::ReadFile;
using testing::TempFolder;
using testing::WindowsPath;

constexpr const char* kQueue = testing::WineHost::kQueue;

// A site on the test server: the golden records in a database of their own
// (folder/Erp.pgconn names it), the settings file Cfg.ini naming the Windows
// printer, and the printer folder the Linux edition prints into instead.
struct Site {
  Site() {
    FillHost(host);
    std::ofstream(folder.File("Cfg.ini"), std::ios::binary) << Ansi(GoldenSettings(kQueue));
    std::filesystem::create_directories(folder.File("spool/" + std::string(kQueue)));
  }
  // A connection file `name` holding `text`, readable by its owner alone
  // (a password in it is then accepted on both systems).
  std::string ConnectionFile(const std::string& name, const std::string& text) {
    const std::string path = folder.File(name);
    std::ofstream(path) << text << "\n";
    ::chmod(path.c_str(), 0600);
    return path;
  }

  TempFolder folder;
  PgHostDatabase host{folder.File("Erp.pgconn")};
};

class WinePostgresTest : public testing::WineTest {
 protected:
  void SetUp() override {
    BANSLIP_NEED_TEST_SERVER();
    WineTest::SetUp();
  }

  // The Linux program `name` on the same files, as the Windows one runs:
  // the console, and a spool folder standing in for the Windows printer.
  static ProgramRun RunOnLinux(const std::string& name, const std::string& command_line,
                               const TempFolder& folder,
                               std::map<std::string, std::string> environment = {}) {
    environment["BANSLIP_UI"] = "console";
    environment["BANSLIP_SPOOL_DIR"] = folder.File("spool");
    return testing::RunProgram(testing::BuiltProgram(name), {command_line}, environment);
  }
};

// The golden list through the Windows spooler, byte for byte as the Linux
// edition prints it from an SQLite file, and every bill marked on the server.
TEST_F(WinePostgresTest, AListPrintsTheGoldenBytesAndMarksOnTheServer) {
  Site site;
  TempFolder& folder = site.folder;
  PgHostDatabase& host = site.host;
  const size_t jobs = host_->Jobs(0).size();

  const ProgramRun run = host_->Run(
      "banslip347", {WindowsPath(host.path()) + ";" + WindowsPath(folder.File("Cfg.ini")) +
                     ";B;D;A0001;A0002;A0003;"},
      {});
  ASSERT_EQ(run.exit_status, 0) << run.output;

  const std::vector<std::string> received = host_->Jobs(jobs + 1);
  ASSERT_EQ(received.size(), jobs + 1) << "no job reached the printer";
  EXPECT_EQ(testing::BytesLegiveis(received.back()),
            ReadFile(std::string(BANSLIP_SOURCE_DIR) + "/tests/banks/golden/banslip347.txt"));
  for (const char* id : {"A0001", "a0002", "A0003"}) {
    EXPECT_EQ(host.BillField(id, "Banco"), Value("347")) << id;
    EXPECT_FALSE(IsNull(host.BillField(id, "DATA_ATUALIZADO"))) << id;
  }
}

// The failure a run reports, in a form both editions share: the box's line
// "Ocorreu o erro N - ..." with the Windows spelling of `folder` turned into
// the Linux one and the library's own words (between the outer parentheses,
// where a system error is worded by its system) left out.
std::string Reported(const std::string& output, const TempFolder& folder) {
  const size_t start = output.find("Ocorreu o erro");
  if (start == std::string::npos) return "no failure in: " + output;
  std::string line = output.substr(start, output.find('\n', start) - start);
  std::string windows = WindowsPath(folder.path()), linux = folder.path();
  for (std::string* path : {&windows, &linux}) {
    for (char& c : *path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  for (size_t at = line.find(windows); at != std::string::npos; at = line.find(windows, at)) {
    line.replace(at, windows.size(), linux);
    const size_t end = line.find('\'', at);
    for (size_t c = at; c < end && c < line.size(); ++c) {
      if (line[c] == '\\') line[c] = '/';
    }
  }
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  if (open != std::string::npos && close != std::string::npos && close > open) {
    line.replace(open, close - open + 1, "(...)");
  }
  return line;
}

// What fails in reaching the server fails on Windows as on Linux: the same
// failure number and text but for the library's own words, nothing printed,
// nothing marked.
TEST_F(WinePostgresTest, ReachingTheServerFailsAsOnLinux) {
  Site site;
  TempFolder& folder = site.folder;
  PgHostDatabase& host = site.host;
  const std::string server = host.server().ConnectionString();
  const struct {
    const char* name;
    std::string path;
    const char* says;  // on Windows
  } cases[] = {
      {"a wrong password", host.WrongPassword().path, "erro 3031 - Senha inválida"},
      {"a port nobody listens on", site.ConnectionFile("Fechada.pgconn", server + " port=1"),
       "erro 3043 - Não foi possível conectar"},
      {"a host name no name server knows",
       site.ConnectionFile("Nome.pgconn", server + " host=servidor-que-nao-existe.invalid"),
       "Confira o nome do servidor no arquivo de conexão"},
      {"a database the server lacks",
       site.ConnectionFile("Banco.pgconn", server + " dbname=banslip_nao_existe"),
       "erro 3024 - Não foi possível encontrar o banco de dados"},
  };
  const size_t jobs = host_->Jobs(0).size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun windows = host_->Run(
        "banslip347",
        {WindowsPath(c.path) + ";" + WindowsPath(folder.File("Cfg.ini")) + ";B;D;A0001;"}, {});
    EXPECT_NE(windows.exit_status, 0) << windows.output;
    EXPECT_NE(windows.output.find(c.says), std::string::npos) << windows.output;
    const ProgramRun linux =
        RunOnLinux("banslip347", c.path + ";" + folder.File("Cfg.ini") + ";B;D;A0001;", folder);
    EXPECT_EQ(windows.exit_status, linux.exit_status) << windows.output << linux.output;
    EXPECT_EQ(Reported(windows.output, folder), Reported(linux.output, folder));
  }
  EXPECT_EQ(host_->Jobs(jobs + 1, std::chrono::seconds(2)).size(), jobs) << "a job was printed";
  EXPECT_TRUE(IsNull(host.BillField("A0001", "Banco")));
}

// The check tool's verdict line by line: "ok   Subject", "FALHA  Subject",
// "--   Subject", but for the lines where the editions differ by design (the
// edition itself, the installation's route and its modules).
std::vector<std::string> Verdicts(const std::string& output) {
  std::vector<std::string> verdicts;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || line.size() < 7) continue;
    const std::string label = line.substr(0, 5);
    if (label != "ok   " && label != "FALHA" && label != "--   ") continue;
    const std::string subject = line.substr(7, colon - 7);
    if (subject == "Edição" || subject == "Instalação" || subject == "Módulos") continue;
    verdicts.push_back(label + " " + subject);
  }
  return verdicts;
}

// banslip_check.exe answers as the Linux tool does on the same site: ready
// (status 0, nothing marked FALHA), or the same things marked FALHA for a
// wrong password, a settings file that is not there and a printer that is
// not; its own answers are the Windows ones (the Windows printers, the
// Windows folder for a bare settings file name, the module beside it).
TEST_F(WinePostgresTest, TheCheckToolAnswersAsOnLinux) {
  Site site;
  TempFolder& folder = site.folder;
  PgHostDatabase& host = site.host;
  std::ofstream(folder.File("Outra.ini"), std::ios::binary) << Ansi(GoldenSettings("NAO_EXISTE"));
  const std::string wrong_password = host.WrongPassword().path;
  const struct {
    const char* name;
    std::string database, settings;
    int status;
    const char* failed;  // the subject marked FALHA, or nullptr
    const char* windows_says;
  } cases[] = {
      {"a ready site", host.path(), folder.File("Cfg.ini"), 0, nullptr,
       "banslip-postgres.dll carrega"},
      {"a wrong password", wrong_password, folder.File("Cfg.ini"), 1, "Base de dados",
       "erro 3031 - Senha inválida"},
      {"no settings file", host.path(), folder.File("Falta.ini"), 1, "Arquivo de configuração",
       "impressoras: impressoras do Windows"},
      {"an unknown printer", host.path(), folder.File("Outra.ini"), 1, "Impressora",
       "NAO_EXISTE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun windows = host_->Run(
        "banslip_check", {WindowsPath(c.database) + ";" + WindowsPath(c.settings) + ";B;D;A0001;"},
        {});
    const ProgramRun linux =
        RunOnLinux("banslip_check", c.database + ";" + c.settings + ";B;D;A0001;", folder);
    EXPECT_EQ(windows.exit_status, c.status) << windows.output;
    EXPECT_EQ(linux.exit_status, c.status) << linux.output;
    EXPECT_EQ(Verdicts(windows.output), Verdicts(linux.output))
        << windows.output << "\n" << linux.output;
    if (c.failed != nullptr) {
      EXPECT_NE(windows.output.find(std::string("FALHA  ") + c.failed), std::string::npos)
          << windows.output;
    }
    EXPECT_NE(windows.output.find(c.windows_says), std::string::npos) << windows.output;
  }
  // A bare name is looked for where Windows looks for it.
  const ProgramRun bare =
      host_->Run("banslip_check", {WindowsPath(host.path()) + ";Cfg.ini;B;D;A0001;"}, {});
  EXPECT_EQ(bare.exit_status, 1) << bare.output;
  EXPECT_NE(bare.output.find("na pasta do Windows, 'C:\\windows'"), std::string::npos)
      << bare.output;
  EXPECT_TRUE(IsNull(host.BillField("A0001", "Banco")));
}

// A connection file that holds a password is refused when every user of the
// machine may read it (Wine gives a file that others may read an access list
// that lets Everyone read it), as on Linux; one its owner alone reads is
// taken.
TEST_F(WinePostgresTest, APasswordEveryUserMayReadIsRefusedAsOnLinux) {
  Site site;
  TempFolder& folder = site.folder;
  PgHostDatabase& host = site.host;
  const std::string password = "Sen#a-do-caixa";
  const std::string role = host.server().MakeRole(password);
  const std::string file = folder.File("Caixa.pgconn");
  std::ofstream(file) << host.server().ConnectionString(role) << " password='" << password
                      << "'\n";
  const struct {
    mode_t mode;
    bool refused;
  } cases[] = {{0644, true}, {0640, false}, {0600, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ::chmod(file.c_str(), c.mode);
    const ProgramRun windows = host_->Run(
        "banslip_check",
        {WindowsPath(file) + ";" + WindowsPath(folder.File("Cfg.ini")) + ";B;D;A0001;"}, {});
    const ProgramRun linux =
        RunOnLinux("banslip_check", file + ";" + folder.File("Cfg.ini") + ";B;D;A0001;", folder);
    EXPECT_EQ(Verdicts(windows.output), Verdicts(linux.output))
        << windows.output << "\n" << linux.output;
    EXPECT_EQ(windows.exit_status, c.refused ? 1 : 0) << windows.output;
    // Said the Windows way: where the rights are set, where the password
    // file lies.
    EXPECT_EQ(windows.output.find("aba Segurança") != std::string::npos, c.refused)
        << windows.output;
    EXPECT_EQ(windows.output.find("%APPDATA%\\postgresql\\pgpass.conf") != std::string::npos,
              c.refused)
        << windows.output;
  }
}

// Ctrl+C while the program waits for a bill's row that another user of the
// office holds on the server: the wait, cut into short slices on Windows
// (the console's events have no descriptor to wait on beside the socket),
// ends within a second, as on Linux: the run ends interrupted (5), the bills before it are marked, the
// one held and those after it are not, and the job is handed in.
TEST_F(WinePostgresTest, CtrlCEndsAWaitOnALockedRowWithinASecond) {
  Site site;
  TempFolder& folder = site.folder;
  PgHostDatabase& host = site.host;
  const size_t jobs = host_->Jobs(0).size();
  const std::unique_ptr<testing::HeldBill> held = host.HoldBill("a0002");
  reliability::Child run(host_->Launched(
      "banslip347",
      {WindowsPath(host.path()) + ";" + WindowsPath(folder.File("Cfg.ini")) +
       ";B;D;A0001;A0002;A0003;"},
      {{"BANSLIP_DB_LOCK_WAIT", "60"}}));
  const auto waiting = [&] {
    return host.sql().QueryValue(
               "SELECT count(*)::text FROM pg_stat_activity WHERE datname = current_database() "
               "AND application_name = 'banslip' AND wait_event_type = 'Lock'") != Value("0");
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (run.Running() && std::chrono::steady_clock::now() < deadline && !waiting()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(run.Running()) << "the job never waited: " << run.Output();
  const auto sent = std::chrono::steady_clock::now();
  run.Interrupt();
  // The wait ends on the program's side, and its session leaves the lock
  // (handing the job in to Wine's spooler takes longer after that).
  while (waiting() && std::chrono::steady_clock::now() < sent + std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  EXPECT_LT(seconds, 1.0);
  EXPECT_EQ(run.WaitAtMost(std::chrono::seconds(30)), 5) << run.Output();
  EXPECT_EQ(host.BillField("A0001", "Banco"), Value("347"));
  for (const char* id : {"a0002", "A0003"}) {
    EXPECT_TRUE(IsNull(host.BillField(id, "Banco"))) << id;
  }
  EXPECT_NE(run.Output().find("SIGINT"), std::string::npos) << run.Output();
  EXPECT_EQ(host_->Jobs(jobs + 1).size(), jobs + 1) << "the job was not handed in";
}

// The installer delivers the module and libpq.dll (with the OpenSSL
// libraries it loads) beside the programs: the
// installed program prints from the server and marks there, the installed
// check finds the module loading, and the uninstaller takes both away.
TEST_F(WinePostgresTest, TheInstalledProgramReachesTheServer) {
  const char* setup = std::getenv("BANSLIP_WINDOWS_SETUP");
  if (setup == nullptr || *setup == '\0') GTEST_SKIP() << "BANSLIP_WINDOWS_SETUP is not set";
  const ProgramRun installed = host_->RunProgram("/usr/bin/wine", {setup, "/S"}, {});
  ASSERT_EQ(installed.exit_status, 0) << installed.output;
  const std::string on_disk = host_->folder().File("prefix/drive_c/Program Files/Banslip");
  const std::string installation = "C:\\Program Files\\Banslip\\";

  Site site;
  TempFolder& folder = site.folder;
  PgHostDatabase& host = site.host;
  const std::string command_line =
      WindowsPath(host.path()) + ";" + WindowsPath(folder.File("Cfg.ini")) + ";B;D;A0001;";
  const ProgramRun checked =
      host_->RunProgram("/usr/bin/wine", {installation + "banslip_check.exe", command_line}, {});
  EXPECT_EQ(checked.exit_status, 0) << checked.output;
  EXPECT_NE(checked.output.find("banslip-postgres.dll carrega"), std::string::npos)
      << checked.output;
  const size_t jobs = host_->Jobs(0).size();
  const ProgramRun printed =
      host_->RunProgram("/usr/bin/wine", {installation + "banslip347.exe", command_line}, {});
  ASSERT_EQ(printed.exit_status, 0) << printed.output;
  EXPECT_EQ(host_->Jobs(jobs + 1).size(), jobs + 1) << "no job reached the printer";
  EXPECT_EQ(host.BillField("A0001", "Banco"), Value("347"));

  // In place (_?=), so that the uninstaller has ended when it returns.
  const ProgramRun removed = host_->RunProgram(
      "/usr/bin/wine", {installation + "uninstall.exe", "/S", "_?=C:\\Program Files\\Banslip"},
      {});
  EXPECT_EQ(removed.exit_status, 0) << removed.output;
  for (const char* file : {"banslip-postgres.dll", "libpq.dll", "libssl-3-x64.dll",
                           "libcrypto-3-x64.dll", "banslip_check.exe"}) {
    EXPECT_TRUE(testing::GoneSoon(on_disk + "/" + file)) << file;
  }
}

// libpq on Windows takes the password from the user's
// %APPDATA%\\postgresql\\pgpass.conf whatever its rights (the user's profile
// is his own), and a connection file giving none, with no such file, is
// refused saying where the file goes.
TEST_F(WinePostgresTest, ThePasswordComesFromTheUsersPasswordFile) {
  Site site;
  TempFolder& folder = site.folder;
  PgHostDatabase& host = site.host;
  const std::string password = "Sen#a-do-perfil";
  const std::string role = host.server().MakeRole(password);
  const std::string file = folder.File("Perfil.pgconn");
  std::ofstream(file) << host.server().ConnectionString(role) << "\n";
  const std::string command_line =
      WindowsPath(file) + ";" + WindowsPath(folder.File("Cfg.ini")) + ";B;D;A0001;";

  const ProgramRun where = host_->RunProgram("/usr/bin/wine", {"cmd", "/c", "echo %APPDATA%"}, {});
  std::string appdata = where.output.substr(0, where.output.find_first_of("\r\n"));
  ASSERT_EQ(appdata.rfind("C:\\", 0), 0u) << where.output;
  for (char& c : appdata) c = c == '\\' ? '/' : c;
  const std::string pgpass =
      host_->folder().File("prefix/drive_c/" + appdata.substr(3) + "/postgresql/pgpass.conf");
  std::filesystem::remove(pgpass);

  const ProgramRun without = host_->Run("banslip_check", {command_line}, {});
  EXPECT_EQ(without.exit_status, 1) << without.output;
  EXPECT_NE(without.output.find("erro 3031"), std::string::npos) << without.output;
  EXPECT_NE(without.output.find("%APPDATA%\\postgresql\\pgpass.conf"), std::string::npos)
      << without.output;

  std::filesystem::create_directories(std::filesystem::path(pgpass).parent_path());
  std::ofstream(pgpass) << host.server().host() << ":" << host.server().port() << ":*:" << role
                        << ":" << password << "\n";
  ::chmod(pgpass.c_str(), 0644);
  const ProgramRun with = host_->Run("banslip_check", {command_line}, {});
  std::filesystem::remove(pgpass);
  EXPECT_EQ(with.exit_status, 0) << with.output;
  EXPECT_EQ(with.output.find(password), std::string::npos) << with.output;
}

// TLS on the test server for as long as it lives: a certificate for
// 127.0.0.1 made here, the server told to use it and reloaded, and its
// settings put back at the end. `root()` is the certificate a client trusts.
class TlsOnTheServer {
 public:
  explicit TlsOnTheServer(PgHostDatabase& host) : host_(host) {
    // The server's user reads the files.
    ::chmod(folder_.path().c_str(), 0755);
    for (const char* name : {"server", "other"}) {
      const ProgramRun made = testing::RunProgram(
          "/usr/bin/openssl",
          {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
           "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout",
           folder_.File(std::string(name) + ".key"), "-out", folder_.File(std::string(name) + ".crt")},
          {});
      why_not_ += made.exit_status == 0 ? "" : made.output;
    }
    const std::string key = folder_.File("server.key");
    ::chmod(key.c_str(), 0600);
    if (const passwd* server = ::getpwnam("postgres"); server != nullptr && ::geteuid() == 0) {
      [[maybe_unused]] const int owned = ::chown(key.c_str(), server->pw_uid, server->pw_gid);
    }
    Set("ALTER SYSTEM SET ssl_cert_file = '" + folder_.File("server.crt") + "'");
    Set("ALTER SYSTEM SET ssl_key_file = '" + key + "'");
    Set("ALTER SYSTEM SET ssl = on");
    // A reload takes effect a little later, in new sessions.
    for (int i = 0; i < 100 && !Reached(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!Reached()) why_not_ += "the server did not take TLS up";
  }
  ~TlsOnTheServer() {
    for (const char* setting : {"ssl", "ssl_cert_file", "ssl_key_file"}) {
      Set(std::string("ALTER SYSTEM RESET ") + setting);
    }
  }
  const std::string& why_not() const { return why_not_; }
  std::string root() const { return folder_.File("server.crt"); }
  std::string other_root() const { return folder_.File("other.crt"); }

 private:
  void Set(const std::string& statement) {
    host_.sql().Execute(statement);
    host_.sql().Execute("SELECT pg_reload_conf()");
  }
  bool Reached() const {
    try {
      testing::PgSql tls(host_.server().ConnectionString() + " sslmode=require");
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  PgHostDatabase& host_;
  TempFolder folder_;
  std::string why_not_;
};

// libpq on Windows speaks TLS (OpenSSL, beside it): a string asking for it
// fails on a server without it as on Linux, never connecting in clear; with
// it, the list prints and marks, the server's certificate checked against
// the root the site trusts, and one signed by another root refused as on
// Linux.
TEST_F(WinePostgresTest, TlsAsTheConnectionFileAsksForIt) {
  Site site;
  TempFolder& folder = site.folder;
  PgHostDatabase& host = site.host;
  const std::string server = host.server().ConnectionString();
  const std::string required = site.ConnectionFile("Tls.pgconn", server + " sslmode=require");
  const std::string verified = site.ConnectionFile("Certo.pgconn", server + " sslmode=verify-full");
  // Both editions on one file, the root each trusts named as its system
  // spells the path; `id` the bill each prints.
  const auto run_both = [&](const std::string& file, const std::string& root, const char* id) {
    const std::string settings = ";B;D;" + std::string(id) + ";";
    std::map<std::string, std::string> windows_environment, linux_environment;
    if (!root.empty()) {
      windows_environment["PGSSLROOTCERT"] = WindowsPath(root);
      linux_environment["PGSSLROOTCERT"] = root;
    }
    return std::pair(host_->Run("banslip347",
                                {WindowsPath(file) + ";" + WindowsPath(folder.File("Cfg.ini")) +
                                 settings},
                                windows_environment),
                     RunOnLinux("banslip347", file + ";" + folder.File("Cfg.ini") + settings,
                                folder, linux_environment));
  };

  {
    SCOPED_TRACE("a server without TLS");
    const auto [windows, linux] = run_both(required, "", "A0001");
    EXPECT_EQ(windows.exit_status, linux.exit_status) << windows.output << linux.output;
    EXPECT_NE(windows.output.find("erro 3043"), std::string::npos) << windows.output;
    EXPECT_EQ(Reported(windows.output, folder), Reported(linux.output, folder));
    EXPECT_TRUE(IsNull(host.BillField("A0001", "Banco")));
  }

  const TlsOnTheServer tls(host);
  ASSERT_EQ(tls.why_not(), "");
  const size_t jobs = host_->Jobs(0).size();
  {
    SCOPED_TRACE("TLS required");
    const ProgramRun windows = run_both(required, "", "A0001").first;
    EXPECT_EQ(windows.exit_status, 0) << windows.output;
    EXPECT_EQ(host.BillField("A0001", "Banco"), Value("347"));
  }
  {
    SCOPED_TRACE("the server's certificate checked");
    const ProgramRun windows = run_both(verified, tls.root(), "a0002").first;
    EXPECT_EQ(windows.exit_status, 0) << windows.output;
    EXPECT_EQ(host.BillField("a0002", "Banco"), Value("347"));
  }
  EXPECT_EQ(host_->Jobs(jobs + 2).size(), jobs + 2);
  {
    SCOPED_TRACE("a certificate of another root");
    const auto [windows, linux] = run_both(verified, tls.other_root(), "A0003");
    EXPECT_NE(windows.exit_status, 0) << windows.output;
    EXPECT_EQ(windows.exit_status, linux.exit_status) << windows.output << linux.output;
    EXPECT_NE(windows.output.find("certificate verify failed"), std::string::npos)
        << windows.output;
    EXPECT_EQ(Reported(windows.output, folder), Reported(linux.output, folder));
    EXPECT_TRUE(IsNull(host.BillField("A0003", "Banco")));
  }
}

}  // namespace
}  // namespace banslip
