#include "posix/spool_leftover.h"
#include "spool/leftover_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/temp_folder.h"

namespace banslip {
namespace {

// A file of `size` bytes at `path`, a hole but for `pages` written at their
// offsets; true when the file system made it.
bool MakeSparse(const std::string& path, off_t size,
                const std::vector<std::pair<off_t, std::string>>& pages) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool made = ::ftruncate(fd, size) == 0;
  for (const auto& [at, bytes] : pages) {
    made =
        made && ::pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
  }
  ::close(fd);
  return made;
}

CountedPages Count(const std::string& path, int flags = O_RDONLY) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  struct stat info;
  EXPECT_EQ(::fstat(fd, &info), 0);
  const CountedPages counted = CountWholePages(fd, info);
  ::close(fd);
  return counted;
}

// An 8 GB file, nearly all hole: its pages are counted exactly, at the cost
// of the bytes that are there, not of its size.
TEST(SpoolLeftoverTest, ABigFileCostsWhatItHoldsNotItsSize) {
  testing::TempFolder folder;
  const std::string path = folder.File(".Tavlo-1-2.part");
  constexpr off_t kGiB = off_t{1} << 30;
  ASSERT_TRUE(MakeSparse(path, 8 * kGiB,
                         {{0, "\rpage 1\f"}, {3 * kGiB, "page 2\fpage 3\f"}, {7 * kGiB, "half"}}));
  const auto start = std::chrono::steady_clock::now();
  const CountedPages counted = Count(path);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(counted.unread, 0);
  EXPECT_EQ(counted.whole.pages, 3);
  EXPECT_EQ(counted.whole.bytes, 3 * kGiB + 14);
  EXPECT_LT(seconds, 1.0) << "the holes were read";
}

// A count is remembered for the file as it was: the next count of the same
// bytes reads nothing (here it could not: the file is open for writing only),
// and a file written since is counted again.
TEST(SpoolLeftoverTest, ACountIsRememberedUntilTheFileChanges) {
  testing::TempFolder folder;
  const std::string path = folder.File(".Tavlo-1-2.part");
  ASSERT_TRUE(MakeSparse(path, 20, {{0, "\rpage 1\fpage 2\fhalf"}}));

  const CountedPages unreadable = Count(path, O_WRONLY);
  EXPECT_NE(unreadable.unread, 0) << "nothing remembered yet: the count must read the file";

  const CountedPages first = Count(path);
  ASSERT_EQ(first.unread, 0);
  EXPECT_EQ(first.whole.pages, 2);
  EXPECT_EQ(first.whole.bytes, 15);
  const CountedPages remembered = Count(path, O_WRONLY);
  if (remembered.unread != 0) GTEST_SKIP() << "no extended attributes on " << folder.path();
  EXPECT_EQ(remembered.whole.pages, 2);
  EXPECT_EQ(remembered.whole.bytes, 15);

  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_EQ(::write(fd, " of page 3\f", 11), 11);
    ::close(fd);
  }
  const CountedPages grown = Count(path);
  EXPECT_EQ(grown.unread, 0);
  EXPECT_EQ(grown.whole.pages, 3);
  EXPECT_EQ(grown.whole.bytes, 31);
}

TEST(SpoolLeftoverTest, TheReportSaysWhatTheWholePagesMeanAndHowToHandThemIn) {
  const LeftoverInstruction instruction = [](const std::string& printer, const std::string& path,
                                             int64_t bytes) {
    return "send " + std::to_string(bytes) + " bytes of " + path + " to " + printer;
  };
  EXPECT_EQ(WholePagesReport({2, 15}, "LX", "/s/LX/.f.part", instruction),
            "Contém 2 bloqueto(s) inteiro(s), nos primeiros 15 bytes; as duplicatas desses "
            "bloquetos já estão marcadas como impressas (a última talvez não). Para entregá-los à "
            "impressora, send 15 bytes of /s/LX/.f.part to LX");
  // Nothing whole: nothing to hand in, and no claim about marks.
  EXPECT_EQ(WholePagesReport({0, 0}, "LX", "/s/LX/.f.part", instruction),
            "Não contém nenhum bloqueto inteiro: não há nada nele a entregar à impressora");
}

}  // namespace
}  // namespace banslip
