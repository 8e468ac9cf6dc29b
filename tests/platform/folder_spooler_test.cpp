/*
 * Checks a spooler that stands in for a printer by writing each print job as a file into a folder
 * named after the printer. A job goes through open, start document, write, end document and close;
 * its bytes sit in a hidden file until the document ends, and then the file gets its numbered
 * `.prn` name. The tests walk that path, leave it half-way or break it, and judge the outcome by
 * the return codes (0 means refused) and by what lies in the folder. The last test drives the
 * spooler through `MPrinter` instead of calling it directly.
 */
#include "platform/folder_spooler.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "printer/m_printer.h"

namespace banslip {
namespace {

namespace fs = std::filesystem;

// Gives each test a spool folder of its own holding one empty printer folder, so job numbers start
// at 000001 unless the test puts files there first.
class FolderSpoolerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` writes the unique name over the X's in place, so it needs a writable buffer, and
    // `spool` is taken from `pattern` only afterwards.
    std::string pattern = (fs::temp_directory_path() / "folder_spooler_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    spool = pattern;
    fs::create_directory(spool / "Epson LX-300");
  }
  void TearDown() override { fs::remove_all(spool); }

  // Names in `folder`, sorted.
  static std::vector<std::string> Files(const fs::path& folder) {
    // The order of `directory_iterator` is unspecified; the set sorts the names so that lists can
    // be compared whole. Hidden files are listed too, which the tests of unfinished jobs rely on.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.insert(entry.path().filename().string());
    }
    return {names.begin(), names.end()};
  }
  static std::string Read(const fs::path& file) {
    // Binary mode keeps `\r\n`, NUL and control bytes as they are, since jobs are compared byte
    // for byte.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // Opens the printer and starts a document "Tavlo" on it; 0 when either fails.
  static PrinterHandle StartJob(FolderSpooler& spooler) {
    PrinterHandle handle = 0;
    if (spooler.OpenPrinter("Epson LX-300", &handle) != 1) return 0;
    return spooler.StartDocPrinter(handle, "Tavlo") != 0 ? handle : 0;
  }
  // Opens, writes `bytes` as one job named `document` and ends it.
  static void PrintJob(FolderSpooler& spooler, const std::string& document,
                       const std::string& bytes) {
    PrinterHandle handle = 0;
    // A failed ASSERT leaves only this helper, not the test that called it; the caller then goes
    // on to its own checks.
    ASSERT_EQ(spooler.OpenPrinter("Epson LX-300", &handle), 1);
    ASSERT_NE(spooler.StartDocPrinter(handle, document), 0);
    int32_t written = 0;
    ASSERT_EQ(spooler.WritePrinter(handle, bytes, &written), 1);
    ASSERT_EQ(written, static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(spooler.EndDocPrinter(handle), 1);
    ASSERT_EQ(spooler.ClosePrinter(handle), 1);
  }

  fs::path spool;
  fs::path printer() const { return spool / "Epson LX-300"; }
};

TEST_F(FolderSpoolerTest, PrinterIsAFolderOfThatNameInAnyCase) {
  // Decoys: a plain file directly in the spool folder and a folder one level too deep. Neither may
  // open as a printer.
  std::ofstream(spool / "A FILE");
  fs::create_directory(spool / "Epson LX-300" / "Inner");
  struct Case {
    std::string name;
    int32_t result;
  };
  const std::vector<Case> cases = {
      {"Epson LX-300", 1},
      {"EPSON LX-300", 1},
      {"epson lx-300", 1},
      {"Epson", 0},
      {"A FILE", 0},
      {"Inner", 0},  // not directly in the spool folder
      {"Epson LX-300/Inner", 0},
      {".", 0},
      {"..", 0},
      {"", 0},
  };
  FolderSpooler spooler(spool.string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts non-zero so that a refused open passes only if it sets the handle to 0 itself.
    PrinterHandle handle = 77;
    EXPECT_EQ(spooler.OpenPrinter(c.name, &handle), c.result);
    EXPECT_EQ(handle != 0, c.result != 0);
    if (handle != 0) spooler.ClosePrinter(handle);
  }
}

TEST_F(FolderSpoolerTest, MissingSpoolFolderHasNoPrinters) {
  // Building a spooler on a missing folder is allowed; the absence shows only as a refused open.
  FolderSpooler spooler((spool / "missing").string());
  PrinterHandle handle = 0;
  EXPECT_EQ(spooler.OpenPrinter("Epson LX-300", &handle), 0);
}

TEST_F(FolderSpoolerTest, CaseInsensitiveOpenWritesIntoTheExistingFolder) {
  FolderSpooler spooler(spool.string());
  PrinterHandle handle = 0;
  ASSERT_EQ(spooler.OpenPrinter("EPSON LX-300", &handle), 1);
  ASSERT_NE(spooler.StartDocPrinter(handle, "Tavlo"), 0);
  ASSERT_EQ(spooler.EndDocPrinter(handle), 1);
  spooler.ClosePrinter(handle);
  // On a case-sensitive file system, a folder made under the requested spelling would show up here
  // as a second entry.
  EXPECT_EQ(Files(spool), std::vector<std::string>{"Epson LX-300"});
  EXPECT_EQ(Files(printer()), std::vector<std::string>{"Tavlo-000001.prn"});
}

TEST_F(FolderSpoolerTest, JobAppearsOnlyWhenEndedAndWhole) {
  FolderSpooler spooler(spool.string());
  const PrinterHandle handle = StartJob(spooler);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(spooler.StartPagePrinter(handle), 1);
  int32_t written = 0;
  EXPECT_EQ(spooler.WritePrinter(handle, "ab", &written), 1);
  // An empty write counts as a success that takes 0 bytes, and the job goes on after it.
  EXPECT_EQ(spooler.WritePrinter(handle, "", &written), 1);
  EXPECT_EQ(written, 0);
  // The explicit length 3 carries the NUL into the job; a plain literal would end at `c`. With
  // "ab" before it the file must hold 5 bytes.
  EXPECT_EQ(spooler.WritePrinter(handle, std::string("c\0d", 3), &written), 1);

  const std::vector<std::string> before = Files(printer());
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0][0], '.');  // hidden while being written

  EXPECT_EQ(spooler.EndPagePrinter(handle), 1);
  EXPECT_EQ(spooler.EndDocPrinter(handle), 1);
  EXPECT_EQ(Files(printer()), std::vector<std::string>{"Tavlo-000001.prn"});
  EXPECT_EQ(Read(printer() / "Tavlo-000001.prn"), std::string("abc\0d", 5));

  // The job is done: nothing more goes into it.
  EXPECT_EQ(spooler.WritePrinter(handle, "late", &written), 0);
  EXPECT_EQ(spooler.EndDocPrinter(handle), 0);
  EXPECT_EQ(spooler.ClosePrinter(handle), 1);
  EXPECT_EQ(spooler.ClosePrinter(handle), 0);
  EXPECT_EQ(Read(printer() / "Tavlo-000001.prn"), std::string("abc\0d", 5));
}

TEST_F(FolderSpoolerTest, FlushPutsWhatWasTakenIntoTheJobFile) {
  FolderSpooler spooler(spool.string());
  PrinterHandle handle = 0;
  ASSERT_EQ(spooler.OpenPrinter("Epson LX-300", &handle), 1);
  EXPECT_EQ(spooler.FlushJob(handle), 0) << "no document yet";
  ASSERT_NE(spooler.StartDocPrinter(handle, "Tavlo"), 0);
  int32_t written = 0;
  ASSERT_EQ(spooler.WritePrinter(handle, "slip 1\f", &written), 1);
  EXPECT_EQ(spooler.FlushJob(handle), 1);
  const std::vector<std::string> hidden = Files(printer());
  ASSERT_EQ(hidden.size(), 1u);
  // Read before the document ends: a flush must bring the bytes to the file itself, not merely
  // keep them in the spooler.
  EXPECT_EQ(Read(printer() / hidden[0]), "slip 1\f");

  // A long run without flushes reaches the file by itself, in order.
  std::string lines;
  for (int i = 0; i < 100; ++i) {
    const std::string line = std::to_string(i) + std::string(1000, 'x') + "\r\n";
    ASSERT_EQ(spooler.WritePrinter(handle, line, &written), 1);
    lines += line;
  }
  // The lines come to 10 x 1003 + 90 x 1004 = 100390 bytes, 100397 with the first slip. At least
  // 65536 must already be in the file, so at most 34861 may still be waiting in memory.
  EXPECT_GE(fs::file_size(printer() / hidden[0]), 64u * 1024);
  ASSERT_EQ(spooler.EndDocPrinter(handle), 1);
  EXPECT_EQ(Read(printer() / "Tavlo-000001.prn"), "slip 1\f" + lines);
  EXPECT_EQ(spooler.FlushJob(handle), 0) << "the job is ended";
}

TEST_F(FolderSpoolerTest, JobWhoseFileWasRemovedIsBroken) {
  FolderSpooler spooler(spool.string());
  const PrinterHandle handle = StartJob(spooler);
  ASSERT_NE(handle, 0);
  int32_t written = 0;
  ASSERT_EQ(spooler.WritePrinter(handle, "slip 1\f", &written), 1);
  ASSERT_EQ(spooler.FlushJob(handle), 1);
  fs::remove_all(printer());
  // The result is left unchecked because a write may only be taken into memory; the flush after it
  // is where the loss has to show. From then on the job refuses writes.
  spooler.WritePrinter(handle, "slip 2\f", &written);
  EXPECT_EQ(spooler.FlushJob(handle), 0);
  EXPECT_EQ(spooler.WritePrinter(handle, "slip 3\f", &written), 0);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(spooler.EndDocPrinter(handle), 0);
  EXPECT_EQ(spooler.ClosePrinter(handle), 1);
  EXPECT_FALSE(fs::exists(printer())) << "nothing may be made in its place";
}

// A write that fails (here: the file-size limit) breaks the job: what came
// after it never reaches the file, so the file never has a hole in the middle.
TEST_F(FolderSpoolerTest, FailedWriteBreaksTheJob) {
  // The size limit holds for a whole process, so a child takes it on and the test program keeps
  // its own. Failures in the child would not reach this process's results, hence the distinct exit
  // codes that name the failing step.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ignored, the signal no longer kills the child, and writing past the limit fails with an
    // error the spooler can notice.
    std::signal(SIGXFSZ, SIG_IGN);
    // Four bytes per file: of "0123456789" only "0123" fits. The write itself still answers 1, and
    // the flush reports the failure.
    const rlimit limit{4, 4};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    FolderSpooler spooler(spool.string());
    const PrinterHandle handle = StartJob(spooler);
    int32_t written = 0;
    if (handle == 0) ::_exit(10);
    if (spooler.WritePrinter(handle, "0123456789", &written) != 1) ::_exit(12);
    if (spooler.FlushJob(handle) != 0) ::_exit(13);
    if (spooler.WritePrinter(handle, "abc", &written) != 0 || written != 0) ::_exit(14);
    if (spooler.FlushJob(handle) != 0) ::_exit(15);
    // What reached the file is still handed over at the end.
    if (spooler.EndDocPrinter(handle) != 1) ::_exit(16);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status means something only if the child ended by itself rather than by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that went wrong";
  EXPECT_EQ(Read(printer() / "Tavlo-000001.prn"), "0123");
}

TEST_F(FolderSpoolerTest, AbandonedJobLeavesNothing) {
  {
    // Lives in an inner scope so that its destructor, which must remove the job left open, has run
    // before the last check.
    FolderSpooler spooler(spool.string());
    const PrinterHandle closed = StartJob(spooler);
    ASSERT_NE(closed, 0);
    int32_t written = 0;
    spooler.WritePrinter(closed, "half a job", &written);
    EXPECT_EQ(spooler.ClosePrinter(closed), 1);
    EXPECT_TRUE(Files(printer()).empty());

    const PrinterHandle forgotten = StartJob(spooler);
    ASSERT_NE(forgotten, 0);
    spooler.WritePrinter(forgotten, "half a job", &written);
  }
  EXPECT_TRUE(Files(printer()).empty());
}

TEST_F(FolderSpoolerTest, StepsWithoutADocumentFail) {
  FolderSpooler spooler(spool.string());
  // Starts at 5 so that the check for 0 proves the refused write resets it.
  int32_t written = 5;
  EXPECT_EQ(spooler.WritePrinter(0, "x", &written), 0);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(spooler.StartDocPrinter(0, "Tavlo"), 0);
  EXPECT_EQ(spooler.ClosePrinter(0), 0);

  PrinterHandle handle = 0;
  ASSERT_EQ(spooler.OpenPrinter("Epson LX-300", &handle), 1);
  EXPECT_EQ(spooler.WritePrinter(handle, "x", &written), 0);
  EXPECT_EQ(spooler.StartPagePrinter(handle), 0);
  EXPECT_EQ(spooler.EndDocPrinter(handle), 0);
  ASSERT_NE(spooler.StartDocPrinter(handle, "Tavlo"), 0);
  EXPECT_EQ(spooler.StartDocPrinter(handle, "Tavlo"), 0);  // one document per handle
  spooler.ClosePrinter(handle);
  EXPECT_TRUE(Files(printer()).empty());
}

TEST_F(FolderSpoolerTest, NumbersFollowTheHighestAndNeverReplace) {
  // The highest number among the "Tavlo" files is 41, so the next jobs get 42 and 43. Neither the
  // name without a number nor the 90 of another document counts, and the gaps below 41 stay
  // unfilled.
  std::ofstream(printer() / "Tavlo-000041.prn") << "old";
  std::ofstream(printer() / "Tavlo-000007.prn") << "older";
  std::ofstream(printer() / "Tavlo-notanumber.prn") << "other";
  std::ofstream(printer() / "Outro-000090.prn") << "other document";
  FolderSpooler spooler(spool.string());
  PrintJob(spooler, "Tavlo", "first");
  PrintJob(spooler, "Tavlo", "second");
  EXPECT_EQ(Read(printer() / "Tavlo-000042.prn"), "first");
  EXPECT_EQ(Read(printer() / "Tavlo-000043.prn"), "second");
  EXPECT_EQ(Read(printer() / "Tavlo-000041.prn"), "old");
  // Four files from before plus two new ones: nothing was replaced or left over.
  EXPECT_EQ(Files(printer()).size(), 6u);
}

TEST_F(FolderSpoolerTest, ProgramsEndingJobsAtOnceGetDistinctFiles) {
  constexpr int kPrograms = 4;
  constexpr int kJobsEach = 25;
  std::vector<std::thread> programs;
  for (int p = 0; p < kPrograms; ++p) {
    programs.emplace_back([this, p] {
      // The threads share nothing but the folder, so distinct numbers have to come from how files
      // are created there, not from a counter inside one spooler.
      FolderSpooler spooler(spool.string());  // one spooler per program
      for (int j = 0; j < kJobsEach; ++j) {
        PrintJob(spooler, "Tavlo", std::to_string(p) + "/" + std::to_string(j));
      }
    });
  }
  for (std::thread& program : programs) program.join();

  std::set<std::string> contents;
  const std::vector<std::string> files = Files(printer());
  for (const std::string& file : files) contents.insert(Read(printer() / file));
  EXPECT_EQ(files.size(), static_cast<size_t>(kPrograms * kJobsEach));
  // Each job's text is unique, such as "2/17", so 100 different contents prove that no job was
  // lost or overwrote another.
  EXPECT_EQ(contents.size(), static_cast<size_t>(kPrograms * kJobsEach));
  // Zero-padded numbers sort in numeric order. With 100 files and 000100 as the last, the numbers
  // 1 to 100 were used without a gap.
  EXPECT_EQ(files.back(), "Tavlo-000100.prn");
}

TEST_F(FolderSpoolerTest, DocumentNameCannotLeaveThePrinterFolder) {
  struct Case {
    std::string document;
    std::string file;
  };
  // Separators, the newline and a leading dot become `_`, and an empty name becomes `_` as well.
  // Dots further in stay, and so do accented letters.
  const std::vector<Case> cases = {
      {"../../evil", "_._.._evil-000001.prn"}, {"a\\b\nc", "a_b_c-000001.prn"},
      {".hidden", "_hidden-000001.prn"},       {"", "_-000001.prn"},
      {"Relatório", "Relatório-000001.prn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    FolderSpooler spooler(spool.string());
    PrintJob(spooler, c.document, "x");
    EXPECT_EQ(Files(printer()), std::vector<std::string>{c.file});
    EXPECT_EQ(Files(spool), std::vector<std::string>{"Epson LX-300"});
    // The next case expects its own file to be the only one in the folder.
    fs::remove(printer() / c.file);
  }
  // A long name is cut, whole characters only, and still makes a file.
  FolderSpooler spooler(spool.string());
  // The one-byte "a" shifts the two-byte "é"s so that they end at odd offsets: 1 + 63 x 2 = 127. A
  // cut at an even byte count would split a character.
  std::string long_name = "a";
  for (int i = 0; i < 200; ++i) long_name += "é";
  PrintJob(spooler, long_name, "x");
  const std::vector<std::string> files = Files(printer());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], long_name.substr(0, 127) + "-000001.prn");
}

TEST_F(FolderSpoolerTest, MPrinterRunArrivesAsOneFileByteForByte) {
  FolderSpooler spooler(spool.string());
  MPrinter channel(spooler);
  ASSERT_EQ(channel.OpenPrinter("EPSON LX-300"), 1);
  channel.LineSpacing(48);
  channel.PageLength(32);
  channel.FontType(18);
  channel.PrintLine("Ação nº 5", true, false);
  channel.PrintLine("Ação", true, true);
  channel.PrintLine("", false, false);
  channel.NewPage();
  // The job is still open here, so its single file must carry the hidden name; closing the channel
  // ends the document and brings out the final one.
  EXPECT_TRUE(Files(printer()).size() == 1 && Files(printer())[0][0] == '.');
  channel.ClosePrinter();

  ASSERT_EQ(Files(printer()), std::vector<std::string>{"Tavlo-000001.prn"});
  // The page length 32 appears as `\x20`. The first line is reduced to plain capitals, while the
  // second, with the last argument true, keeps its accents as single bytes. The empty line adds
  // nothing. The literal is split after `\x12` because the A and C that follow would otherwise be
  // read as more hex digits.
  EXPECT_EQ(Read(printer() / "Tavlo-000001.prn"),
            "\r\x1B\x30\x1B\x43\x20\x12"
            "ACAO No 5\r\n"
            "A\xE7\xE3o\r\n"
            "\x0C");
}

}  // namespace
}  // namespace banslip
