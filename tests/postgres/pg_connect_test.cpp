// Reaching the test server as real sites' connection files and secrets try
// it: passwords holding reserved characters, files others may read, the
// password file, what the server says beside its answers, and servers and
// name servers that never answer. No piece of a
// secret may reach a description or standard error.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "banks/host_database_engine.h"
#include "postgres/pg_database.h"
#include "tests/support/caught.h"
#include "tests/support/pg_host.h"
#include "tests/support/temp_folder.h"

namespace banslip {
namespace {

using testing::Caught;
using testing::PgHostDatabase;
using testing::TempFolder;

pg::Bounds TestBounds() {
  pg::Bounds bounds;
  bounds.lock_wait_ms = 300;
  bounds.statement_limit_ms = 2000;
  bounds.answer_wait_ms = 3000;
  bounds.connect_timeout_s = 2;
  return bounds;
}

// The runs of letters and digits of `secret`: what a string read otherwise
// than it was written scatters into a host, a port or a database name.
std::vector<std::string> Pieces(const std::string& secret) {
  std::vector<std::string> pieces;
  std::string run;
  for (const char c : secret + " ") {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      run.push_back(c);
      continue;
    }
    if (run.size() >= 3) pieces.push_back(run);
    run.clear();
  }
  return pieces;
}

// `text` with every byte but letters, digits and "-._~" percent-encoded.
std::string PercentEncoded(const std::string& text) {
  std::string encoded;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_' ||
        c == '~') {
      encoded.push_back(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
      encoded += escape;
    }
  }
  return encoded;
}

// `text` as a quoted value of libpq's keyword form.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "'";
}

class PgConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BANSLIP_NEED_TEST_SERVER();
    host_ = std::make_unique<PgHostDatabase>(folder_.File("Erp.pgconn"));
    // No password from the workstation's own sources unless a case sets one.
    ::unsetenv("PGPASSWORD");
    ::setenv("PGPASSFILE", WriteFile("vazio", "", 0600).c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("PGPASSWORD");
    ::unsetenv("PGPASSFILE");
  }

  std::string WriteFile(const std::string& name, const std::string& text, mode_t mode) {
    const std::string path = folder_.File(name);
    std::ofstream(path, std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }

  // Opens the database the connection file `path` names, as a job does, and
  // reads a table; the failure (0 when it opened), and what went to standard
  // error meanwhile.
  std::pair<Failure, std::string> Open(const std::string& path) {
    ::testing::internal::CaptureStderr();
    const Failure failure = Caught([&] {
      engine_.OpenDatabase(path, "chave-do-sqlcipher")->OpenTable("TABELA_CLI", true, {"Nome"});
    });
    return {failure, ::testing::internal::GetCapturedStderr()};
  }

  std::string Server() const {
    return host_->server().host() + ":" + host_->server().port() + "/" + host_->server().name();
  }
  std::string Keywords(const std::string& role) const {
    return host_->server().ConnectionString(role);
  }

  TempFolder folder_;
  std::unique_ptr<PgHostDatabase> host_;
  HostDatabaseEngine engine_ =
      HostDatabaseEngine(300, [](const std::string& shown, const std::string& string) {
        return pg::OpenDatabase(shown, string, TestBounds());
      });
};

// Passwords holding each reserved character, blanks and non-ASCII letters,
// right and wrong, in a URI (percent-encoded or bare) and in keyword form
// (quoted or bare): each opens, is refused as a wrong password, or, where
// libpq would read the string otherwise than it is written, is refused as a
// string to check; no piece of either password shows, anywhere.
TEST_F(PgConnectTest, PasswordsWithReservedCharactersOpenOrAreRefusedNeverShown) {
  const struct {
    const char* name;
    std::string special;
    bool bare_in_uri_reads;      // libpq reads the bare character in a URI as written
    bool bare_in_keyword_reads;  // and in a bare keyword value
  } specials[] = {
      {"slash", "/", false, true},    {"at sign", "@", false, true},
      {"colon", ":", true, true},     {"question mark", "?", false, true},
      {"hash", "#", true, true},      {"percent", "%", false, true},
      {"ampersand", "&", true, true}, {"equals", "=", true, true},
      {"quote", "'", true, true},     {"double quote", "\"", true, true},
      {"blank", " ", true, false},    {"non-ASCII", "çÃ€", true, true},
  };
  for (const auto& special : specials) {
    SCOPED_TRACE(special.name);
    const std::string right = "Kx9q" + special.special + "Rt7Lm2";
    const std::string wrong = "Zq8w" + special.special + "Vb5Nn3";
    const std::string role = host_->server().MakeRole(right);
    for (const bool right_password : {true, false}) {
      const std::string& password = right_password ? right : wrong;
      const struct {
        const char* form;
        std::string line;
        bool reads;
      } forms[] = {
          {"URI, encoded", "postgresql://" + role + ":" + PercentEncoded(password) + "@" + Server(),
           true},
          {"URI, bare", "postgresql://" + role + ":" + password + "@" + Server(),
           special.bare_in_uri_reads},
          {"keywords, quoted", Keywords(role) + " password=" + Quoted(password), true},
          {"keywords, bare", Keywords(role) + " password=" + password,
           special.bare_in_keyword_reads},
      };
      for (const auto& form : forms) {
        SCOPED_TRACE(std::string(form.form) + (right_password ? ", right" : ", wrong"));
        const auto [failure, stderr_text] =
            Open(WriteFile("Senha.pgconn", "# conexão do caixa\n" + form.line + "\n", 0600));
        const int expected = !form.reads ? 3343 : right_password ? 0 : 3031;
        EXPECT_EQ(failure.number, expected) << failure.description;
        for (const std::string& piece : Pieces(right + " " + wrong)) {
          EXPECT_EQ(failure.description.find(piece), std::string::npos) << failure.description;
          EXPECT_EQ(stderr_text.find(piece), std::string::npos) << stderr_text;
        }
        EXPECT_EQ(stderr_text, "");
        if (expected == 3343) {
          EXPECT_NE(failure.description.find("'" + folder_.File("Senha.pgconn") + "'"),
                    std::string::npos)
              << failure.description;
          EXPECT_NE(failure.description.find("%40"), std::string::npos) << failure.description;
          EXPECT_EQ(failure.description.find(role), std::string::npos) << failure.description;
        }
      }
    }
  }
}

// A connection file that gives a password is refused while every user of
// the machine may read it, saying how to keep the password to its users;
// its owner and its group (the package's group) may read it.
TEST_F(PgConnectTest, AConnectionFileWithAPasswordEveryoneMayReadIsRefused) {
  const std::string password = "s3nha-do-caixa";
  const std::string role = host_->server().MakeRole(password);
  const std::string with_password = Keywords(role) + " password=" + password + "\n";
  const struct {
    const char* name;
    std::string text;
    mode_t mode;
    int number;
  } cases[] = {
      {"owner only", with_password, 0600, 0},
      {"owner and group", with_password, 0640, 0},
      {"everyone", with_password, 0644, 3031},
      {"others but not the group", with_password, 0604, 3031},
      {"in a URI, everyone", "postgresql://" + role + ":" + password + "@" + Server() + "\n", 0644,
       3031},
      {"no password, everyone", Keywords("postgres") + "\n", 0644, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [failure, stderr_text] = Open(WriteFile("Caixa.pgconn", c.text, c.mode));
    EXPECT_EQ(failure.number, c.number) << failure.description;
    EXPECT_EQ(stderr_text, "");
    EXPECT_EQ(failure.description.find(password), std::string::npos) << failure.description;
    if (c.number != 0) {
      for (const std::string& said : {"'" + folder_.File("Caixa.pgconn") + "'",
                                      std::string("chmod o-r"), std::string("~/.pgpass")}) {
        EXPECT_NE(failure.description.find(said), std::string::npos) << failure.description;
      }
    }
  }
}

// libpq ignores a password file others may read, with a warning on standard
// error; the program ignores it itself and says so in the failure it causes.
TEST_F(PgConnectTest, APasswordFileOthersMayReadIsNamedInTheFailureNotOnStandardError) {
  const std::string password = "s3nha-do-arquivo";
  const std::string role = host_->server().MakeRole(password);
  const std::string line =
      host_->server().host() + ":" + host_->server().port() + ":*:" + role + ":" + password + "\n";
  const std::string folder_as_file = folder_.File("pasta");
  std::filesystem::create_directory(folder_as_file);
  const struct {
    const char* name;
    mode_t mode;
    bool named_in_string;  // the string's passfile, else PGPASSFILE
    bool a_folder;
    int number;
    std::vector<std::string> said;
  } cases[] = {
      {"owner only", 0600, false, false, 0, {}},
      {"everyone may read", 0644, false, false, 3031, {"chmod 600", "outros usuários"}},
      {"the group may write", 0620, false, false, 3031, {"chmod 600"}},
      {"named by the string", 0644, true, false, 3031, {"chmod 600"}},
      {"a folder", 0700, false, true, 3031, {"não é um arquivo comum"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pgpass = c.a_folder ? folder_as_file : WriteFile("pgpass", line, c.mode);
    ::setenv("PGPASSFILE", c.named_in_string ? folder_.File("vazio").c_str() : pgpass.c_str(), 1);
    const std::string file =
        WriteFile("Caixa.pgconn",
                  Keywords(role) + (c.named_in_string ? " passfile=" + pgpass : "") + "\n", 0644);
    const auto [failure, stderr_text] = Open(file);
    EXPECT_EQ(failure.number, c.number) << failure.description;
    EXPECT_EQ(stderr_text, "") << "libpq's warning";
    EXPECT_EQ(failure.description.find(password), std::string::npos) << failure.description;
    if (c.number != 0) {
      EXPECT_NE(failure.description.find("'" + pgpass + "'"), std::string::npos)
          << failure.description;
    }
    for (const std::string& said : c.said) {
      EXPECT_NE(failure.description.find(said), std::string::npos) << failure.description;
    }
  }
}

// A trigger on the bills warns on every mark, and refuses some: what it said
// goes with the failure it explains, with the password hidden, and nowhere
// else; a mark it lets through shows nothing.
TEST_F(PgConnectTest, WhatTheServerSaysGoesWithTheFailureItExplains) {
  const std::string password = "s3nha-do-gatilho";
  const std::string role = host_->server().MakeRole(password);
  host_->AddBill({.id = "A0001", .cliente = int64_t{15}, .duplicata = "1"});
  host_->AddBill({.id = "A0002", .cliente = int64_t{15}, .duplicata = "2"});
  host_->Execute(
      "CREATE FUNCTION auditoria() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "RAISE WARNING 'auditoria da filial: a senha % não vale aqui', '" +
      password +
      "'; RAISE NOTICE 'nota da auditoria'; "
      "IF NEW.codigo_duplicata = 'A0002' THEN RAISE EXCEPTION 'duplicata bloqueada'; END IF; "
      "RETURN NEW; END $$; "
      "CREATE TRIGGER auditoria BEFORE UPDATE ON tabela_caderno "
      "FOR EACH ROW EXECUTE FUNCTION auditoria()");
  const std::string file =
      WriteFile("Caixa.pgconn", Keywords(role) + " password=" + password + "\n", 0600);
  ::testing::internal::CaptureStderr();
  auto database = engine_.OpenDatabase(file, "");
  auto bills = database->OpenTable("TABELA_CADERNO", false, {"Duplicata", "Banco"});
  bills->SetIndex("ID_DUPLIC");
  const auto mark = [&](const std::string& id) {
    return Caught([&] {
      bills->Seek(id);
      bills->Edit();
      bills->SetField("Banco", std::string("347"));
      bills->Update();
    });
  };
  const Failure let_through = mark("A0001");
  const Failure refused = mark("A0002");
  database.reset();
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(let_through.number, 0) << let_through.description;
  EXPECT_EQ(stderr_text, "");
  EXPECT_EQ(refused.number, 3146) << refused.description;
  for (const char* said : {"duplicata bloqueada", "auditoria da filial: a senha *** não vale aqui",
                           "nota da auditoria"}) {
    EXPECT_NE(refused.description.find(said), std::string::npos) << refused.description;
  }
  EXPECT_EQ(refused.description.find(password), std::string::npos) << refused.description;
}

// A socket bound on `address` (an IPv4 address in host order) of `type`
// that takes what it is sent and never answers: for TCP, connections
// complete and then wait, as on a frozen server; for UDP, a name server
// that stays silent. Its port, and the descriptor (closed by the caller).
std::pair<int, int> SilentSocket(uint32_t address, int type, int port = 0) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(address);
  where.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
    if (fd >= 0) ::close(fd);
    return {-1, -1};
  }
  if (type == SOCK_STREAM) ::listen(fd, 16);
  socklen_t size = sizeof where;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size);
  return {ntohs(where.sin_port), fd};
}

// Reaching the server ends within the bound (two seconds here) whatever the
// connection string lists: several hosts that never answer share it, and a
// name whose name server stays silent is looked up within it too.
TEST_F(PgConnectTest, ReachingTheServerEndsWithinTheBoundWhateverTheStringLists) {
  const auto first = SilentSocket(INADDR_LOOPBACK, SOCK_STREAM);
  const auto second = SilentSocket(INADDR_LOOPBACK, SOCK_STREAM);
  ASSERT_GE(first.second, 0);
  ASSERT_GE(second.second, 0);
  const std::string hosts = "host=127.0.0.1,127.0.0.1,localhost port=" +
                            std::to_string(first.first) + "," + std::to_string(second.first) +
                            "," + std::to_string(first.first) + " dbname=erp user=cobranca\n";
  auto start = std::chrono::steady_clock::now();
  auto [failure, stderr_text] = Open(WriteFile("Hosts.pgconn", hosts, 0600));
  auto took = std::chrono::steady_clock::now() - start;
  ::close(first.second);
  ::close(second.second);
  EXPECT_EQ(failure.number, 3043) << failure.description;
  EXPECT_LT(took, std::chrono::milliseconds(2800)) << "three silent hosts share the bound";
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_EQ(stderr_text, "");

  // The silent name server stands in for the machine's own in a mount
  // namespace of a child process, which reports how long the open took.
  const auto name_server = SilentSocket(0x7F000035 /* 127.0.0.53 */, SOCK_DGRAM, 53);
  if (name_server.second < 0) GTEST_SKIP() << "no port 53 to hold a silent name server on";
  const std::string resolv =
      WriteFile("resolv.conf", "nameserver 127.0.0.53\noptions timeout:5 attempts:3\n", 0644);
  const std::string named = WriteFile(
      "Nome.pgconn", "host=db1.escritorio.example port=5432 dbname=erp user=cobranca\n", 0600);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    long long result[2] = {-1, -1};
    if (::unshare(CLONE_NEWNS) == 0 &&
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        ::mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0) {
      const auto began = std::chrono::steady_clock::now();
      result[0] = Caught([&] { engine_.OpenDatabase(named, ""); }).number;
      result[1] = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - began)
                      .count();
    }
    [[maybe_unused]] const ssize_t sent = ::write(report[1], result, sizeof result);
    ::_exit(0);
  }
  ::close(report[1]);
  long long result[2] = {-1, -1};
  const ssize_t got = ::read(report[0], result, sizeof result);
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  ::close(name_server.second);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof result));
  if (result[1] < 0) GTEST_SKIP() << "no mount namespace for a resolver of the test's own";
  EXPECT_EQ(result[0], 3043);
  EXPECT_LT(result[1], 2800) << "the name looked up within the bound";
}

}  // namespace
}  // namespace banslip
