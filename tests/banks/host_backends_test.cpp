// The table of host database backends: which row takes what the command
// line names, what the engine then does with it on real files, and the
// modules the check lists.
#include "banks/host_backends.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "banks/host_database_engine.h"
#include "platform/module_entries.h"
#include "platform/odbc_drivers.h"
#include "tests/support/files.h"
#include "tests/support/host_database.h"
#include "tests/support/odbc_drivers.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace banslip {
namespace {

using testing::TempFolder;

constexpr const char* kAceDriver = "Microsoft Access Driver (*.mdb, *.accdb)";
constexpr const char* kJetDriver = "Microsoft Access Driver (*.mdb)";

// An Access file's first page: a version word, then the engine's name at
// offset 4, padded to a whole page as Access writes them.
std::string AccessFile(const char* engine, size_t page) {
  std::string bytes("\x00\x01\x00\x00", 4);
  bytes += engine;
  bytes.push_back('\0');
  bytes.resize(page, '\x5A');
  return bytes;
}

TEST(HostBackendsTest, EachFieldGoesToTheRowThatRecognisesIt) {
  // The Access rows open the file's full path, which these heads have none of,
  // once this edition reaches a driver that opens it.
  testing::RegisteredOdbcDrivers registered({{kAceDriver, kProgramBits}});
  const std::string kAccessTarget = "DBQ={};Exclusive=0;ReadOnly=0;ImplicitCommitSync=Yes";
  std::mt19937 random(11);
  std::string encrypted(4096, '\0');
  for (char& c : encrypted) c = static_cast<char>(random());
  const struct {
    const char* name;
    std::optional<std::string> head;  // nothing: the field names no regular file
    bool others_may_read;
    const char* row;
    Recognition::Answer answer;
    std::string target;
    int refusal = 0;
  } cases[] = {
      {"no such file", std::nullopt, false, "SQLite", Recognition::kMine, ""},
      {"empty file", "", false, "SQLite", Recognition::kMine, ""},
      {"plain SQLite file", std::string("SQLite format 3\0\x10\0\x01\x01", 20), true, "SQLite",
       Recognition::kMine, ""},
      {"encrypted SQLite file", encrypted, true, "SQLite", Recognition::kMine, ""},
      {"connection URI", "postgresql://cobranca@db1/erp\n", true, "PostgreSQL",
       Recognition::kMine, "postgresql://cobranca@db1/erp"},
      {"connection keywords after a comment", "# escritório\nhost=db1 dbname=erp\n", true,
       "PostgreSQL", Recognition::kMine, "host=db1 dbname=erp"},
      {"password, only its owner may read it", "host=db1 password=segredo\n", false,
       "PostgreSQL", Recognition::kMine, "host=db1 password=segredo"},
      {"password every user may read", "host=db1 password=segredo\n", true, "PostgreSQL",
       Recognition::kRefused, "", err::kWrongPassword},
      {"text that is no connection file", "Lista de compras\nleite\n", true, "PostgreSQL",
       Recognition::kRefused, "", err::kNotADatabase},
      // Told before SQLite would take them for encrypted files with another
      // password, whatever their name.
      {"Access 97 (Jet 3)", AccessFile("Standard Jet DB", 2048), true, "Access (Jet)",
       Recognition::kMine, kAccessTarget},
      {"Access 2000-2003 (Jet 4)", AccessFile("Standard Jet DB", 4096), true, "Access (Jet)",
       Recognition::kMine, kAccessTarget},
      {"Access 2007 and later (ACE)", AccessFile("Standard ACE DB", 4096), true, "Access (ACE)",
       Recognition::kMine, kAccessTarget},
      // Told before the connection file's row would refuse "[ODBC]".
      {"File DSN", "[ODBC]\r\nDRIVER=SQLite3\r\nDatabase=/srv/erp.db\r\n", true,
       "DSN de arquivo", Recognition::kMine, "DRIVER={SQLite3};Database=/srv/erp.db"},
      {"File DSN with a password every user may read", "[ODBC]\nDRIVER=SQLite3\nPWD=segredo\n",
       true, "DSN de arquivo", Recognition::kRefused, "", err::kWrongPassword},
      {"INI text that is no File DSN", "[Imprime Bloqueto]\nNome=Matricial\n", true,
       "DSN de arquivo", Recognition::kRefused, "", err::kNotADatabase},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NamedDatabase named{"ERP.DB", std::nullopt, {}};
    if (c.head) named.head = FileHead{*c.head, c.others_may_read};
    const ChosenBackend chosen = ChooseHostBackend(named);
    ASSERT_NE(chosen.backend, nullptr);
    EXPECT_STREQ(chosen.backend->name, c.row);
    EXPECT_EQ(chosen.recognition.answer, c.answer);
    EXPECT_EQ(chosen.recognition.target, c.target);
    if (c.answer == Recognition::kRefused) {
      EXPECT_EQ(chosen.recognition.refusal.number, c.refusal);
      EXPECT_NE(chosen.recognition.refusal.description.find("'ERP.DB'"), std::string::npos)
          << chosen.recognition.refusal.description;
    }
  }
}

// What a new row must give, so that the engine and the check can use it.
TEST(HostBackendsTest, EveryRowIsWhole) {
  const std::span<const HostBackend> rows = HostBackends();
  ASSERT_FALSE(rows.empty());
  const NamedDatabase nothing{"ERP.DB", std::nullopt, {}};
  EXPECT_EQ(rows.back().recognise(nothing).answer, Recognition::kMine)
      << "the last row takes what is left";
  for (const HostBackend& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NE(row.recognise, nullptr);
    const bool module = row.module != nullptr;
    EXPECT_NE(row.open_linked != nullptr, module) << "linked or a module, one of the two";
    EXPECT_EQ(row.entry != nullptr, module);
    EXPECT_EQ(row.open_with_entry != nullptr, module);
    EXPECT_EQ(row.missing_note != nullptr, module);
  }
}

// Through the engine, on real files: the refusals, the advice on what
// SQLite cannot open, and the module loaded only for a database of its kind.
TEST(HostBackendsTest, EngineOpensThroughTheRowChosen) {
  TempFolder folder;
  TempFolder no_modules;
  const std::string sqlite = folder.File("Base.db");
  testing::HostDatabase host(sqlite, "Senha-Tabela");
  const std::string access = folder.File("Base.mdb");
  testing::WriteFile(access, AccessFile("Standard Jet DB", 4096));
  const std::string text = folder.File("Lista.txt");
  testing::WriteFile(text, "Lista de compras\n");
  const std::string connection = folder.File("Base.pgconn");
  testing::WriteFile(connection, "host=db1 dbname=erp\n");
  ::chmod(connection.c_str(), 0600);
  const std::string dsn = folder.File("Base.dsn");
  testing::WriteFile(dsn, "[ODBC]\r\nDRIVER=SQLite3\r\nDatabase=" + sqlite + "\r\n");
  const std::string open_dsn = folder.File("Aberto.dsn");
  testing::WriteFile(open_dsn, "[ODBC]\r\nDRIVER=SQLite3\r\nPWD=segredo\r\n");
  ::chmod(open_dsn.c_str(), 0644);

  const struct {
    const char* name;
    std::string path;
    std::string password;
    int number;  // 0: opens
    std::string says;
  } cases[] = {
      {"SQLite file, no module needed", sqlite, "Senha-Tabela", 0, ""},
      {"wrong password, told where it comes from", sqlite, "Outra", err::kWrongPassword,
       "BANSLIP_DB_PASSWORD"},
      {"Access file without its module", access, "Senha-Tabela", err::kModuleNotLoaded,
       no_modules.File(kOdbcModule)},
      {"File DSN without its module", dsn, "", err::kModuleNotLoaded,
       no_modules.File(kOdbcModule)},
      {"File DSN whose password every user may read", open_dsn, "", err::kWrongPassword,
       "outros usuários"},
      {"text that is no connection file", text, "", err::kNotADatabase, "arquivo de conexão"},
      {"connection file without its module", connection, "", err::kModuleNotLoaded,
       no_modules.File(kPostgresModule)},
  };
  testing::RegisteredOdbcDrivers registered({{kAceDriver, kProgramBits}});
  HostDatabaseEngine engine(200, no_modules.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      std::unique_ptr<Database> database = engine.OpenDatabase(c.path, c.password);
      EXPECT_EQ(c.number, 0) << "opened";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number, c.number) << failure.description;
      EXPECT_NE(failure.description.find(c.says), std::string::npos) << failure.description;
    }
  }
}

// The Access row opens the file by its full path, whatever folder the
// command line names it from.
TEST(HostBackendsTest, AnAccessFileIsOpenedByItsFullPath) {
  TempFolder folder;
  std::filesystem::create_directory(folder.File("Cobrança"));
  const std::string access = folder.File("Cobrança/ERP.MDB");
  testing::WriteFile(access, AccessFile("Standard Jet DB", 4096));
  testing::RegisteredOdbcDrivers registered({{kAceDriver, kProgramBits}});
  const std::string target = "DBQ={" + access + "};Exclusive=0;ReadOnly=0;ImplicitCommitSync=Yes";

  EXPECT_EQ(ChooseHostBackend(NameHostDatabase(access)).recognition.target, target);
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  const Recognition relative = ChooseHostBackend(NameHostDatabase("Cobrança/erp.mdb")).recognition;
  std::filesystem::current_path(here);
  EXPECT_EQ(relative.target, target) << "named in other letters, from its folder's parent";
}

// An Access file that no driver of this edition opens is refused with what
// to install, before the module is loaded: on Linux, where no Access driver
// exists, and on Windows where the Access driver is of the other bitness.
TEST(HostBackendsTest, AnAccessFileNoDriverOpensIsRefusedBeforeTheModule) {
  TempFolder folder;
  TempFolder no_modules;
  const std::string jet = folder.File("ERP.MDB");
  testing::WriteFile(jet, AccessFile("Standard Jet DB", 4096));
  const std::string ace = folder.File("Erp.accdb");
  testing::WriteFile(ace, AccessFile("Standard ACE DB", 4096));
  const int other_bits = kProgramBits == 64 ? 32 : 64;
  const struct {
    const char* name;
    std::vector<testing::RegisteredDriver> drivers;
    const std::string& path;
    std::vector<std::string> says;
  } cases[] = {
      {"no driver at all", {}, ace, {kAceDriver, "Microsoft Access Database Engine de"}},
      {"Windows' Jet driver for an ACE file", {{kJetDriver, kProgramBits}}, ace, {kAceDriver}},
      {"the driver of the other bitness",
       {{kAceDriver, other_bits}, {kJetDriver, other_bits}},
       jet,
       {kJetDriver, "a edição de " + std::to_string(other_bits) + " bits dos programas o usa"}},
      {"the driver there, its file gone", {{kAceDriver, 0}}, jet, {kAceDriver}},
  };
  HostDatabaseEngine engine(200, no_modules.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RegisteredOdbcDrivers registered(c.drivers);
    try {
      engine.OpenDatabase(c.path, "lurgatin");
      ADD_FAILURE() << "opened";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number, err::kModuleNotLoaded);
      EXPECT_EQ(failure.description.find(kOdbcModule), std::string::npos)
          << "the module was looked for: " << failure.description;
      for (const std::string& part : c.says) {
        EXPECT_NE(failure.description.find(part), std::string::npos)
            << part << "\n" << failure.description;
      }
    }
  }
}

// One line of the check for each module of the rows, in the table's order,
// however many rows it serves.
TEST(HostBackendsTest, CheckListsEachModuleRow) {
  std::vector<const HostBackend*> module_rows;
  for (const HostBackend& row : HostBackends()) {
    if (row.module == nullptr) continue;
    if (std::none_of(module_rows.begin(), module_rows.end(),
                     [&](const HostBackend* listed) { return listed->module == row.module; })) {
      module_rows.push_back(&row);
    }
  }
  TempFolder empty;
  const std::vector<ModuleCheck> missing = CheckBackendModules(empty.path());
  ASSERT_EQ(missing.size(), module_rows.size());
  for (size_t i = 0; i < missing.size(); ++i) {
    SCOPED_TRACE(missing[i].module);
    EXPECT_EQ(missing[i].module, module_rows[i]->module);
    EXPECT_FALSE(missing[i].required) << "only a database of its kind needs it";
    ASSERT_TRUE(missing[i].failure);
    EXPECT_EQ(missing[i].failure->number, err::kModuleNotLoaded);
    EXPECT_NE(missing[i].failure->description.find(empty.File(missing[i].module)),
              std::string::npos)
        << missing[i].failure->description;
  }
  const auto postgres = std::find_if(missing.begin(), missing.end(), [](const ModuleCheck& m) {
    return m.module == kPostgresModule;
  });
  ASSERT_NE(postgres, missing.end());
  EXPECT_EQ(postgres->failed_note, " ausente (só uma base num servidor PostgreSQL precisa dele)");

  const std::string built =
      std::filesystem::path(testing::BuiltProgram("banslip347")).parent_path().string();
  if (!testing::Exists(built + "/" + kPostgresModule)) GTEST_SKIP() << "no PostgreSQL module built";
  for (const ModuleCheck& present : CheckBackendModules(built)) {
    if (present.module != kPostgresModule) continue;
    EXPECT_FALSE(present.failure) << present.failure->description;
  }
}

}  // namespace
}  // namespace banslip
