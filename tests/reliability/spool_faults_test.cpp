// The way to the printer failing before or during a list-mode job: the spool
// folder or the printer's folder missing or removed, a printer folder the
// program may not write, the print server missing or stopped in the middle.
// No crash, and no bill marked after its slip stopped getting through.
//
// What cannot be helped: bills are marked one by one as their slips are
// handed to the spooler, while the job reaches the printer only when it is
// ended. A job lost in the middle therefore leaves the bills before the loss
// marked; the loss is reported (a log line, exit status 1) so that the
// operator knows to print them again.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include "tests/reliability/reliability.h"
#include "tests/support/print_server.h"

namespace banslip::reliability {
namespace {

const std::string kSendFailure = "Ocorreu o erro " + std::to_string(err::kDeviceIoError) + " - ";

// The run ended as for a printer that cannot be opened, having told why: a
// box and one log line that hold `reason`. Nothing else is left behind.
void ExpectReportedEnd(const Installation& site, const Ended& run, const std::string& reason) {
  EXPECT_EQ(run.status, 2) << run.output;
  const size_t first = run.output.find("Ocorreu o erro ");
  EXPECT_NE(first, std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Ocorreu o erro ", first + 1), std::string::npos)
      << "one box: " << run.output;
  EXPECT_NE(run.output.find(reason), std::string::npos) << run.output;
  const LogFile log = ReadLog(site.log());
  EXPECT_TRUE(log.faults.empty()) << log.faults.front();
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find(reason), std::string::npos) << log.lines[0];
  EXPECT_NE(log.lines[0].find(kRotinaDriver), std::string::npos) << log.lines[0];
  // Beside the program: the log folder, the modules it was installed with,
  // and on the print server's route the journals' folder, with no journal.
  std::vector<std::string> left = Entries(site.app());
  std::erase_if(left, [&](const std::string& name) {
    return (name.starts_with("banslip-") && name.ends_with(".so")) ||
           (name == "Copias" && Entries(site.app() + "/" + name).empty());
  });
  EXPECT_EQ(left, (std::vector<std::string>{"LOGs", "banslip347"}));
}

// The run stopped at a failed send: one log line for it, the bills before it
// marked, the bill it was printing and all after it not.
void ExpectStoppedAtTheLoss(Installation& site, const Ended& run, size_t at_least_marked) {
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find(kSendFailure), std::string::npos) << run.output;
  const LogFile log = ReadLog(site.log());
  EXPECT_TRUE(log.faults.empty()) << log.faults.front();
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find(kSendFailure), std::string::npos) << log.lines[0];
  const std::vector<std::string> marked = site.Marked();
  EXPECT_GE(marked.size(), at_least_marked);
  EXPECT_LT(marked.size(), site.ids.size()) << "every bill marked, the job lost";
  EXPECT_EQ(marked, std::vector<std::string>(site.ids.begin(), site.ids.begin() + marked.size()));
  std::printf("send lost: %zu of %zu bills marked before the loss was seen\n", marked.size(),
              site.ids.size());
}

TEST(SpoolFaultTest, MissingSpoolFolderIsReported) {
  const struct {
    const char* name;
    std::function<void(const Installation&)> remove;
    std::string reason;
  } cases[] = {
      {"printer folder", [](const Installation& site) { std::filesystem::remove(site.printer()); },
       "Ocorreu o erro 76 - Caminho não encontrado: não há pasta da impressora 'Matricial' em '"},
      {"spool folder", [](const Installation& site) { std::filesystem::remove_all(site.spool()); },
       "Ocorreu o erro 76 - Caminho não encontrado: '"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation site(3);
    c.remove(site);
    ExpectReportedEnd(site, RunToEnd(site.Job()), c.reason);
    EXPECT_TRUE(site.Marked().empty());
    EXPECT_FALSE(Exists(site.printer())) << "nothing may be created in its place";
  }
}

TEST(SpoolFaultTest, PrinterFolderRemovedDuringTheJobStopsTheMarks) {
  Installation site(Scaled(200, 40));
  Child child(site.Job());
  ASSERT_TRUE(site.WaitForSlips(child, 4)) << child.Output();
  std::filesystem::remove_all(site.printer());
  Ended run;
  run.status = child.WaitAtMost(60s);
  run.output = child.Output();
  ExpectStoppedAtTheLoss(site, run, 3);
  EXPECT_FALSE(Exists(site.printer())) << "no job may reappear";
}

TEST(SpoolFaultTest, PrinterFolderThatCannotBeWrittenMarksNothing) {
  Installation site(3);
  const bool as_nobody = ::geteuid() == 0;
  if (as_nobody) {
    const std::string why = CannotRunAsNobody();
    if (!why.empty()) GTEST_SKIP() << "root writes any folder, and " << why;
    site.OpenToNobody();
    // Only the printer folder refuses: a host file the user could not mark
    // would stop the list before it opened the printer.
    ::chmod(site.host.path().c_str(), 0666);
  }
  ASSERT_EQ(::chmod(site.printer().c_str(), 0555), 0);
  Launch job = site.Job();
  job.as_nobody = as_nobody;
  const Ended run = RunToEnd(job);
  ExpectStoppedAtTheLoss(site, run, 0);
  EXPECT_TRUE(site.Marked().empty());
  EXPECT_TRUE(Entries(site.printer()).empty());
  EXPECT_EQ(site.MarkPromiseBroken(), "");
}

// What a job that could not be handed in left, checked as an operator meets
// it: the run ended with status 1 and a log line that says why (`why`) and
// where the job stays (`kept_in`, the folder); the file there holds exactly
// the whole slips of the bills marked, a prefix of the list; the command the
// line gives, run once the printer folder is back, hands them in, and every
// mark keeps its promise. Answers how many bills were marked.
size_t ExpectKeptAndHandedIn(Installation& site, const Ended& run, const std::string& why,
                             const std::string& kept_in) {
  EXPECT_EQ(run.status, 1) << run.output;
  const LogFile log = ReadLog(site.log());
  EXPECT_TRUE(log.faults.empty()) << log.faults.front();
  std::string line;
  for (const std::string& each : log.lines) {
    // The job's own line, not a hand-in's that failed for the same reason.
    if (each.find(why) != std::string::npos && each.find("(banslip_handin:") == std::string::npos) {
      line = each;
    }
  }
  EXPECT_NE(line, "") << "no log line says " << why << ":\n" << run.output;
  const std::vector<std::string> kept = FilesStarting(kept_in, ".Tavlo-");
  EXPECT_EQ(kept.size(), 1u) << kept_in;
  if (kept.size() != 1 || line.empty()) return 0;
  const std::string bytes = ReadFile(kept[0]);
  const size_t slips = CompleteSlips(bytes).size();
  const std::vector<std::string> marked = site.Marked();
  EXPECT_EQ(marked, std::vector<std::string>(site.ids.begin(), site.ids.begin() + marked.size()));
  EXPECT_EQ(slips, marked.size()) << "the kept job holds the marked bills' slips, no more";
  EXPECT_EQ(MarkPromiseBroken({bytes}, marked), "");
  EXPECT_NE(line.find("fica em '" + kept[0] + "' (" + std::to_string(bytes.size()) +
                      " bytes): " + std::to_string(slips) + " bloqueto(s) inteiro(s)"),
            std::string::npos)
      << line;
  EXPECT_EQ(line.find("apague"), std::string::npos) << line;

  std::filesystem::create_directories(site.printer());
  ::chmod(site.printer().c_str(), 0777);
  // A job kept where its folder was moved is handed in from the printer's
  // folder, as the line says.
  const std::string name = kept[0].substr(kept[0].rfind('/') + 1);
  if (kept_in != site.printer()) {
    EXPECT_NE(line.find("leve-o de volta para a pasta da impressora '" + site.printer() + "'"),
              std::string::npos)
        << line;
    std::filesystem::rename(kept[0], site.printer() + "/" + name);
  }
  // Copied from the log line, to its end.
  const Ended handed_in =
      TypeHandIn(HandInCommand(line), site.app(), {{"BANSLIP_SPOOL_DIR", site.spool()}});
  EXPECT_EQ(handed_in.status, 0) << handed_in.output;
  EXPECT_TRUE(handed_in.output.starts_with("Entregue")) << handed_in.output;
  EXPECT_FALSE(Exists(site.printer() + "/" + name));
  EXPECT_EQ(site.MarkPromiseBroken(), "");
  return marked.size();
}

// The printer folder moved away, or replaced by another of its name, while a
// list runs: the next slip finds it, its bill stays unmarked, and the job is
// kept where its file went, saying so; also when a SIGTERM follows the move,
// which then does not end the run as a job handed in (status 5).
TEST(SpoolFaultTest, PrinterFolderMovedDuringTheJobKeepsItsSlipsAndSaysWhere) {
  const struct {
    const char* name;
    bool replaced;  // a new, empty folder of the printer's name
    bool sigterm;   // SIGTERM right after the move
  } cases[] = {
      {"moved", false, false},
      {"replaced", true, false},
      {"moved, then SIGTERM", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation site(Scaled(300, 60));
    const std::string moved = site.spool() + "/MATRICIAL-movida";
    Child child(site.Job());
    ASSERT_TRUE(site.WaitForSlips(child, 5)) << child.Output();
    ASSERT_EQ(::rename(site.printer().c_str(), moved.c_str()), 0);
    if (c.replaced) std::filesystem::create_directory(site.printer());
    if (c.sigterm) ::kill(child.pid(), SIGTERM);
    size_t at_move = 0;
    for (const std::string& file : FilesStarting(moved, ".Tavlo-")) {
      at_move = CompleteSlips(ReadFile(file)).size();
    }
    Ended run;
    run.status = child.WaitAtMost(60s);
    run.output = child.Output();
    const size_t marked = ExpectKeptAndHandedIn(
        site, run, "foi movida, trocada ou apagada durante o trabalho", moved);
    EXPECT_LE(marked, at_move + 1) << "bills marked after the move was seen";
    std::printf("%s: %zu slips written when moved, %zu bills marked, of %zu\n", c.name, at_move,
                marked, site.ids.size());
  }
}

// The printer folder made read-only (for the program's user) while a list
// runs: the job stops at the next slip and stays in the folder, a leftover
// that the next run reports, until the command hands it in.
TEST(SpoolFaultTest, PrinterFolderMadeReadOnlyDuringTheJobKeepsItsSlips) {
  if (::geteuid() == 0) {
    const std::string why = CannotRunAsNobody();
    if (!why.empty()) GTEST_SKIP() << "root writes any folder, and " << why;
  }
  Installation site(Scaled(300, 60));
  site.OpenToNobody();
  ::chmod(site.host.path().c_str(), 0666);  // the user marks its bills
  Launch job = site.Job();
  job.as_nobody = ::geteuid() == 0;
  Child child(job);
  ASSERT_TRUE(site.WaitForSlips(child, 5)) << child.Output();
  ASSERT_EQ(::chmod(site.printer().c_str(), 0555), 0);
  Ended run;
  run.status = child.WaitAtMost(60s);
  run.output = child.Output();
  EXPECT_NE(run.output.find("Ocorreu o erro 70 - Permissão negada: '" + site.printer() +
                            "': a pasta da impressora deixou de aceitar o trabalho"),
            std::string::npos)
      << run.output;

  // Writable again: the next run finds the job kept there and reports it.
  ASSERT_EQ(::chmod(site.printer().c_str(), 0777), 0);
  const size_t marked = site.Marked().size();
  // A list of one bill the host does not have: it marks and prints nothing.
  const Ended next = RunToEnd(site.Job({"NADA"}));
  EXPECT_EQ(next.status, 1) << next.output;
  EXPECT_NE(next.output.find(" bytes): " + std::to_string(marked) + " bloqueto(s) inteiro(s)"),
            std::string::npos)
      << next.output;
  ExpectKeptAndHandedIn(site, run, "deixou de aceitar o trabalho", site.printer());
  std::printf("read-only: %zu of %zu bills marked\n", marked, site.ids.size());
}

// Every number a job could take is taken: the job whose bills are all marked
// cannot be named, and stays as a leftover instead of being deleted.
TEST(SpoolFaultTest, JobThatCannotBeNamedIsKeptWithItsMarkedSlips) {
  Installation site(20);
  // Numbers of more than fifteen digits are not read back, so the next
  // number is always 10^15: these take it and the 9,999 after it.
  WriteFile(site.printer() + "/Tavlo-999999999999999.prn", "");
  for (int64_t n = 0; n < 10000; ++n) {
    WriteFile(site.printer() + "/Tavlo-" + std::to_string(1000000000000000 + n) + ".prn", "");
  }
  const Ended run = RunToEnd(site.Job());
  EXPECT_EQ(site.Marked().size(), 20u);
  EXPECT_NE(run.output.find("não há número livre"), std::string::npos) << run.output;
  // Handed in as a job is named: not while no number is free, and the file
  // stays as it was; once the operator frees them, it is.
  const std::vector<std::string> kept = FilesStarting(site.printer(), ".Tavlo-");
  ASSERT_EQ(kept.size(), 1u);
  const std::string bytes = ReadFile(kept[0]);
  const Ended refused = TypeHandIn(HandInCommand(run.output), site.app(),
                                   {{"BANSLIP_SPOOL_DIR", site.spool()}});
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_NE(refused.output.find("não há número livre"), std::string::npos) << refused.output;
  EXPECT_EQ(ReadFile(kept[0]), bytes);
  std::filesystem::remove(site.printer() + "/Tavlo-999999999999999.prn");
  for (int64_t n = 0; n < 10000; ++n) {
    std::filesystem::remove(site.printer() + "/Tavlo-" + std::to_string(1000000000000000 + n) +
                            ".prn");
  }
  ExpectKeptAndHandedIn(site, run, "não há número livre", site.printer());
}

// The spool's file system fills up in the middle of a job: the bill whose
// slip did not fit stays unmarked, and the job handed in is cut back to the
// last whole slip. Half a slip would print half a form, and the next job's
// page length would make that half-way position the printer's top of form.
TEST(SpoolFaultTest, FullSpoolHandsInWholeSlipsOnly) {
  constexpr rlim_t kRoom = 100 * 1024;  // some 107 slips
  const struct {
    const char* name;
    bool small_file_system;  // else: a file-size limit on the program
  } cases[] = {{"a 100 KB file system", true}, {"a 100 KB file-size limit", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation site(Scaled(300, 200));
    Launch job = site.Job();
    struct Unmount {
      std::string path;
      ~Unmount() {
        if (!path.empty()) ::umount2(path.c_str(), MNT_DETACH);
      }
    } unmount;
    if (c.small_file_system) {
      const std::string options = "size=" + std::to_string(kRoom);
      if (::mount("tmpfs", site.printer().c_str(), "tmpfs", 0, options.c_str()) != 0) {
        std::printf("%s: skipped, mount refused (%s)\n", c.name, std::strerror(errno));
        continue;
      }
      unmount.path = site.printer();
    } else {
      job.file_size_limit = kRoom;
    }
    const Ended run = RunToEnd(job);

    EXPECT_EQ(run.status, 1) << run.output;
    const std::string full = "Ocorreu o erro " + std::to_string(err::kDiskFull) + " - ";
    EXPECT_NE(run.output.find(full), std::string::npos) << run.output;
    const LogFile log = ReadLog(site.log());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find(full), std::string::npos) << log.lines[0];
    const std::vector<std::string> marked = site.Marked();
    const std::vector<std::string> jobs = site.HandedInJobs();
    EXPECT_EQ(MarkPromiseBroken(jobs, marked), "");
    EXPECT_GE(marked.size(), 40u);
    EXPECT_LT(marked.size(), site.ids.size());
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(CompleteSlips(jobs[0]).size(), marked.size()) << "the cut slip is not handed in";
    EXPECT_TRUE(FilesStarting(site.printer(), ".").empty());
    std::printf("%s: %zu of %zu bills marked, job handed in %zu bytes\n", c.name, marked.size(),
                site.ids.size(), jobs[0].size());
  }
}

TEST(SpoolFaultTest, PrintServerMissingIsReported) {
  Installation site(3);
  Launch job = site.Job();
  job.environment.erase("BANSLIP_SPOOL_DIR");
  job.environment["CUPS_SERVER"] = site.folder.File("no-server.sock");
  ExpectReportedEnd(site, RunToEnd(job),
                    "(fila 'Matricial'): não foi possível conectar ao servidor de impressão '" +
                        site.folder.File("no-server.sock") + "'");
  EXPECT_TRUE(site.Marked().empty());
}

TEST(SpoolFaultTest, PrintServerStoppedDuringTheJobStopsTheMarks) {
  Installation site(Scaled(200, 40));
  PrivatePrintServer server(site.folder.File("cupsd"), 9139);
  if (!server.why_not().empty()) GTEST_SKIP() << "no print server: " << server.why_not();
  WriteFile(site.settings(), Settings(PrivatePrintServer::kQueue));
  site.host.sql().Execute("PRAGMA journal_mode = WAL");
  Launch job = site.Job();
  job.environment.erase("BANSLIP_SPOOL_DIR");
  job.environment["CUPS_SERVER"] = server.socket();
  Child child(job);

  // Stop the server once a few bills are through. The host's file is in WAL
  // mode here, so that watching the marks never holds the program up.
  const auto deadline = Clock::now() + 60s;
  while (child.Running() && Clock::now() < deadline && site.Marked().size() < 3) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(child.Running()) << "the job ended before the server could be stopped";
  server.Stop();
  Ended run;
  run.status = child.WaitAtMost(60s);
  run.output = child.Output();
  ExpectStoppedAtTheLoss(site, run, 3);
}

}  // namespace
}  // namespace banslip::reliability
