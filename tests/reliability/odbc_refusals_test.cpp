// The ODBC routes' refusals, on the built programs: an Access file no driver
// of this edition opens, a File DSN whose password every user may read, the
// ODBC module or the driver manager missing. Each stops before anything is
// printed or marked, says what to do and shows no password; a run on an
// SQLite host goes on as before.
#include <gtest/gtest.h>

#include "platform/module_entries.h"
#include "platform/odbc_drivers.h"
#include "tests/reliability/reliability.h"
#include "tests/support/odbc_drivers.h"

namespace banslip::reliability {
namespace {

constexpr const char* kAceDriver = "Microsoft Access Driver (*.mdb, *.accdb)";
constexpr const char* kSegredo = "Segr3do-do-DSN";

// An Access file's first page as Access writes it: the engine's name at
// offset 4.
std::string AccessPage(const char* engine) {
  std::string bytes("\x00\x01\x00\x00", 4);
  bytes += engine;
  bytes.push_back('\0');
  bytes.resize(4096, '\0');
  return bytes;
}

// A run of `site`'s bills on the database `database`, seeing only `drivers`.
Launch JobOn(const Installation& site, const std::string& database,
             const RegisteredOdbcDrivers& drivers) {
  Launch job = site.Job();
  job.arguments = {ListCommand(database, site.settings(), site.ids)};
  for (const auto& [name, value] : drivers.Environment()) job.environment[name] = value;
  return job;
}

// Nothing of the job was done, and the log has the one failure reported.
void ExpectStoppedBeforePrinting(Installation& site, const Ended& run, const std::string& says) {
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find(says), std::string::npos) << run.output;
  EXPECT_TRUE(Entries(site.printer()).empty()) << "something was printed";
  EXPECT_TRUE(site.Marked().empty());
  ASSERT_TRUE(Exists(site.log()));
  EXPECT_NE(ReadFile(site.log()).find(Utf8ToCp1252(says)), std::string::npos) << ReadFile(site.log());
}

TEST(OdbcRefusalsTest, AnAccessFileWithoutItsDriverStopsBeforeAnythingPrints) {
  if (!Exists(BuiltProgram(kOdbcModule))) GTEST_SKIP() << "no ODBC module built";
  const std::string other = std::to_string(kProgramBits == 64 ? 32 : 64);
  const struct {
    const char* name;
    const char* engine;
    std::vector<RegisteredDriver> drivers;
    std::vector<std::string> says;
  } cases[] = {
      // As on any Linux machine: no Access driver exists for it.
      {"no Access driver, an ACE file",
       "Standard ACE DB",
       {},
       {"um arquivo do Access 2007 ou posterior (ACE)", kAceDriver,
        "Microsoft Access Database Engine de " + std::to_string(kProgramBits) + " bits",
        "no Linux, nenhum driver ODBC grava"}},
      // As on Windows with an Office of the other bitness.
      {"the driver of the other edition, a Jet file",
       "Standard Jet DB",
       {{kAceDriver, kProgramBits == 64 ? 32 : 64}},
       {"um arquivo do Access 97 a 2003 (Jet)",
        "só para programas de " + other + " bits: a edição de " + other +
            " bits dos programas o usa"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation site(2);
    // Named as the host names it: the extension tells nothing.
    const std::string access = site.folder.File("DADOS.DB");
    WriteFile(access, AccessPage(c.engine));
    RegisteredOdbcDrivers drivers(c.drivers);
    const Ended run = RunToEnd(JobOn(site, access, drivers));
    for (const std::string& part : c.says) ExpectStoppedBeforePrinting(site, run, part);
  }
}

TEST(OdbcRefusalsTest, AFileDsnsPasswordIsRefusedWhenAllMayReadItAndNeverShown) {
  if (!Exists(BuiltProgram(kOdbcModule))) GTEST_SKIP() << "no ODBC module built";
  Installation site(2);
  RegisteredOdbcDrivers drivers({}, true);
  // A database the driver cannot open: its failure must not quote the keys.
  const std::string dsn = site.folder.File("Cobranca.dsn");
  WriteFile(dsn, "[ODBC]\r\nDRIVER=SQLite3\r\nDatabase=" + site.folder.File("nenhuma.db") +
                     "\r\nPWD=" + kSegredo + "\r\n");

  ::chmod(dsn.c_str(), 0644);
  const Ended open = RunToEnd(JobOn(site, dsn, drivers));
  ExpectStoppedBeforePrinting(site, open, "qualquer usuário desta máquina pode lê-lo");
  ExpectStoppedBeforePrinting(site, open, "BANSLIP_DB_PASSWORD");

  ::chmod(dsn.c_str(), 0600);
  const Ended kept = RunToEnd(JobOn(site, dsn, drivers));
  EXPECT_EQ(kept.status, 1) << kept.output;
  EXPECT_EQ(kept.output.find("qualquer usuário"), std::string::npos) << kept.output;
  EXPECT_TRUE(Entries(site.printer()).empty());

  for (const Ended* run : {&open, &kept}) {
    EXPECT_EQ(run->output.find(kSegredo), std::string::npos) << run->output;
  }
  EXPECT_EQ(ReadFile(site.log()).find(kSegredo), std::string::npos) << ReadFile(site.log());
}

// The module's file with the driver manager's name changed, as a machine
// without unixODBC would load it: the same bytes, the library looked for
// nowhere to be found.
void WriteModuleWithoutDriverManager(const std::string& path) {
  std::string bytes = ReadFile(BuiltProgram(kOdbcModule));
  const std::string needed("libodbc.so.2\0", 13);
  const size_t at = bytes.find(needed);
  ASSERT_NE(at, std::string::npos) << "the module does not name libodbc.so.2";
  bytes.replace(at, needed.size(), std::string("libodbc.so.0\0", 13));
  WriteFile(path, bytes);
  ::chmod(path.c_str(), 0755);
}

TEST(OdbcRefusalsTest, WithoutTheModuleOrTheDriverManagerAFileDsnIsReportedAndSqliteStillRuns) {
  if (!Exists(BuiltProgram(kOdbcModule))) GTEST_SKIP() << "no ODBC module built";
  const struct {
    const char* name;
    bool patched;  // else removed
    std::string says;
  } cases[] = {
      {"module missing", false, std::string(kOdbcModule) + "'"},
      {"driver manager missing", true, "libodbc.so.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation site(2);
    const std::string module = site.app() + "/" + kOdbcModule;
    std::filesystem::remove(module);
    if (c.patched) WriteModuleWithoutDriverManager(module);
    const std::string dsn = site.folder.File("Cobranca.dsn");
    WriteFile(dsn, "[ODBC]\r\nDRIVER=SQLite3\r\nDatabase=" + site.host.path() + "\r\n");
    RegisteredOdbcDrivers drivers({}, true);
    const Ended run = RunToEnd(JobOn(site, dsn, drivers));
    ExpectStoppedBeforePrinting(site, run, "Ocorreu o erro 48 - ");
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;

    const Ended sqlite = RunToEnd(site.Job());
    EXPECT_EQ(sqlite.status, 0) << sqlite.output;
    EXPECT_EQ(site.Marked(), site.ids);
  }
}

}  // namespace
}  // namespace banslip::reliability
