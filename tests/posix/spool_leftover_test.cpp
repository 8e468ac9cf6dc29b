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

// A pending job's line: what it holds, that its bills are marked, and the
// command; the paper first where the printer's side cannot tell; nothing to
// hand in for a file without a whole page; a file not read whole is kept.
TEST(SpoolLeftoverTest, APendingLineSaysWhatTheWholePagesMeanAndHowToHandThemIn) {
  const HandInCommand command = [](const std::string& path, bool paper_first) {
    return std::string(paper_first ? "check " : "hand ") + path;
  };
  const struct {
    const char* name;
    Leftover leftover;
    std::string fate;
    bool paper_first;
    std::string line;
  } cases[] = {
      {"whole pages", {".f.part", "/s/LX/.f.part", 20, {{2, 15}, std::nullopt}}, "", false,
       "'/s/LX/.f.part' (20 bytes): 2 bloqueto(s) inteiro(s) nos primeiros 15 bytes, para a "
       "impressora 'LX', de duplicatas já marcadas como impressas (a última talvez não); para "
       "entregá-los, hand /s/LX/.f.part"},
      {"the paper first", {".f.part", "/s/LX/.f.part", 15, {{2, 15}, std::nullopt}}, "não se sabe",
       true,
       "'/s/LX/.f.part' (15 bytes): 2 bloqueto(s) inteiro(s) nos primeiros 15 bytes, para a "
       "impressora 'LX', de duplicatas já marcadas como impressas (a última talvez não); não se "
       "sabe; talvez já tenham sido impressos: confira o papel e, se não estiverem lá, check "
       "/s/LX/.f.part"},
      {"nothing whole", {".f.part", "/s/LX/.f.part", 4, {{0, 0}, std::nullopt}}, "", false,
       "'/s/LX/.f.part' (4 bytes): nenhum bloqueto inteiro, nada a entregar à impressora 'LX'; "
       "para removê-lo, hand /s/LX/.f.part"},
      {"not read whole",
       {".f.part", "/s/LX/.f.part", 40, {{1, 8}, Failure{err::kDeviceIoError, "E/S"}}}, "", false,
       "'/s/LX/.f.part' (40 bytes): não pôde ser lido inteiro (E/S); contém ao menos 1 "
       "bloqueto(s) inteiro(s) para a impressora 'LX', de duplicatas já marcadas como impressas "
       "(a última talvez não): conserve-o até que possa ser lido"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PendingJob pending = PendingOf(c.leftover, "LX", c.fate, c.paper_first, command);
    EXPECT_EQ(pending.line, c.line);
    EXPECT_EQ(pending.path, "/s/LX/.f.part");
    EXPECT_EQ(pending.slips, c.leftover.counted.whole.pages);
  }
}

}  // namespace
}  // namespace banslip
