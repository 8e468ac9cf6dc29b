/*
 * Runs ResolvePath against a small tree of real files whose names differ in case, accents,
 * separators and encoding. The fixture builds the tree anew for each test, and In() turns a name
 * relative to it into a full path. The tests then compare the answer with the exact spelling on
 * disk, for absolute, backslashed and relative input.
 */
#include "platform/path_resolver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_folder.h"

namespace banslip {
namespace {

namespace fs = std::filesystem;

class PathResolverTest : public ::testing::Test {
 protected:
  PathResolverTest() {
    // Pares needs a file system that tells case apart: elsewhere x.db and X.DB would be one file,
    // and the ambiguous cases would lose their second candidate.
    for (const char* name :
         {"Dados/Base.db", "Dados/cfg.ini", "Ações/Relatório.db", "Pares/x.db", "Pares/X.DB",
          "Pares/Dois.db", "Pares/dois.DB", "Back\\Slash.db", "Bytes/\xff.db"}) {
      const fs::path file = fs::path(folder_.path()) / name;
      fs::create_directories(file.parent_path());
      std::ofstream(file) << "x";
    }
  }

  std::string In(const std::string& relative) const { return folder_.path() + "/" + relative; }

  testing::TempFolder folder_;
};

TEST_F(PathResolverTest, FindsTheSpellingOnDiskOrNothing) {
  struct Case {
    std::string given;     // under the folder
    const char* expected;  // under the folder; nullptr: not found
  };
  const Case cases[] = {
      {"Dados/Base.db", "Dados/Base.db"},
      {"DADOS/BASE.DB", "Dados/Base.db"},
      {"dados/CFG.INI", "Dados/cfg.ini"},
      {"AÇÕES/RELATÓRIO.DB", "Ações/Relatório.db"},
      {"DADOS\\BASE.DB", "Dados/Base.db"},
      {"Dados\\Base.db", "Dados/Base.db"},
      {"DADOS//BASE.DB", "Dados/Base.db"},
      // A name holding "\" exists as given and, upper-cased, as one component.
      {"Back\\Slash.db", "Back\\Slash.db"},
      {"BACK\\SLASH.DB", "Back\\Slash.db"},
      // Two spellings: the exact one wins; without it the name is ambiguous.
      {"Pares/X.DB", "Pares/X.DB"},
      {"PARES/X.db", nullptr},
      {"PARES/DOIS.DB", nullptr},
      {"DADOS/NADA.DB", nullptr},
      {"NADA/BASE.DB", nullptr},
      {"DADOS/BASE.DB/MAIS", nullptr},
      // Bytes that are not UTF-8 only ever match themselves.
      {"BYTES/\xff.DB", nullptr},
      {"BYTES/\xfe.db", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const std::optional<std::string> resolved = ResolvePath(In(c.given));
    if (c.expected == nullptr) {
      // The message is evaluated only when the expectation fails, so the optional holds a value
      // whenever it is dereferenced.
      EXPECT_FALSE(resolved.has_value()) << *resolved;
    } else {
      EXPECT_EQ(resolved, In(c.expected));
    }
  }
  // Kept out of the table because In("") would give the folder with a trailing slash, not an empty
  // path.
  EXPECT_FALSE(ResolvePath("").has_value());
}

TEST_F(PathResolverTest, BackslashesAloneMakeAnAbsolutePath) {
  std::string windows_style = folder_.path() + "/DADOS/BASE.DB";
  // The leading slash changes too, so "/tmp/a" would become "\tmp\a", with no "/" left to mark the
  // root.
  for (char& c : windows_style) c = c == '/' ? '\\' : c;
  EXPECT_EQ(ResolvePath(windows_style), In("Dados/Base.db"));
}

TEST_F(PathResolverTest, RelativePathsStayRelative) {
  const fs::path before = fs::current_path();
  // The working directory belongs to the whole process, so both calls run before it is put back,
  // and the checks come after.
  fs::current_path(folder_.path());
  const auto resolved = ResolvePath("DADOS/BASE.DB");
  const auto dotted = ResolvePath("./DADOS/../DADOS/BASE.DB");
  fs::current_path(before);
  EXPECT_EQ(resolved, "Dados/Base.db");
  EXPECT_EQ(dotted, "./Dados/../Dados/Base.db");
}

}  // namespace
}  // namespace banslip
