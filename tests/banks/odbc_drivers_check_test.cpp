// The check's line of ODBC drivers: each by the edition that reaches it, and
// what an Access file on the command line would be opened with.
#include "banks/odbc_drivers_check.h"

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace banslip {
namespace {

// The two names differ only in the extensions they list, and the expected findings below repeat
// both letter for letter, so a change here must be made there too.
constexpr const char* kAce = "Microsoft Access Driver (*.mdb, *.accdb)";
constexpr const char* kJet = "Microsoft Access Driver (*.mdb)";

// Builds a 4096-byte page: four version bytes, the engine's name from offset 4, then zeros, which
// also end the name.
std::string AccessPage(const char* engine) {
  // The length 4 is needed because the literal starts with a zero byte, where a plain C string
  // would end and leave nothing.
  std::string bytes("\x00\x01\x00\x00", 4);
  bytes += engine;
  bytes.resize(4096, '\0');
  return bytes;
}

TEST(OdbcDriversCheckTest, NamesEachDriverByEditionAndTheAccessFilesDriver) {
  testing::TempFolder folder;
  const std::string jet = folder.File("ERP.MDB");
  testing::WriteFile(jet, AccessPage("Standard Jet DB"));
  const std::string ace = folder.File("ERP.ACCDB");
  testing::WriteFile(ace, AccessPage("Standard ACE DB"));
  const std::string sqlite = folder.File("Base.db");
  // Sixteen counts the closing zero byte of the header; without the length the file would hold
  // only 15 bytes.
  testing::WriteFile(sqlite, std::string("SQLite format 3\0", 16));
  const struct {
    const char* name;
    std::string field;
    // Each entry is a name, then whether 32-bit and whether 64-bit programs reach it: {kJet, true,
    // false} is 32-bit only, and two falses mean the driver's file is gone.
    std::vector<InstalledOdbcDriver> installed;
    // Passed in like the driver list, so one build covers both editions whatever the computer has
    // registered.
    int program_bits;
    // True only for the ACE file that no 64-bit driver opens; having no drivers at all is no
    // failure when the field names a SQLite file.
    bool failed;
    std::string finding;
  } cases[] = {
      {"none at all", sqlite, {}, 64, false, "nenhum registrado neste computador"},
      {"by edition, a database that needs none",
       sqlite,
       {{"SQLite3", true, true}, {kJet, true, false}, {"Velho", false, false}},
       64,
       false,
       "para programas de 64 bits, como estes: 'SQLite3'; só para os de 32 bits: "
       "'Microsoft Access Driver (*.mdb)'; registrados, sem o arquivo do driver: 'Velho'"},
      {"a Jet file opened with Windows' own driver",
       jet,
       {{kJet, true, false}},
       32,
       false,
       "para programas de 32 bits, como estes: 'Microsoft Access Driver (*.mdb)'; o arquivo do "
       "Access '" + jet + "' seria aberto com 'Microsoft Access Driver (*.mdb)'"},
      {"an ACE file the 64-bit programs cannot open",
       ace,
       {{kJet, true, false}, {kAce, true, false}},
       64,
       true,
       "para programas de 64 bits, como estes: nenhum; só para os de 32 bits: "
       "'Microsoft Access Driver (*.mdb)', 'Microsoft Access Driver (*.mdb, *.accdb)'; nenhum "
       "abre o arquivo do Access '" + ace + "', um arquivo do Access 2007 ou posterior (ACE): "
       "a linha da base de dados diz o que instalar"},
      {"a field that names no file", folder.File("nada.mdb"), {{kAce, true, true}}, 64, false,
       "para programas de 64 bits, como estes: 'Microsoft Access Driver (*.mdb, *.accdb)'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OdbcDriversFinding found = CheckOdbcDrivers(c.field, c.installed, c.program_bits);
    EXPECT_EQ(found.failed, c.failed);
    // The whole text is compared, so the order of the groups and the punctuation count as well.
    EXPECT_EQ(found.finding, c.finding);
  }
}

}  // namespace
}  // namespace banslip
