// The error log failing under a running program: the log folder cannot be
// made, the log file cannot be written, the disk fills up before or in the
// middle of a line, something other than a file lies in the log file's place.
// The failure being reported and then the log writer's own failure must both
// be shown, the program must go on to its normal end, the lines already in the
// log must stay as they were, and no torn line may be left at its end. And a
// failure's text, whatever others put in it, is exactly one line of the log.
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

// What lies at `path` itself (a link is not followed): the file type bits, 0
// when nothing is there.
mode_t TypeAt(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// A run that fails on its command line's header (its last ";" is missing):
// reported and logged before anything is opened, so the log is the only file
// the run writes.
Launch HeaderFailure(const Installation& site) {
  Launch job = site.Job();
  job.arguments = {site.host.path() + ";" + site.settings() + ";B"};
  return job;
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
      {"LOGs is a link to a folder elsewhere", false,
       [](const Installation& site, Launch&) {
         ::mkdir(site.folder.File("elsewhere").c_str(), 0777);
         ::symlink(site.folder.File("elsewhere").c_str(), site.folder.File("app/LOGs").c_str());
         WriteFile(site.folder.File("elsewhere/Log_Err.txt"), kEarlierLines);
       },
       0},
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
    Launch job = HeaderFailure(site);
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

// Something other than a regular file where the log file goes, put there by
// whoever can write the log folder: the program neither waits on it nor writes
// through it. It shows the failure, then the log writer's box telling what is
// in the way, and ends as usual; what lies there stays as it was.
TEST(LogFaultTest, OnlyARegularFileIsWrittenAsTheLog) {
  struct Place {
    const char* name;
    std::function<void(const Installation&)> make;
    const char* what;  // in the log writer's box
  };
  int reader = -1;  // the test's end of the pipe someone reads
  const auto outside = [](const Installation& site) { return site.folder.File("outside.txt"); };
  const Place places[] = {
      {"a named pipe nobody reads",
       [](const Installation& site) { ::mkfifo(site.log().c_str(), 0666); }, "um pipe nomeado"},
      {"a named pipe someone reads",
       [&](const Installation& site) {
         ::mkfifo(site.log().c_str(), 0666);
         reader = ::open(site.log().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
       },
       "um pipe nomeado"},
      {"a link to a file outside",
       [&](const Installation& site) {
         WriteFile(outside(site), kEarlierLines);
         ::symlink(outside(site).c_str(), site.log().c_str());
       },
       "um link simbólico"},
      {"a link to no file yet",
       [&](const Installation& site) { ::symlink(outside(site).c_str(), site.log().c_str()); },
       "um link simbólico"},
      {"a link to a device",
       [](const Installation& site) { ::symlink("/dev/null", site.log().c_str()); },
       "um link simbólico"},
      {"a folder", [](const Installation& site) { ::mkdir(site.log().c_str(), 0777); },
       "uma pasta"},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    Installation site(1);
    ::mkdir(site.folder.File("app/LOGs").c_str(), 0777);
    place.make(site);
    const mode_t type = TypeAt(site.log());
    ASSERT_NE(type, 0u);
    const bool outside_there = Exists(outside(site));

    const auto started = Clock::now();
    const Ended run = RunToEnd(HeaderFailure(site), 30s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    EXPECT_EQ(run.status, 1) << "-2: hung and killed\n" << run.output;
    EXPECT_LT(took, 10s);
    EXPECT_EQ(Count(run.output, "Ocorreu o erro"), 2) << run.output;
    const size_t reported = run.output.find("Ocorreu o erro 5 - ");
    const size_t own = run.output.find("Ocorreu o erro " + std::to_string(err::kPermissionDenied) +
                                       " - Não é um arquivo comum, e sim " + place.what + ": '" +
                                       site.log() + "'");
    EXPECT_NE(reported, std::string::npos) << run.output;
    EXPECT_NE(own, std::string::npos) << run.output;
    EXPECT_LT(reported, own);
    EXPECT_NE(run.output.find(kRotinaLog, own), std::string::npos) << run.output;

    EXPECT_EQ(TypeAt(site.log()), type);
    EXPECT_EQ(Exists(outside(site)), outside_there) << "a file was made where the link points";
    if (outside_there) {
      EXPECT_EQ(ReadFile(outside(site)), kEarlierLines);
    }
    if (reader >= 0) {
      char byte;
      EXPECT_NE(::read(reader, &byte, 1), 1) << "the line went into the pipe";
      ::close(reader);
      reader = -1;
    }
  }
}

// Text that others put in a failure's description: a date field of the host's
// database, the database's path on the command line. A line break among it
// must not start a second line that passes for a failure of its own.
TEST(LogFaultTest, AFailureIsOneLineWhateverItsTextHolds) {
  const std::string forged =
      "2026/01/01 00:00:00 Ocorreu o erro 0 - Forjado! (banslip347:" + std::string(kRotinaDriver) +
      ")";
  struct Source {
    const char* name;
    std::function<Launch(Installation&)> spoil;
    const char* reported;  // the failure the run reports
  };
  const Source sources[] = {
      {"a date field of the host's database",
       [&](Installation& site) {
         site.host.sql().Execute(
             "UPDATE TABELA_CADERNO SET Vencimento = 'x' || char(13, 10) || ?1 "
             "WHERE Codigo_Duplicata = ?2",
             {Value(forged), Value(site.ids[0])});
         return site.Job();
       },
       "Ocorreu o erro 13 - "},
      {"the database's path on the command line",
       [&](Installation& site) {
         Launch job = site.Job();
         job.arguments = {
             ListCommand(site.host.path() + "\r\n" + forged, site.settings(), site.ids)};
         return job;
       },
       "Ocorreu o erro 3024 - "},
  };
  for (const Source& source : sources) {
    SCOPED_TRACE(source.name);
    Installation site(1);
    const Ended run = RunToEnd(source.spoil(site));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(source.reported), std::string::npos) << run.output;

    const LogFile log = ReadLog(site.log());
    EXPECT_TRUE(log.faults.empty()) << log.faults.front();
    EXPECT_EQ(log.lines.size(), 1u) << ReadFile(site.log());
    if (log.lines.empty()) continue;
    // The forged text is there, inside the one line, after its own stamp (the
    // command line comes in capitals).
    const std::string& line = log.lines[0];
    EXPECT_EQ(line.find(source.reported), 20u) << line;
    EXPECT_NE(ToUpper(line).find(ToUpper("  " + forged)), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace banslip::reliability
