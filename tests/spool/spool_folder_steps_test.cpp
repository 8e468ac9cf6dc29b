// The spool folder's own order of steps and its answers to the failures a
// real disk seldom gives on cue, on the in-memory files of FakeSpoolFiles
// (the real files of each system: tests/posix/folder_spooler_test.cpp and
// the Wine tests).
#include "spool/folder_spooler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/fakes/fake_spool_files.h"

namespace banslip {
namespace {

constexpr char kFile[] = ".Tavlo-1-1.part";

class SpoolFolderStepsTest : public ::testing::Test {
 protected:
  SpoolFolderStepsTest()
      : disk_(std::make_shared<FakeDisk>()),
        spooler_("/spool", std::make_shared<FakeSpoolFiles>(disk_),
                 [](const std::string& path, bool paper_first) {
                   return std::string(paper_first ? "check, then " : "") + "hand in " + path;
                 }) {
    disk_->folders["/spool"];
    disk_->folders["/spool/LX"];
  }

  std::unique_ptr<PrintJob> Open() {
    OpenedJob opened = spooler_.Open("LX", "Tavlo");
    EXPECT_NE(opened.job, nullptr) << opened.failure.description;
    return std::move(opened.job);
  }

  // Where `step` stands among the steps taken; steps_.size() when not taken.
  size_t At(const std::string& step) const {
    return std::find(disk_->steps.begin(), disk_->steps.end(), step) - disk_->steps.begin();
  }

  std::shared_ptr<FakeDisk> disk_;
  FolderSpooler spooler_;
};

// The file's name is on disk before the first page, each page before its
// flush answers, the whole job before its final name, that name after it.
TEST_F(SpoolFolderStepsTest, EachStepIsOnDiskBeforeTheNextOneCounts) {
  std::unique_ptr<PrintJob> job = Open();
  ASSERT_FALSE(job->failure());
  EXPECT_LT(At("create " + std::string(kFile)), At("sync folder"));
  ASSERT_FALSE(job->Write("\rpage 1\f"));
  EXPECT_EQ(At("append " + std::string(kFile) + " 8"), disk_->steps.size())
      << "a page is gathered until its flush";
  ASSERT_FALSE(job->Flush());
  const size_t appended = At("append " + std::string(kFile) + " 8");
  const size_t synced = At("sync " + std::string(kFile));
  EXPECT_LT(appended, synced);
  EXPECT_LT(synced, At("check /spool/LX")) << "the folder is asked after the bytes are on disk";
  ASSERT_FALSE(job->Commit());
  EXPECT_TRUE(job->handed_in());
  const size_t whole = At("fsync " + std::string(kFile));
  const size_t named = At("rename " + std::string(kFile) + " Tavlo-000001.prn");
  ASSERT_LT(named, disk_->steps.size());
  EXPECT_LT(whole, named);
  EXPECT_NE(std::find(disk_->steps.begin() + named, disk_->steps.end(), "sync folder"),
            disk_->steps.end());
  EXPECT_EQ(disk_->folders["/spool/LX"]["Tavlo-000001.prn"].bytes, "\rpage 1\f");
}

// A step that fails once a page is flushed: a job that cannot be named is
// kept, cut back to its whole pages, unlocked, and its failure says where
// and how to hand it in; a page that cannot be synced or a folder no longer
// taking files stops the job at its flush, before that page counts; a failed
// sync of the folder after the final name still hands the job in.
TEST_F(SpoolFolderStepsTest, AFailureAfterAFlushedPageKeepsItOrSaysItMayNotLast) {
  struct Case {
    const char* name;
    std::string failing;  // from before the second page
    bool handed_in;
    std::string bytes;  // what the file holds in the end
    std::string told;
  };
  const std::string two = "\rpage 1\f\rpage 2\f";
  const std::string one = "\rpage 1\f";
  const std::string kept = "fica em '/spool/LX/" + std::string(kFile) + "' (";
  const Case cases[] = {
      {"the final name refused", "rename " + std::string(kFile), false, two,
       kept + "16 bytes): 2 bloqueto(s) inteiro(s)"},
      {"the whole job not synced", "fsync " + std::string(kFile), false, two,
       kept + "16 bytes): 2 bloqueto(s) inteiro(s)"},
      {"the second page not synced", "sync " + std::string(kFile), true, one,
       "falha simulada: sync " + std::string(kFile)},
      {"the printer folder no longer taking files", "check /spool/LX", false, one,
       kept + "8 bytes): 1 bloqueto(s) inteiro(s)"},
      {"the final name not synced into the folder", "sync folder", true, two,
       "o trabalho foi entregue como '/spool/LX/Tavlo-000001.prn', mas a pasta da impressora não "
       "pôde ser gravada no disco"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    disk_->folders["/spool/LX"].clear();
    disk_->failing.clear();
    disk_->next_id = 1;
    std::unique_ptr<PrintJob> job = Open();
    ASSERT_FALSE(job->Write(one));
    ASSERT_FALSE(job->Flush());
    disk_->failing.insert(c.failing);
    job->Write("\rpage 2\f");
    job->Flush();
    const std::optional<Failure> committed = job->Commit();
    ASSERT_TRUE(committed.has_value());
    EXPECT_NE(committed->description.find(c.told), std::string::npos) << committed->description;
    EXPECT_EQ(job->handed_in(), c.handed_in);
    const auto& files = disk_->folders["/spool/LX"];
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->first, c.handed_in ? "Tavlo-000001.prn" : kFile);
    EXPECT_EQ(files.begin()->second.bytes, c.bytes);
    EXPECT_FALSE(files.begin()->second.locked);
    if (!c.handed_in) {
      EXPECT_NE(committed->description.find("para entregá-los, hand in /spool/LX/" +
                                            std::string(kFile)),
                std::string::npos)
          << committed->description;
    }
  }
}

// A job abandoned, or one whose file cannot be made or named on disk at the
// start, leaves nothing behind.
TEST_F(SpoolFolderStepsTest, AJobThatCannotStartOrIsAbandonedLeavesNothing) {
  for (const std::string& failing : {std::string("create Tavlo"), std::string("sync folder")}) {
    SCOPED_TRACE(failing);
    disk_->failing = {failing};
    std::unique_ptr<PrintJob> job = Open();
    ASSERT_TRUE(job->failure().has_value());
    EXPECT_NE(job->failure()->description.find("não pôde ser criado"), std::string::npos);
    job.reset();
    EXPECT_TRUE(disk_->folders["/spool/LX"].empty());
  }
  disk_->failing.clear();
  std::unique_ptr<PrintJob> job = Open();
  ASSERT_FALSE(job->Write("\rpage 1\f"));
  ASSERT_FALSE(job->Flush());
  job.reset();
  EXPECT_TRUE(disk_->folders["/spool/LX"].empty());
}

}  // namespace
}  // namespace banslip
