// Telling an Access file by its first bytes, the drivers of its engine, and
// the connection string it is opened with.
#include "odbc/access_file.h"

#include <gtest/gtest.h>

#include <string_view>

namespace banslip {
namespace {

// Builds the first bytes of an Access file in memory and checks which engine they name, then which
// drivers that engine accepts and the connection string a path is opened with. Page lays out a
// 4096-byte first page that the first test feeds whole, shifted or cut short. The later tests
// start from an engine or a path, so no Access file or installed driver is needed.
std::string Page(std::string_view engine) {
  // The length is given because the literal begins with a NUL; without it the string would start
  // out empty.
  std::string bytes("\x00\x01\x00\x00", 4);
  bytes += engine;
  bytes.push_back('\0');
  bytes.resize(4096, '\x5A');
  return bytes;
}

TEST(AccessFileTest, TellsTheEngineByTheFirstBytes) {
  const struct {
    const char* name;
    std::string head;
    std::optional<AccessEngine> engine;
  } cases[] = {
      {"Jet", Page("Standard Jet DB"), AccessEngine::kJet},
      {"ACE", Page("Standard ACE DB"), AccessEngine::kAce},
      {"the name elsewhere", "xx" + Page("Standard Jet DB"), std::nullopt},
      {"a longer name", Page("Standard Jet DBX"), std::nullopt},
      {"cut before the name ends", Page("Standard Jet DB").substr(0, 12), std::nullopt},
      {"SQLite file", std::string("SQLite format 3\0\x10\0\x01\x01", 20), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AccessEngineOf(c.head), c.engine);
  }
}

TEST(AccessFileTest, AnAceFileNeedsTheAccessDatabaseEngine) {
  const auto names = [](AccessEngine engine) {
    std::vector<std::string> drivers;
    // The list ends with a null pointer, and the comparisons below fix the order of its names as
    // well.
    for (const char* const* d = AccessDrivers(engine); *d != nullptr; ++d) drivers.push_back(*d);
    return drivers;
  };
  EXPECT_EQ(names(AccessEngine::kAce),
            std::vector<std::string>{"Microsoft Access Driver (*.mdb, *.accdb)"});
  EXPECT_EQ(names(AccessEngine::kJet),
            (std::vector<std::string>{"Microsoft Access Driver (*.mdb, *.accdb)",
                                      "Microsoft Access Driver (*.mdb)"}));
}

TEST(AccessFileTest, OpensSharedWithWaitedCommits) {
  // Within braces a closing brace is doubled, so {1} becomes {1}}, while the semicolon stands as
  // it is.
  EXPECT_EQ(AccessConnectionString("C:\\ERP {1};x.mdb"),
            "DBQ={C:\\ERP {1}};x.mdb};Exclusive=0;ReadOnly=0;ImplicitCommitSync=Yes");
}

}  // namespace
}  // namespace banslip
