// The error log failing under a running program: the log folder cannot be
// made, the log file cannot be written, the disk fills up before or in the
// middle of a line. The failure being reported and then the log writer's own
// failure must both be shown, the program must go on to its normal end, the
// lines already in the log must stay as they were, and no torn line may be
// left at its end.
#include <gtest/gtest.h>

#include "tests/reliability/reliability.h"

namespace banslip::reliability {
namespace {

// Two lines another program wrote earlier.
const std::string kEarlierLines = Utf8ToCp1252(
    "2005/03/14 09:41:07 Ocorreu o erro 3260 - Registro bloqueado! "
    "(banslip104:RotinasBloquetosMatriciais.pImpressaoDuplicatas)\r\n"
    "2005/03/14 09:42:00 Ocorreu o erro 94 - Uso inválido de Null! "
    "(banslip041:RotinasBloquetosMatriciais.pImpressaoDuplicatas)\r\n");

int Count(const std::string& text, const std::string& piece) {
  int count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

struct Case {
  const char* name;
  bool needs_nobody;  // the fault is a permission, which root would override
  std::function<void(const Installation&, Launch&)> spoil;
  int log_number;  // of the log writer's own box; 0: the line is written
};

TEST(LogFaultTest, ReportGoesOnWhenTheLogCannotBeWritten) {
  const bool root = ::geteuid() == 0;
  const std::string why_not_nobody = CannotRunAsNobody();
  const auto with_log = [](const Installation& site) {
    ::mkdir(site.folder.File("app/LOGs").c_str(), 0777);
    WriteFile(site.log(), kEarlierLines);
  };
  const Case cases[] = {
      {"the log works", false, [&](const Installation& site, Launch&) { with_log(site); }, 0},
      {"a file named LOGs in the way", false,
       [](const Installation& site, Launch&) {
         WriteFile(site.folder.File("app/LOGs"), kEarlierLines);
       },
       err::kPermissionDenied},
      {"the program's folder cannot be written", true,
       [](const Installation& site, Launch&) { ::chmod(site.app().c_str(), 0755); },
       err::kPermissionDenied},
      {"the log file is read-only", true,
       [&](const Installation& site, Launch&) {
         with_log(site);
         ::chmod(site.log().c_str(), 0444);
       },
       err::kPermissionDenied},
      {"the disk is full before the line", false,
       [&](const Installation& site, Launch& job) {
         with_log(site);
         job.file_size_limit = kEarlierLines.size();
       },
       err::kDiskFull},
      {"the disk fills up in the middle of the line", false,
       [&](const Installation& site, Launch& job) {
         with_log(site);
         job.file_size_limit = kEarlierLines.size() + 10;
       },
       err::kDiskFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_nobody && root && !why_not_nobody.empty()) {
      std::printf("skipped '%s': root ignores permissions and %s\n", c.name,
                  why_not_nobody.c_str());
      continue;
    }
    Installation site(1);
    // A header without its last ";": reported and logged before anything is
    // opened, so the log is the only file the run writes.
    Launch job = site.Job();
    job.arguments = {site.host.path() + ";" + site.settings() + ";B"};
    if (c.needs_nobody && root) {
      site.OpenToNobody();
      job.as_nobody = true;
    }
    c.spoil(site, job);
    const std::string log_before = ReadFile(site.log());
    const std::string logs_before = ReadFile(site.folder.File("app/LOGs"));

    const Ended run = RunToEnd(job);
    EXPECT_EQ(run.status, 1) << run.output;
    // The failure's own box first, then the log writer's.
    const size_t reported = run.output.find("Ocorreu o erro 5 - ");
    EXPECT_NE(reported, std::string::npos) << run.output;
    EXPECT_NE(run.output.find(std::string("(") + kRotinaDriver + ")"), std::string::npos);
    if (c.log_number == 0) {
      EXPECT_EQ(Count(run.output, "Ocorreu o erro"), 1) << run.output;
      const LogFile log = ReadLog(site.log());
      EXPECT_TRUE(log.faults.empty()) << log.faults.front();
      ASSERT_EQ(log.lines.size(), 3u);
      EXPECT_EQ(ReadFile(site.log()).substr(0, kEarlierLines.size()), kEarlierLines);
      continue;
    }
    EXPECT_EQ(Count(run.output, "Ocorreu o erro"), 2) << run.output;
    const size_t own = run.output.find("Ocorreu o erro " + std::to_string(c.log_number) + " - ");
    EXPECT_NE(own, std::string::npos) << run.output;
    EXPECT_LT(reported, own);
    EXPECT_NE(run.output.find(kRotinaLog, own), std::string::npos) << run.output;
    // Nothing torn, nothing lost: the log is exactly what it was.
    EXPECT_EQ(ReadFile(site.log()), log_before);
    EXPECT_EQ(ReadFile(site.folder.File("app/LOGs")), logs_before);
  }
}

}  // namespace
}  // namespace banslip::reliability
