// Dependencies run downward: a file of a layered folder includes only files of
// its own folder and of the folders below it. The test reads the #include
// lines of every source and names each upward include by file and line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace banslip {
namespace {

namespace fs = std::filesystem;

// The layered folders, top first. A folder may include itself and the levels
// below its own; folders that share a level (the implementations of the
// seams) may not include one another. A new folder goes into its place in
// this list. Folders not listed here (tests, tools, bench, fuzz) may include
// anything, but no layer includes them.
using Layers = std::vector<std::vector<std::string>>;
// The real services share one level: the shared code above the seams reaches
// them only through platform/, and only the programs' entries wire them.
const Layers kLayers = {{"banks"},
                        {"cups", "fltk", "sqlite", "postgres", "odbc", "posix", "windows"},
                        {"job"},
                        {"slip"},
                        {"printer"},
                        {"sql", "spool"},
                        {"platform"},
                        {"values"}};

struct Violation {
  std::string file;  // relative to the source root
  int line;
  std::string included;
};

// Level of `top` in `layers`, or -1 when it is not a layer.
int Rank(const Layers& layers, const std::string& top) {
  for (size_t level = 0; level < layers.size(); ++level) {
    const std::vector<std::string>& peers = layers[level];
    if (std::find(peers.begin(), peers.end(), top) != peers.end()) return static_cast<int>(level);
  }
  return -1;
}

std::string TopFolder(const fs::path& relative) {
  return relative.begin() == relative.end() ? "" : relative.begin()->string();
}

// Every quoted #include of the layered folders' sources under `root` that
// names a project file (as "folder/file.h" from the root, or beside the
// includer) of a folder it may not include.
std::vector<Violation> UpwardIncludes(const fs::path& root, const Layers& layers) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<Violation> found;
  std::vector<std::string> folders;
  for (const std::vector<std::string>& peers : layers) {
    folders.insert(folders.end(), peers.begin(), peers.end());
  }
  for (const std::string& layer : folders) {
    if (!fs::is_directory(root / layer)) continue;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / layer)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() ||
          (extension != ".h" && extension != ".cpp" && extension != ".cc" && extension != ".hpp")) {
        continue;
      }
      const fs::path relative = fs::relative(entry.path(), root);
      const std::string own_folder = TopFolder(relative);
      const int own = Rank(layers, own_folder);
      std::ifstream in(entry.path());
      std::string text;
      for (int number = 1; std::getline(in, text); ++number) {
        std::smatch match;
        if (!std::regex_search(text, match, kInclude)) continue;
        const std::string included = match[1];
        fs::path target;
        if (fs::exists(root / included)) {
          target = fs::path(included);
        } else if (fs::exists(entry.path().parent_path() / included)) {
          target = fs::relative(fs::weakly_canonical(entry.path().parent_path() / included), root);
        } else {
          continue;  // not a file of this project
        }
        const std::string their_folder = TopFolder(target);
        const int theirs = Rank(layers, their_folder);
        if (theirs < own || (theirs == own && their_folder != own_folder)) {
          found.push_back({relative.generic_string(), number, included});
        }
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const Violation& a, const Violation& b) {
    return std::tie(a.file, a.line) < std::tie(b.file, b.line);
  });
  return found;
}

std::string Describe(const std::vector<Violation>& violations) {
  std::string text;
  for (const Violation& v : violations) {
    text += v.file + ":" + std::to_string(v.line) + ": includes \"" + v.included + "\"\n";
  }
  return text;
}

TEST(IncludeDirectionTest, NoLayerIncludesOneAboveIt) {
  const std::vector<Violation> violations = UpwardIncludes(BANSLIP_SOURCE_DIR, kLayers);
  EXPECT_TRUE(violations.empty()) << "upward includes:\n" << Describe(violations);
}

// The check itself, on a small tree: it names file and line of each upward
// include and of each include between two folders of one level, and lets
// through includes downward, within a folder, beside the file, of system
// headers and from folders outside the layers.
TEST(IncludeDirectionTest, NamesFileAndLineOfEachUpwardInclude) {
  testing::TempFolder folder;
  const fs::path root = folder.path();
  const auto write = [&](const std::string& path, const std::string& text) {
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path) << text;
  };
  write("job/job.h", "#pragma once\n#include \"slip/slip.h\"\n");
  write("job/other.h", "#pragma once\n");
  write("slip/slip.h", "#pragma once\n#include <vector>\n#include \"printer/printer.h\"\n");
  write("slip/slip.cpp",
        "#include \"slip/slip.h\"\n"
        "\n"
        "  #  include \"job/job.h\"  // upward\n"
        "#include \"local.h\"\n"
        "#include \"gtest/gtest.h\"\n");
  write("slip/local.h", "#pragma once\n");
  write("printer/printer.h", "#pragma once\n#include \"../job/other.h\"\n");
  write("printer/peer.h", "#pragma once\n#include \"spooler/spooler.h\"\n");
  write("spooler/spooler.h", "#pragma once\n#include \"platform/base.h\"\n");
  write("platform/base.h", "#pragma once\n#include \"tests/helper.h\"\n");
  write("tests/helper.h", "#pragma once\n#include \"job/job.h\"\n");
  // The real services: a job that reaches one past its seam, and two
  // services that lean on each other, are both named.
  write("job/reach.cpp", "#include \"posix/files.h\"\n#include \"platform/base.h\"\n");
  write("posix/files.h", "#pragma once\n#include \"job/other.h\"\n#include \"platform/base.h\"\n");
  write("cups/module.cpp", "#include \"posix/files.h\"\n");

  const std::vector<Violation> violations =
      UpwardIncludes(root, {{"banks"},
                            {"cups", "posix"},
                            {"job"},
                            {"slip"},
                            {"printer", "spooler"},
                            {"platform"}});
  EXPECT_EQ(Describe(violations),
            "cups/module.cpp:1: includes \"posix/files.h\"\n"
            "job/reach.cpp:1: includes \"posix/files.h\"\n"
            "platform/base.h:2: includes \"tests/helper.h\"\n"
            "printer/peer.h:2: includes \"spooler/spooler.h\"\n"
            "printer/printer.h:2: includes \"../job/other.h\"\n"
            "slip/slip.cpp:3: includes \"job/job.h\"\n");
}

}  // namespace
}  // namespace banslip
