/*
 * Runs the file system class against real files in a folder made for each test and removed after
 * it. The tests cover telling files from folders, making folders, and appending, where earlier
 * content must survive later writes, a refused write and several processes writing at once.
 * Results are read back through a separate stream, so the class is not checked by its own reading.
 */
#include "platform/real_file_system.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/failure.h"

namespace banslip {
namespace {

class RealFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/banslip-fs-XXXXXX";
    // mkdtemp writes the final name over the X characters, so pattern must be a writable array.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override {
    // Gives the owner full rights on the root again, without which its entries could not be
    // removed.
    std::filesystem::permissions(root, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(root);
  }
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string root;
  RealFileSystem fs;
};

TEST_F(RealFileSystemTest, ExistenceTests) {
  std::ofstream(root + "/file.txt") << "x";
  EXPECT_TRUE(fs.CanOpenForReading(root + "/file.txt"));
  // On Linux a plain open for reading succeeds on a folder, so the class has to rule folders out
  // itself.
  EXPECT_FALSE(fs.CanOpenForReading(root));
  EXPECT_FALSE(fs.CanOpenForReading(root + "/missing"));
  EXPECT_FALSE(fs.CanOpenForReading(""));
  EXPECT_EQ(Read(root + "/file.txt"), "x");

  EXPECT_TRUE(fs.IsFolder(root));
  EXPECT_TRUE(fs.IsFolder(root + "/"));
  EXPECT_FALSE(fs.IsFolder(root + "/file.txt"));
  EXPECT_FALSE(fs.IsFolder(root + "/missing"));
  EXPECT_FALSE(fs.IsFolder(""));
}

TEST_F(RealFileSystemTest, CreateFolder) {
  fs.CreateFolder(root + "/LOGs/");
  EXPECT_TRUE(fs.IsFolder(root + "/LOGs"));
  fs.CreateFolder(root + "/LOGs");  // already there: nothing to do

  std::ofstream(root + "/file") << "x";
  EXPECT_THROW(fs.CreateFolder(root + "/file"), Failure);
  // Missing parents are not made along the way.
  EXPECT_THROW(fs.CreateFolder(root + "/missing/child"), Failure);
}

TEST_F(RealFileSystemTest, AppendNeverShortens) {
  const std::string path = root + "/log.txt";
  fs.AppendToFile(path, "one\r\n");
  fs.AppendToFile(path, "two\r\n");
  EXPECT_EQ(Read(path), "one\r\ntwo\r\n");
}

TEST_F(RealFileSystemTest, AppendToReadOnlyFileFails) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes through file permissions";
  const std::string path = root + "/log.txt";
  fs.AppendToFile(path, "kept\r\n");
  chmod(path.c_str(), 0444);
  EXPECT_THROW(fs.AppendToFile(path, "lost\r\n"), Failure);
  EXPECT_EQ(Read(path), "kept\r\n");
}

TEST_F(RealFileSystemTest, ProcessesAppendingAtOnceLoseNoLine) {
  const std::string path = root + "/log.txt";
  constexpr int kProcesses = 8;
  constexpr int kLines = 200;
  for (int p = 0; p < kProcesses; ++p) {
    if (fork() == 0) {
      RealFileSystem child;
      // The process number has one digit, so every line has the same length; ten or more processes
      // would break the length check below.
      const std::string line = "process " + std::to_string(p) + std::string(100, 'x') + "\r\n";
      for (int i = 0; i < kLines; ++i) child.AppendToFile(path, line);
      // _exit ends the child here, before it can go on into the parent's checks or TearDown, which
      // would delete the shared folder.
      _exit(0);
    }
  }
  for (int p = 0; p < kProcesses; ++p) wait(nullptr);
  std::istringstream text(Read(path));
  std::string line;
  int count = 0;
  while (std::getline(text, line)) {
    ++count;
    // getline drops the LF and keeps the CR: 9 + 100 + 1 = 110 characters. Lines mixed into each
    // other would miss this length.
    ASSERT_EQ(line.size(), std::string("process 0").size() + 100 + 1) << line;
    ASSERT_EQ(line.back(), '\r');
  }
  EXPECT_EQ(count, kProcesses * kLines);
}

}  // namespace
}  // namespace banslip
