#include "posix/spool_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "printer/m_printer.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"

namespace banslip {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

class FolderSpoolerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "folder_spooler_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    spool = pattern;
    fs::create_directory(spool / "Epson LX-300");
  }
  void TearDown() override { fs::remove_all(spool); }

  // Names in `folder`, sorted.
  static std::vector<std::string> Files(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.insert(entry.path().filename().string());
    }
    return {names.begin(), names.end()};
  }
  // Opens the printer with a job "Tavlo" on it; null when there is no job or
  // it is broken.
  static std::unique_ptr<PrintJob> StartJob(PosixFolderSpooler& spooler) {
    OpenedJob opened = spooler.Open("Epson LX-300", "Tavlo");
    if (opened.job == nullptr || opened.job->failure()) return nullptr;
    return std::move(opened.job);
  }
  // Writes `bytes` as one job named `document` and commits it; its number.
  static int64_t PrintWhole(PosixFolderSpooler& spooler, const std::string& document,
                            const std::string& bytes) {
    OpenedJob opened = spooler.Open("Epson LX-300", document);
    EXPECT_NE(opened.job, nullptr) << opened.failure.description;
    if (opened.job == nullptr) return 0;
    EXPECT_FALSE(opened.job->Write(bytes).has_value());
    EXPECT_FALSE(opened.job->Commit().has_value());
    return opened.job->Number();
  }

  fs::path spool;
  fs::path printer() const { return spool / "Epson LX-300"; }
};

TEST_F(FolderSpoolerTest, PrinterIsAFolderOfThatNameInAnyCase) {
  std::ofstream(spool / "A FILE");
  fs::create_directory(spool / "Epson LX-300" / "Inner");
  struct Case {
    std::string name;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"Epson LX-300", true},
      {"EPSON LX-300", true},
      {"epson lx-300", true},
      {"Epson", false},
      {"A FILE", false},
      {"Inner", false},  // not directly in the spool folder
      {"Epson LX-300/Inner", false},
      {".", false},
      {"..", false},
      {"", false},
  };
  PosixFolderSpooler spooler(spool.string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OpenedJob opened = spooler.Open(c.name, "Tavlo");
    EXPECT_EQ(opened.job != nullptr, c.opens);
    if (!c.opens) {
      EXPECT_EQ(opened.failure.number, err::kPathNotFound);
    }
  }
  EXPECT_EQ(Files(printer()), std::vector<std::string>{"Inner"}) << "the jobs were abandoned";
}

TEST_F(FolderSpoolerTest, MissingSpoolFolderHasNoPrinters) {
  PosixFolderSpooler spooler((spool / "missing").string());
  const OpenedJob opened = spooler.Open("Epson LX-300", "Tavlo");
  EXPECT_EQ(opened.job, nullptr);
  EXPECT_EQ(opened.failure.number, err::kPathNotFound);
}

TEST_F(FolderSpoolerTest, CaseInsensitiveOpenWritesIntoTheExistingFolder) {
  PosixFolderSpooler spooler(spool.string());
  OpenedJob opened = spooler.Open("EPSON LX-300", "Tavlo");
  ASSERT_NE(opened.job, nullptr);
  ASSERT_FALSE(opened.job->Commit().has_value());
  opened.job.reset();
  EXPECT_EQ(Files(spool), std::vector<std::string>{"Epson LX-300"});
  EXPECT_EQ(Files(printer()), std::vector<std::string>{"Tavlo-000001.prn"});
}

// Two printer folders that differ only in case: a name spelled as one of them
// prints there; any other spelling fits both and opens no printer, rather than
// one chosen by directory order. A file is no printer and takes no part.
TEST_F(FolderSpoolerTest, PrintersThatDifferOnlyInCaseAreOpenedOnlyByTheirExactName) {
  fs::create_directory(spool / "EPSON LX-300");
  std::ofstream(spool / "epson lx-300");
  std::ofstream(spool / "Lx-400");
  fs::create_directory(spool / "LX-400");
  struct Case {
    std::string name;
    const char* folder;  // where the job lands; nullptr: no printer
  };
  const std::vector<Case> cases = {
      {"Epson LX-300", "Epson LX-300"},
      {"EPSON LX-300", "EPSON LX-300"},
      {"epson lx-300", nullptr},
      {"Epson lx-300", nullptr},
      {"lx-400", "LX-400"},
      {"Lx-400", "LX-400"},
  };
  PosixFolderSpooler spooler(spool.string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedJob opened = spooler.Open(c.name, c.name);
    ASSERT_EQ(opened.job != nullptr, c.folder != nullptr);
    if (c.folder == nullptr) {
      EXPECT_EQ(opened.failure.number, err::kPathNotFound);
      // The operator is told which folders and what to do, not only that
      // there is no printer.
      for (const char* folder : {"'EPSON LX-300'", "'Epson LX-300'", "diferem só em maiúsculas"}) {
        EXPECT_NE(opened.failure.description.find(folder), std::string::npos)
            << opened.failure.description;
      }
      continue;
    }
    ASSERT_FALSE(opened.job->Commit().has_value());
    opened.job.reset();
    EXPECT_TRUE(fs::exists(spool / c.folder / (c.name + "-000001.prn")));
  }
}

TEST_F(FolderSpoolerTest, JobAppearsOnlyWhenCommittedAndWhole) {
  PosixFolderSpooler spooler(spool.string());
  std::unique_ptr<PrintJob> job = StartJob(spooler);
  ASSERT_NE(job, nullptr);
  EXPECT_FALSE(job->Write("ab").has_value());
  EXPECT_FALSE(job->Write("").has_value());
  EXPECT_FALSE(job->Write(std::string("c\0d", 3)).has_value());

  const std::vector<std::string> before = Files(printer());
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0][0], '.');  // hidden while being written
  EXPECT_EQ(job->Number(), 0) << "numbered only once named";

  EXPECT_FALSE(job->Commit().has_value());
  EXPECT_EQ(job->Number(), 1);
  EXPECT_EQ(Files(printer()), std::vector<std::string>{"Tavlo-000001.prn"});
  EXPECT_EQ(ReadFile(printer() / "Tavlo-000001.prn"), std::string("abc\0d", 5));

  // The job is done: nothing more goes into it.
  EXPECT_TRUE(job->Write("late").has_value());
  EXPECT_FALSE(job->Commit().has_value()) << "the first commit's outcome";
  EXPECT_FALSE(job->failure().has_value());
  job.reset();
  EXPECT_EQ(Files(printer()), std::vector<std::string>{"Tavlo-000001.prn"});
  EXPECT_EQ(ReadFile(printer() / "Tavlo-000001.prn"), std::string("abc\0d", 5));
}

TEST_F(FolderSpoolerTest, FlushPutsWhatWasTakenIntoTheJobFile) {
  PosixFolderSpooler spooler(spool.string());
  std::unique_ptr<PrintJob> job = StartJob(spooler);
  ASSERT_NE(job, nullptr);
  ASSERT_FALSE(job->Write("slip 1\f").has_value());
  EXPECT_FALSE(job->Flush().has_value());
  const std::vector<std::string> hidden = Files(printer());
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(ReadFile(printer() / hidden[0]), "slip 1\f");

  // A long run without flushes reaches the file by itself, in order.
  std::string lines;
  for (int i = 0; i < 100; ++i) {
    const std::string line = std::to_string(i) + std::string(1000, 'x') + "\r\n";
    ASSERT_FALSE(job->Write(line).has_value());
    lines += line;
  }
  EXPECT_GE(fs::file_size(printer() / hidden[0]), 64u * 1024);
  ASSERT_FALSE(job->Commit().has_value());
  EXPECT_EQ(ReadFile(printer() / "Tavlo-000001.prn"), "slip 1\f" + lines);
  EXPECT_TRUE(job->Flush().has_value()) << "the job is committed";
}

TEST_F(FolderSpoolerTest, JobWhoseFileWasRemovedIsBroken) {
  PosixFolderSpooler spooler(spool.string());
  std::unique_ptr<PrintJob> job = StartJob(spooler);
  ASSERT_NE(job, nullptr);
  ASSERT_FALSE(job->Write("slip 1\f").has_value());
  ASSERT_FALSE(job->Flush().has_value());
  fs::remove_all(printer());
  job->Write("slip 2\f");
  const std::optional<Failure> failure = job->Flush();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->number, err::kDeviceIoError);
  EXPECT_NE(failure->description.find("removido"), std::string::npos) << failure->description;
  // Broken for good: every later step answers that first cause.
  for (const std::optional<Failure>& later : {job->Write("slip 3\f"), job->Commit()}) {
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->description, failure->description);
  }
  job.reset();
  EXPECT_FALSE(fs::exists(printer())) << "nothing may be made in its place";
}

// True when nobody holds the lock of the file at `path`.
bool Unlocked(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// The folder of a running job moved, replaced, made read-only, or its file
// renamed: the next flush breaks the job, before its page could count as
// printed. The pages flushed before stay, cut back to them, unlocked, where
// the file now stands, and the failure says where and how to hand them in;
// a job with no page flushed leaves nothing.
TEST_F(FolderSpoolerTest, JobWhoseFileNoLongerStandsWhereItIsHandedInBreaksAtTheFlush) {
  const fs::path moved = spool / "moved";
  const struct {
    const char* name;
    int number;
    std::string said;
    // Changes the place of the job whose file is `file`; where the file is then.
    std::function<fs::path(const fs::path& file)> change;
  } cases[] = {
      {"folder moved", err::kPathNotFound, "foi movida, trocada ou apagada",
       [&](const fs::path& file) {
         fs::rename(printer(), moved);
         return moved / file.filename();
       }},
      {"folder replaced", err::kPathNotFound, "foi movida, trocada ou apagada",
       [&](const fs::path& file) {
         fs::rename(printer(), moved);
         fs::create_directory(printer());
         return moved / file.filename();
       }},
      {"file renamed", err::kPathNotFound, "foi movido ou trocado",
       [&](const fs::path& file) {
         fs::rename(file, printer() / ".other.part");
         return printer() / ".other.part";
       }},
      {"folder read-only", err::kPermissionDenied, "deixou de aceitar o trabalho",
       [&](const fs::path& file) {
         if (::geteuid() != 0) {
           ::chmod(printer().c_str(), 0555);
         } else if (::mount(printer().c_str(), printer().c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                    ::mount(nullptr, printer().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                            nullptr) != 0) {
           ADD_FAILURE() << "root writes any folder, and a read-only mount was refused";
         }
         return file;
       }},
  };
  for (const auto& c : cases) {
    for (const bool with_pages : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (with_pages ? ", two pages flushed" : ", none"));
      PosixFolderSpooler spooler(spool.string());
      std::unique_ptr<PrintJob> job = StartJob(spooler);
      ASSERT_NE(job, nullptr);
      if (with_pages) {
        ASSERT_FALSE(job->Write("\rpage 1\f").has_value());
        ASSERT_FALSE(job->Flush().has_value());
        ASSERT_FALSE(job->Write("page 2\f").has_value());
        ASSERT_FALSE(job->Flush().has_value());
      }
      const std::vector<std::string> files = Files(printer());
      ASSERT_EQ(files.size(), 1u);
      const fs::path now = c.change(printer() / files[0]);
      ASSERT_FALSE(job->Write("page 3\f").has_value());
      const std::optional<Failure> failure = job->Flush();
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->number, c.number);
      EXPECT_NE(failure->description.find(c.said), std::string::npos) << failure->description;
      const std::optional<Failure> committed = job->Commit();
      ASSERT_TRUE(committed.has_value());
      EXPECT_EQ(committed->description, failure->description);
      if (with_pages) {
        EXPECT_NE(failure->description.find("fica em '" + now.string() +
                                            "' (15 bytes): 2 bloqueto(s) inteiro(s)"),
                  std::string::npos)
            << failure->description;
        EXPECT_NE(failure->description.find("execute: "), std::string::npos);
        EXPECT_EQ(ReadFile(now), "\rpage 1\fpage 2\f") << "cut back to the pages flushed";
        EXPECT_TRUE(Unlocked(now)) << "a leftover now";
        job.reset();
        EXPECT_TRUE(fs::exists(now)) << "kept, not removed with the job";
      } else {
        EXPECT_EQ(failure->description.find("fica em"), std::string::npos);
        EXPECT_FALSE(fs::exists(now)) << "nothing whole: removed";
      }
      ::umount2(printer().c_str(), MNT_DETACH);
      ::chmod(printer().c_str(), 0755);
      fs::remove_all(moved);
      fs::remove_all(printer());
      fs::create_directory(printer());
    }
  }
}

// Commit fails to name the job (no number is free): the pages flushed stay,
// unlocked, in the hidden file, which the next job on the printer reports,
// and the failure says how to hand them in. Pages never flushed counted as
// printed for nobody: that job is removed.
TEST_F(FolderSpoolerTest, AFinishThatFailsKeepsTheFlushedPages) {
  // Numbers beyond fifteen digits are not read back: the next number is
  // always 10^15, and these take it and the next 9,999.
  std::ofstream(printer() / "Tavlo-999999999999999.prn") << "last";
  for (int64_t n = 0; n < 10000; ++n) {
    std::ofstream(printer() / ("Tavlo-" + std::to_string(1000000000000000 + n) + ".prn"));
  }
  const size_t taken = Files(printer()).size();
  PosixFolderSpooler spooler(spool.string());
  {
    std::unique_ptr<PrintJob> job = StartJob(spooler);
    ASSERT_NE(job, nullptr);
    ASSERT_FALSE(job->Write("page 1\f").has_value());
    const std::optional<Failure> failure = job->Commit();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(Files(printer()).size(), taken) << "no page flushed: nothing kept";
  }
  std::unique_ptr<PrintJob> job = StartJob(spooler);
  ASSERT_NE(job, nullptr);
  ASSERT_FALSE(job->Write("page 1\fpage 2\f").has_value());
  ASSERT_FALSE(job->Flush().has_value());
  ASSERT_FALSE(job->Write("after the last flush").has_value());
  const std::optional<Failure> failure = job->Commit();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->number, err::kDeviceIoError);
  EXPECT_NE(failure->description.find("não há número livre"), std::string::npos);
  EXPECT_NE(failure->description.find("2 bloqueto(s) inteiro(s) nos primeiros 14 bytes"),
            std::string::npos)
      << failure->description;
  EXPECT_EQ(failure->description.find("apague"), std::string::npos) << failure->description;
  job.reset();
  std::vector<std::string> hidden;
  for (const std::string& name : Files(printer())) {
    if (name.starts_with(".")) hidden.push_back(name);
  }
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(ReadFile(printer() / hidden[0]), "page 1\fpage 2\f");
  OpenedJob next = spooler.Open("Epson LX-300", "Tavlo");
  ASSERT_NE(next.job, nullptr);
  ASSERT_EQ(next.job->notices().size(), 1u);
  EXPECT_NE(next.job->notices()[0].description.find((printer() / hidden[0]).string()),
            std::string::npos);
}

// A write that fails (here: the file-size limit) breaks the job: what came
// after it never reaches the file, so the file never has a hole in the middle,
// and the job handed in is cut back to the last flush, where a page ended. A
// job with nothing whole is not handed in at all.
TEST_F(FolderSpoolerTest, FailedWriteCutsTheJobBackToItsLastFlush) {
  const struct {
    const char* name;
    rlim_t limit;
    std::string handed_in;  // empty: no job file
  } cases[] = {
      {"limit within the second page", 12, "page 1\f"},
      {"limit within the first page", 4, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{c.limit, c.limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      PosixFolderSpooler spooler(spool.string());
      std::unique_ptr<PrintJob> job = StartJob(spooler);
      if (job == nullptr) ::_exit(10);
      if (job->Write("page 1\f")) ::_exit(11);
      const bool first_whole = !job->Flush();
      if (first_whole != (c.limit >= 7)) ::_exit(12);
      job->Write("page 2\f");
      if (!job->Flush()) ::_exit(13);
      if (!job->Write("abc")) ::_exit(14);
      // The job was broken: its commit says so, whatever it hands in, with
      // the system's reason for the write that failed.
      const std::optional<Failure> failure = job->Commit();
      if (!failure) ::_exit(15);
      if (failure->number != err::kDiskFull) ::_exit(16);
      job.reset();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that went wrong";
    if (c.handed_in.empty()) {
      EXPECT_TRUE(Files(printer()).empty());
    } else {
      EXPECT_EQ(Files(printer()), std::vector<std::string>{"Tavlo-000001.prn"});
      EXPECT_EQ(ReadFile(printer() / "Tavlo-000001.prn"), c.handed_in);
    }
    for (const std::string& name : Files(printer())) fs::remove(printer() / name);
  }
}

// A writer that died (here: a child that ends without closing its job, as a
// SIGKILL leaves it) leaves its hidden file, which every later opening of the
// printer reports; a live writer's file is never taken for one.
TEST_F(FolderSpoolerTest, HiddenFileOfADeadWriterIsReportedOnOpening) {
  const struct {
    const char* name;
    std::string bytes;   // what the dead writer wrote
    std::string report;  // part of the report
  } cases[] = {
      {"two whole pages and half a third", "\rpage 1\fpage 2\fhalf of page 3",
       "' (29 bytes): 2 bloqueto(s) inteiro(s) nos primeiros 15 bytes"},
      {"half a page", "\rhalf of page 1", "' (15 bytes): nenhum bloqueto inteiro"},
  };
  PosixFolderSpooler live(spool.string());
  std::unique_ptr<PrintJob> writing = StartJob(live);
  ASSERT_NE(writing, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> before = Files(printer());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      PosixFolderSpooler spooler(spool.string());
      std::unique_ptr<PrintJob> job = StartJob(spooler);
      if (job == nullptr) ::_exit(10);
      job->Write(c.bytes);
      job->Flush();
      ::_exit(0);  // no destructor runs: the job is left as a killed run leaves it
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> left;
    for (const std::string& name : Files(printer())) {
      if (std::find(before.begin(), before.end(), name) == before.end()) left.push_back(name);
    }
    ASSERT_EQ(left.size(), 1u);

    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE("opening " + std::to_string(run + 1));
      PosixFolderSpooler spooler(spool.string());
      const OpenedJob opened = spooler.Open("epson lx-300", "Tavlo");
      ASSERT_NE(opened.job, nullptr);
      const std::vector<Failure>& notices = opened.job->notices();
      ASSERT_EQ(notices.size(), 1u) << "neither the live job nor one handed in is reported";
      EXPECT_EQ(notices[0].number, 57);
      const std::string& text = notices[0].description;
      EXPECT_NE(text.find((printer() / left[0]).string()), std::string::npos) << text;
      EXPECT_NE(text.find(c.report), std::string::npos) << text;
      EXPECT_FALSE(opened.job->failure().has_value()) << "the job stands all the same";
    }
    EXPECT_EQ(ReadFile(printer() / left[0]), c.bytes) << "left untouched";
    fs::remove(printer() / left[0]);
  }
  EXPECT_FALSE(writing->Commit().has_value());
}

// Leaves a job on the printer `printer` of `spool_folder` as a killed run
// leaves it, holding `bytes`; its file's name.
std::string LeaveJobBehind(const fs::path& spool_folder, const std::string& bytes,
                           const std::string& printer = "Epson LX-300") {
  const auto before = fs::directory_iterator(spool_folder / printer);
  std::set<std::string> old;
  for (const auto& entry : before) old.insert(entry.path().filename().string());
  const pid_t child = ::fork();
  if (child == 0) {
    PosixFolderSpooler spooler(spool_folder.string());
    OpenedJob opened = spooler.Open(printer, "Tavlo");
    if (opened.job == nullptr || opened.job->failure()) ::_exit(10);
    opened.job->Write(bytes);
    opened.job->Flush();
    ::_exit(0);  // no destructor runs
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (const auto& entry : fs::directory_iterator(spool_folder / printer)) {
    if (!old.contains(entry.path().filename().string())) return entry.path().filename().string();
  }
  ADD_FAILURE() << "no job left behind";
  return "";
}

// Every file of `folder` and below with its bytes, for telling that nothing
// changed.
std::map<std::string, std::string> Tree(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    tree[entry.path().string()] = entry.is_regular_file() ? ReadFile(entry.path()) : "<folder>";
  }
  return tree;
}

// The leftovers of every printer folder are pending, whatever their
// folders' and files' names hold; the command of each line names its file
// exactly to a shell; handed in, the whole slips (never the torn tail) are
// the printer's next finished job, and a second hand-in, at once or later,
// finds nothing and changes nothing.
TEST_F(FolderSpoolerTest, LeftoversOfEveryPrinterAreHandedInOnceWhateverTheirNames) {
  const fs::path awkward = spool / "it's \"Já\" ’ %PATH% ! & ^ $HOME `id` -x";
  const std::vector<std::string> printers = {"Epson LX-300", "Ação ’ \"%PATH%\" !&^ 'q'"};
  for (const std::string& printer : printers) fs::create_directories(awkward / printer);
  const std::string torn = "\rpage 1\fpage 2\fhalf of page 3";
  std::map<std::string, std::string> left;  // path: printer
  for (const std::string& printer : printers) {
    left[(awkward / printer / LeaveJobBehind(awkward, torn, printer)).string()] = printer;
  }
  PosixFolderSpooler spooler(awkward.string());
  const std::vector<PendingJob> pending = spooler.Pending();
  ASSERT_EQ(pending.size(), 2u);
  // A tool of that name that only says what it was given.
  const fs::path tools = spool / "tools";
  fs::create_directory(tools);
  WriteFile((tools / "banslip_handin").string(), "#!/bin/sh\nprintf '%s\\n' \"$@\"\n");
  fs::permissions(tools / "banslip_handin", fs::perms::owner_all);
  for (const PendingJob& job : pending) {
    SCOPED_TRACE(job.path);
    ASSERT_TRUE(left.contains(job.path));
    EXPECT_EQ(job.printer, left[job.path]);
    EXPECT_EQ(job.slips, 2);
    EXPECT_EQ(job.bytes, 15);
    const size_t command = job.line.find("execute: ");
    ASSERT_NE(command, std::string::npos) << job.line;
    const testing::ProgramRun run = testing::RunProgram(
        "/bin/sh", {"-c", job.line.substr(command + 9) + "! (banslip347:Rotina)"},
        {{"PATH", tools.string() + ":/usr/bin:/bin"}});
    EXPECT_EQ(run.output, job.path + "\n") << job.line;
  }
  {
    OpenedJob opened = spooler.Open("Epson LX-300", "Tavlo");
    ASSERT_NE(opened.job, nullptr);
    ASSERT_EQ(opened.job->notices().size(), 1u) << "one notice for the whole installation";
    const std::string& told = opened.job->notices()[0].description;
    EXPECT_NE(told.find("2 trabalho(s) de impressão pendente(s)"), std::string::npos) << told;
    for (const PendingJob& job : pending) {
      EXPECT_NE(told.find("\n" + job.line), std::string::npos) << told;
    }
  }
  for (const auto& [path, printer] : left) {
    SCOPED_TRACE(path);
    const HandInOutcome outcome = spooler.HandIn(path, false);
    EXPECT_EQ(outcome.result, HandInResult::kHandedIn) << outcome.said.description;
    const fs::path finished = awkward / printer / "Tavlo-000001.prn";
    EXPECT_NE(outcome.said.description.find("'" + finished.string() + "'"), std::string::npos)
        << outcome.said.description;
    EXPECT_EQ(ReadFile(finished), "\rpage 1\fpage 2\f") << "the torn tail is not handed in";
    EXPECT_FALSE(fs::exists(path));
    const std::map<std::string, std::string> after = Tree(awkward);
    for (bool paper : {false, true}) {
      const HandInOutcome again = spooler.HandIn(path, paper);
      EXPECT_EQ(again.result, HandInResult::kNothingToDo) << again.said.description;
      EXPECT_EQ(Tree(awkward), after);
    }
  }
  EXPECT_TRUE(spooler.Pending().empty());
  OpenedJob next = spooler.Open("Epson LX-300", "Tavlo");
  ASSERT_NE(next.job, nullptr);
  EXPECT_TRUE(next.job->notices().empty());
  EXPECT_FALSE(next.job->Commit().has_value());
  EXPECT_EQ(next.job->Number(), 2) << "after the job handed in";
}

// A hand-in finds nothing to do, and changes nothing, for a file another
// process holds (a live job's), a name that leads nowhere (renamed away),
// a file outside the printer folders (the words say where it must go), and
// a name that is no hidden job's.
TEST_F(FolderSpoolerTest, AHandInChangesNothingWhereNoLeftoverIsItsOwn) {
  const std::string kept = LeaveJobBehind(spool, "\rpage 1\f");
  // In a printer's folder, not in the spool folder: no printer's.
  const fs::path elsewhere = printer() / "Inner";
  fs::create_directory(elsewhere);
  fs::copy_file(printer() / kept, elsewhere / kept);
  PosixFolderSpooler spooler(spool.string());
  std::unique_ptr<PrintJob> live = StartJob(spooler);
  ASSERT_NE(live, nullptr);
  ASSERT_FALSE(live->Write("\rlive\f"));
  ASSERT_FALSE(live->Flush());
  std::string live_name;
  for (const std::string& name : Files(printer())) {
    if (name != kept && name != "Inner") live_name = name;
  }
  const std::string renamed = (printer() / ".Tavlo-1-2.part").string();
  const struct {
    const char* name;
    std::string path;
    std::string said;
  } cases[] = {
      {"held by its writer", (printer() / live_name).string(), "aberto por outro processo"},
      {"renamed away", renamed, "não há trabalho pendente em"},
      {"outside the printer folders", (elsewhere / kept).string(),
       "leve-o para a pasta da impressora a que se destina, em '" + spool.string() + "'"},
      {"no hidden job", (printer() / "Tavlo-000001.prn").string(), "não é um trabalho pendente"},
  };
  const std::map<std::string, std::string> before = Tree(spool);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HandInOutcome outcome = spooler.HandIn(c.path, true);
    EXPECT_EQ(outcome.result, HandInResult::kNothingToDo);
    EXPECT_NE(outcome.said.description.find(c.said), std::string::npos)
        << outcome.said.description;
    EXPECT_EQ(Tree(spool), before);
  }
  // Renamed while a hand-in holds it open: the name no longer leads to it.
  fs::rename(printer() / kept, renamed);
  EXPECT_EQ(spooler.HandIn((printer() / kept).string(), false).result, HandInResult::kNothingToDo);
  EXPECT_EQ(spooler.HandIn(renamed, false).result, HandInResult::kHandedIn);
  EXPECT_FALSE(live->Commit());
}

// Hand-ins of one file at once: one hands it in, the others find nothing.
TEST_F(FolderSpoolerTest, HandInsAtOnceHandALeftoverInOnce) {
  const std::string path = (printer() / LeaveJobBehind(spool, "\rpage 1\fpage 2\f")).string();
  std::vector<HandInResult> results(6);
  std::vector<std::thread> runs;
  for (HandInResult& result : results) {
    runs.emplace_back([&, this] {
      PosixFolderSpooler spooler(spool.string());
      result = spooler.HandIn(path, false).result;
    });
  }
  for (std::thread& run : runs) run.join();
  EXPECT_EQ(std::count(results.begin(), results.end(), HandInResult::kHandedIn), 1);
  EXPECT_EQ(std::count(results.begin(), results.end(), HandInResult::kNothingToDo), 5);
  EXPECT_EQ(Files(printer()), std::vector<std::string>{"Tavlo-000001.prn"});
}

// A job abandoned (released without a commit) leaves nothing, whatever it
// holds, also one that outlives the spooler that opened it.
TEST_F(FolderSpoolerTest, AbandonedJobLeavesNothing) {
  std::unique_ptr<PrintJob> outliving;
  {
    PosixFolderSpooler spooler(spool.string());
    std::unique_ptr<PrintJob> released = StartJob(spooler);
    ASSERT_NE(released, nullptr);
    // Whole pages flushed or not: the owner did not commit.
    released->Write("page 1\fhalf a job");
    released->Flush();
    released.reset();
    EXPECT_TRUE(Files(printer()).empty());

    outliving = StartJob(spooler);
    ASSERT_NE(outliving, nullptr);
  }
  EXPECT_FALSE(outliving->Write("half a job").has_value());
  EXPECT_FALSE(outliving->Flush().has_value());
  EXPECT_EQ(Files(printer()).size(), 1u);
  outliving.reset();
  EXPECT_TRUE(Files(printer()).empty());
}

// A printer folder that exists but takes no file: the printer is there, so
// the job opens, broken from the start by why it cannot be written.
TEST_F(FolderSpoolerTest, JobThatCannotBeCreatedIsBrokenFromTheStart) {
  if (::geteuid() == 0) {
    // Root writes through permissions: a read-only file system in its place.
    if (::mount("tmpfs", printer().c_str(), "tmpfs", MS_RDONLY, "size=4096") != 0) {
      GTEST_SKIP() << "root writes any folder, and the mount was refused";
    }
  } else {
    ASSERT_EQ(::chmod(printer().c_str(), 0555), 0);
  }
  struct Restore {
    fs::path folder;
    ~Restore() {
      ::umount2(folder.c_str(), MNT_DETACH);
      ::chmod(folder.c_str(), 0755);
    }
  } restore{printer()};

  PosixFolderSpooler spooler(spool.string());
  OpenedJob opened = spooler.Open("Epson LX-300", "Tavlo");
  ASSERT_NE(opened.job, nullptr) << "the printer exists";
  const std::optional<Failure> failure = opened.job->failure();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->number, err::kDeviceIoError);
  EXPECT_NE(failure->description.find("não pôde ser criado"), std::string::npos)
      << failure->description;
  EXPECT_NE(failure->description.find(printer().string()), std::string::npos)
      << failure->description;
  for (const std::optional<Failure>& later :
       {opened.job->Write("x"), opened.job->Flush(), opened.job->Commit()}) {
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->description, failure->description);
  }
  opened.job.reset();
  EXPECT_TRUE(Files(printer()).empty());
}

TEST_F(FolderSpoolerTest, NumbersFollowTheHighestAndNeverReplace) {
  std::ofstream(printer() / "Tavlo-000041.prn") << "old";
  std::ofstream(printer() / "Tavlo-000007.prn") << "older";
  std::ofstream(printer() / "Tavlo-notanumber.prn") << "other";
  std::ofstream(printer() / "Outro-000090.prn") << "other document";
  PosixFolderSpooler spooler(spool.string());
  EXPECT_EQ(PrintWhole(spooler, "Tavlo", "first"), 42);
  PrintWhole(spooler, "Tavlo", "second");
  EXPECT_EQ(ReadFile(printer() / "Tavlo-000042.prn"), "first");
  EXPECT_EQ(ReadFile(printer() / "Tavlo-000043.prn"), "second");
  EXPECT_EQ(ReadFile(printer() / "Tavlo-000041.prn"), "old");
  EXPECT_EQ(Files(printer()).size(), 6u);
}

TEST_F(FolderSpoolerTest, ProgramsEndingJobsAtOnceGetDistinctFiles) {
  constexpr int kPrograms = 4;
  constexpr int kJobsEach = 25;
  std::vector<std::thread> programs;
  for (int p = 0; p < kPrograms; ++p) {
    programs.emplace_back([this, p] {
      PosixFolderSpooler spooler(spool.string());  // one spooler per program
      for (int j = 0; j < kJobsEach; ++j) {
        PrintWhole(spooler, "Tavlo", std::to_string(p) + "/" + std::to_string(j));
      }
    });
  }
  for (std::thread& program : programs) program.join();

  std::set<std::string> contents;
  const std::vector<std::string> files = Files(printer());
  for (const std::string& file : files) contents.insert(ReadFile(printer() / file));
  EXPECT_EQ(files.size(), static_cast<size_t>(kPrograms * kJobsEach));
  EXPECT_EQ(contents.size(), static_cast<size_t>(kPrograms * kJobsEach));
  EXPECT_EQ(files.back(), "Tavlo-000100.prn");
}

TEST_F(FolderSpoolerTest, DocumentNameCannotLeaveThePrinterFolder) {
  struct Case {
    std::string document;
    std::string file;
  };
  const std::vector<Case> cases = {
      {"../../evil", "_._.._evil-000001.prn"}, {"a\\b\nc", "a_b_c-000001.prn"},
      {".hidden", "_hidden-000001.prn"},       {"", "_-000001.prn"},
      {"Relatório", "Relatório-000001.prn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    PosixFolderSpooler spooler(spool.string());
    PrintWhole(spooler, c.document, "x");
    EXPECT_EQ(Files(printer()), std::vector<std::string>{c.file});
    EXPECT_EQ(Files(spool), std::vector<std::string>{"Epson LX-300"});
    fs::remove(printer() / c.file);
  }
  // A long name is cut, whole characters only, and still makes a file.
  PosixFolderSpooler spooler(spool.string());
  std::string long_name = "a";
  for (int i = 0; i < 200; ++i) long_name += "é";
  PrintWhole(spooler, long_name, "x");
  const std::vector<std::string> files = Files(printer());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], long_name.substr(0, 127) + "-000001.prn");
}

TEST_F(FolderSpoolerTest, MPrinterRunArrivesAsOneFileByteForByte) {
  PosixFolderSpooler spooler(spool.string());
  MPrinter channel(spooler);
  ASSERT_EQ(channel.OpenPrinter("EPSON LX-300"), 1);
  channel.LineSpacing(48);
  channel.PageLength(32);
  channel.FontType(18);
  channel.PrintLine("Ação nº 5", true, false);
  channel.PrintLine("Ação", true, true);
  channel.PrintLine("", false, false);
  channel.NewPage();
  EXPECT_TRUE(Files(printer()).size() == 1 && Files(printer())[0][0] == '.');
  channel.ClosePrinter();

  ASSERT_EQ(Files(printer()), std::vector<std::string>{"Tavlo-000001.prn"});
  EXPECT_EQ(ReadFile(printer() / "Tavlo-000001.prn"),
            "\r\x1B\x30\x1B\x43\x20\x12"
            "ACAO No 5\r\n"
            "A\xE7\xE3o\r\n"
            "\x0C");
}

}  // namespace
}  // namespace banslip
