// A list-mode job killed (SIGKILL) at moments spread over its whole run, many
// times, on a host database in each of SQLite's two journal kinds. After every
// kill the file must pass SQLite's integrity check and the marks must tell the
// truth: each bill carries both marks of the run or neither, the marked bills
// are the first ones of the list, and each of them had its whole slip written
// to the spooler before it was marked.
//
// A killed run never ends its spool job: the folder spooler leaves only its
// hidden, unfinished file, so those slips never reach the printer although
// their bills are marked. That is the price of marking each bill as soon as it
// is printed, as the host expects. No finished job file may ever show a part
// of a run; the next run on the printer reports the hidden file, and once the
// operator has handed in its whole slips as the README says, every mark keeps
// its promise.
#include <gtest/gtest.h>

#include "tests/reliability/reliability.h"

namespace banslip::reliability {
namespace {

// The bytes of a leftover job up to its last form feed: its whole slips.
struct Outcomes {
  int kills = 0;         // runs killed while they were running
  int before_marks = 0;  // killed before the first mark
  int mid_list = 0;      // killed with some bills marked
  int all_marked = 0;    // killed after the last mark, or ended before the kill
  int bills_checked = 0;
};

class KillTest : public ::testing::TestWithParam<const char*> {
 protected:
  KillTest() : site_(Scaled(200, 10)), ids_(site_.ids) {}

  std::string printer_folder() const { return site_.printer(); }

  void Reset() {
    site_.host.sql().Execute("UPDATE TABELA_CADERNO SET Banco = NULL, DATA_ATUALIZADO = NULL");
    std::filesystem::remove_all(printer_folder());
    std::filesystem::create_directories(printer_folder());
  }

  // Checks what one run left behind; `day` is the date at its start. Answers
  // how many bills it marked.
  size_t CheckAfterRun(const std::string& day, int status) {
    SqlConnection fresh(site_.host.path(),
                        Installation::kSenha);  // as the host's next user opens it
    EXPECT_EQ(IntegrityCheck(fresh), "ok");
    const std::map<std::string, Mark> marks = Marks(fresh);
    size_t marked = 0;
    bool gap = false;
    for (const std::string& id : ids_) {
      const Mark& mark = marks.at(id);
      EXPECT_EQ(IsNull(mark.banco), IsNull(mark.data)) << id << ": one mark without the other";
      if (IsNull(mark.banco)) {
        gap = true;
        continue;
      }
      EXPECT_FALSE(gap) << id << " marked after an unmarked bill";
      EXPECT_EQ(mark.banco, Value("347")) << id;
      const auto* date = std::get_if<std::string>(&mark.data);
      EXPECT_TRUE(date != nullptr && (*date == day || *date == Today())) << id;
      ++marked;
    }

    const std::vector<std::string> finished = FilesStarting(printer_folder(), "Tavlo-");
    const std::vector<std::string> unfinished = FilesStarting(printer_folder(), ".Tavlo-");
    EXPECT_LE(finished.size() + unfinished.size(), 1u);
    std::vector<std::string> slips;
    if (!finished.empty()) {
      // A job under its final name is a whole run, never a part of one.
      slips = CompleteSlips(ReadFile(finished[0]));
      EXPECT_EQ(slips.size(), ids_.size()) << finished[0];
      EXPECT_EQ(marked, ids_.size()) << "a finished job but not every bill marked";
    } else if (!unfinished.empty()) {
      slips = CompleteSlips(ReadFile(unfinished[0]));
    }
    if (status == 0) {
      EXPECT_EQ(finished.size(), 1u) << "a run that ended must have handed in its job";
      EXPECT_TRUE(unfinished.empty());
    }
    EXPECT_LE(marked, slips.size()) << "a bill marked before its slip was written";
    // What the operator hands in of a leftover: its whole slips.
    std::vector<std::string> jobs;
    for (const std::string& job : finished) jobs.push_back(ReadFile(job));
    for (const std::string& job : unfinished) jobs.push_back(UpToTheLastFormFeed(ReadFile(job)));
    EXPECT_EQ(
        MarkPromiseBroken(jobs, std::vector<std::string>(ids_.begin(), ids_.begin() + marked)), "");
    for (size_t i = 0; i < std::min(marked, slips.size()); ++i) {
      EXPECT_TRUE(ShowsBill(slips[i], ids_[i])) << "slip " << i << " is not bill " << ids_[i];
    }
    EXPECT_FALSE(Exists(site_.folder.File("app/LOGs"))) << "nothing was to be reported";
    return marked;
  }

  Installation site_;
  const std::vector<std::string>& ids_;
};

TEST_P(KillTest, KilledJobLeavesTruthfulMarksAndAWholeDatabase) {
  const std::string journal = GetParam();
  const Value mode = site_.host.sql().QueryValue("PRAGMA journal_mode = " + journal);
  ASSERT_EQ(ToUpper(std::get<std::string>(mode)), journal);
  const uint32_t seed = Seed();
  std::mt19937 random(seed);
  std::printf("seed %u (BANSLIP_RELIABILITY_SEED), %zu bills, journal %s\n", seed, ids_.size(),
              journal.c_str());

  // A whole run first: it must print and mark everything, and it tells how
  // long the start lasts (opening the file, reading the settings) and how
  // many bytes a slip takes, so that the kills can be aimed at every phase.
  const auto started = Clock::now();
  Clock::duration start_phase{};
  Ended whole;
  {
    Child child(site_.Job());
    site_.WaitForSlips(child, 1);
    start_phase = Clock::now() - started;
    whole.status = child.WaitAtMost(120s);
    whole.output = child.Output();
  }
  const auto duration = Clock::now() - started;
  ASSERT_EQ(whole.status, 0) << whole.output;
  ASSERT_EQ(CheckAfterRun(Today(), 0), ids_.size());
  const std::vector<std::string> jobs = FilesStarting(printer_folder(), "Tavlo-");
  ASSERT_EQ(jobs.size(), 1u);
  // The bills differ only in their numbers: every slip has the same size.
  const uintmax_t slip_bytes = (std::filesystem::file_size(jobs[0]) - 1) / ids_.size();
  const auto per_slip = (duration - start_phase) / ids_.size();

  Outcomes outcomes;
  const int points = Scaled(12, 3);
  // Stratified: a sixth of the kills at a moment of the start, two thirds
  // once a chosen number of slips has been written (plus a moment of up to
  // one slip's time), a sixth once every slip has been written (the last
  // mark, the handing in of the job, the closing of the file).
  std::uniform_real_distribution<double> within(0.0, 1.0);
  for (int i = 0; i < points; ++i) {
    Reset();
    const double u = (i + within(random)) / points;
    uintmax_t slips_first = 0;
    Clock::duration delay{};
    if (u < 1.0 / 6) {
      delay = std::chrono::duration_cast<Clock::duration>(start_phase * (u * 6));
    } else if (u < 5.0 / 6) {
      slips_first = 1 + static_cast<uintmax_t>((u - 1.0 / 6) * 1.5 * (ids_.size() - 1));
      delay = std::chrono::duration_cast<Clock::duration>(per_slip * within(random));
    } else {
      slips_first = ids_.size();
      delay = std::chrono::duration_cast<Clock::duration>(per_slip * 4 * within(random));
    }
    SCOPED_TRACE(
        "kill point " + std::to_string(i) + ": after " + std::to_string(slips_first) +
        " slips and " +
        std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(delay).count()) +
        " us");
    const std::string day = Today();
    Child child(site_.Job());
    const auto deadline = Clock::now() + 60s;
    while (slips_first > 0 && child.Running() && Clock::now() < deadline) {
      const std::vector<std::string> part = FilesStarting(printer_folder(), ".Tavlo-");
      std::error_code ignored;
      if (!part.empty() &&
          std::filesystem::file_size(part[0], ignored) >= 1 + slips_first * slip_bytes) {
        break;
      }
      std::this_thread::sleep_for(100us);
    }
    std::this_thread::sleep_for(delay);
    child.Kill();
    const int status = child.Wait();
    // The run may have ended by itself just before the kill.
    const bool killed = status == 128 + SIGKILL;
    if (killed) {
      ++outcomes.kills;
    } else {
      EXPECT_EQ(status, 0) << child.Output();
    }
    const size_t marked = CheckAfterRun(day, status);
    outcomes.bills_checked += static_cast<int>(ids_.size());
    if (marked == 0) {
      ++outcomes.before_marks;
    } else if (marked < ids_.size()) {
      ++outcomes.mid_list;
    } else {
      ++outcomes.all_marked;
    }
    if (::testing::Test::HasFailure()) break;
  }

  std::printf(
      "journal %s: whole run %.0f ms (start %.0f ms); %d kill points, %d killed while running; "
      "outcomes: %d "
      "before the first mark, %d with part of the list marked, %d with every bill marked; %d "
      "bill marks checked\n",
      journal.c_str(), std::chrono::duration<double, std::milli>(duration).count(),
      std::chrono::duration<double, std::milli>(start_phase).count(), points, outcomes.kills,
      outcomes.before_marks, outcomes.mid_list, outcomes.all_marked, outcomes.bills_checked);
  RecordProperty("kill_points", points);
  RecordProperty("killed_mid_list", outcomes.mid_list);
  // Spreading the kills over the run must have caught it in the middle at
  // least once; otherwise the test proved nothing about a list half done.
  if (ids_.size() >= 20 && points >= 6) {
    EXPECT_GT(outcomes.mid_list, 0);
  }
}

// SIGKILL cannot be caught: the hidden job file stays. The next run on that
// printer reports it (which file, how many whole slips, in how many bytes)
// in the log and in a box, every time, without touching it; handed in by the
// command the report gives, it keeps every mark's promise, and the runs after
// that report nothing.
TEST(KilledRunTest, LeftoverJobIsReportedByTheNextRun) {
  Installation site(Scaled(200, 40));
  const std::vector<std::string> first_list(site.ids.begin(), site.ids.end() - 1);
  {
    Child child(site.Job(first_list));
    ASSERT_TRUE(site.WaitForSlips(child, first_list.size() / 3)) << child.Output();
    child.Kill();
    ASSERT_EQ(child.Wait(), 128 + SIGKILL);
  }
  const std::vector<std::string> left = FilesStarting(site.printer(), ".Tavlo-");
  ASSERT_EQ(left.size(), 1u);
  const std::string left_bytes = ReadFile(left[0]);
  const std::string whole = UpToTheLastFormFeed(left_bytes);
  const size_t slips = CompleteSlips(whole).size();
  const std::vector<std::string> marked = site.Marked();
  // Killed between a slip's flush and its mark, or after the mark.
  EXPECT_TRUE(marked.size() == slips || marked.size() + 1 == slips)
      << marked.size() << " marked, " << slips << " whole slips";
  EXPECT_NE(site.MarkPromiseBroken(), "") << "the killed run's marks are not yet kept";

  const std::string report =
      "Ocorreu o erro 57 - Erro de E/S do dispositivo: 1 trabalho(s) de "
      "impressão pendente(s)";
  const std::string details = LeftoverTold(left[0], left_bytes);
  std::string shown;
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("next run " + std::to_string(run));
    const Ended next = RunToEnd(site.Job({site.ids.back()}));
    shown = next.output;
    EXPECT_EQ(next.status, 1) << next.output;
    EXPECT_NE(next.output.find(report), std::string::npos) << next.output;
    EXPECT_NE(next.output.find(details), std::string::npos) << next.output;
    const LogFile log = ReadLog(site.log());
    ASSERT_EQ(log.lines.size(), static_cast<size_t>(run));
    EXPECT_NE(log.lines.back().find(report), std::string::npos) << log.lines.back();
    EXPECT_NE(log.lines.back().find(details), std::string::npos) << log.lines.back();
    EXPECT_EQ(ReadFile(left[0]), left_bytes) << "the leftover is left as it was";
  }

  // The operator runs the command the box shows, to the end of its line.
  const std::string command = HandInCommand(shown);
  ASSERT_NE(command, "") << shown;
  const std::map<std::string, std::string> environment = {{"BANSLIP_SPOOL_DIR", site.spool()}};
  const Ended handed_in = TypeHandIn(command, site.app(), environment);
  ASSERT_EQ(handed_in.status, 0) << handed_in.output;
  EXPECT_TRUE(handed_in.output.starts_with("Entregue")) << command << "\n" << handed_in.output;
  EXPECT_TRUE(FilesStarting(site.printer(), ".Tavlo-").empty());
  // The two runs since each handed in a job: the leftover is the next.
  EXPECT_EQ(ReadFile(site.printer() + "/Tavlo-000003.prn"), whole);
  const Ended again = TypeHandIn(command, site.app(), environment);
  EXPECT_EQ(again.status, 3) << "nothing left to hand in: " << again.output;
  EXPECT_EQ(site.MarkPromiseBroken(), "");
  const Ended after = RunToEnd(site.Job({site.ids.back()}));
  EXPECT_EQ(after.status, 0) << after.output;
  // The hand-in's own line, and nothing more from the job after it.
  const LogFile log = ReadLog(site.log());
  ASSERT_EQ(log.lines.size(), 3u) << "nothing more to report";
  EXPECT_NE(log.lines.back().find("Trabalho pendente entregue"), std::string::npos)
      << log.lines.back();
  EXPECT_EQ(site.MarkPromiseBroken(), "");
}

// A leftover of 5 GB (all but its pages a hole here, as a sparse file is)
// costs the runs after it no more than a small one: each run reports it
// truly without reading it whole. Processor time is compared, which a busy
// disk does not blur: reading 5 GB, even of holes, takes seconds of it.
TEST(KilledRunTest, ABigLeftoverCostsTheNextRunsLittle) {
  Installation site(3);
  const std::string output = site.folder.File("run.out");
  const Measured without = RunMeasured(site.Job({"NADA"}), output);

  const std::string left = site.printer() + "/.Tavlo-99999-1.part";
  constexpr off_t kGiB = off_t{1} << 30;
  const int fd = ::open(left.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 5 * kGiB), 0);
  for (const auto& [at, bytes] :
       std::vector<std::pair<off_t, std::string>>{{0, "\rslip 1\f"},
                                                  {2 * kGiB, "slip 2\f"},
                                                  {4 * kGiB, "slip 3\f"},
                                                  {5 * kGiB - 4, "half"}}) {
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
  }
  ::close(fd);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const Measured with = RunMeasured(site.Job({"NADA"}), output);
    const std::string told = ReadFile(output);
    EXPECT_NE(told.find("'" + left + "' (" + std::to_string(5 * kGiB) +
                        " bytes): 3 bloqueto(s) inteiro(s) nos primeiros " +
                        std::to_string(4 * kGiB + 7) + " bytes"),
              std::string::npos)
        << told;
    EXPECT_LT(with.cpu_seconds, without.cpu_seconds + 0.5)
        << "without the leftover: " << without.cpu_seconds << " s";
    std::printf("run %d with a 5 GB leftover: %.2f s, processor %.2f s (without: %.2f s, %.2f s)\n",
                run, with.seconds, with.cpu_seconds, without.seconds, without.cpu_seconds);
  }
}

INSTANTIATE_TEST_SUITE_P(Journal, KillTest, ::testing::Values("DELETE", "WAL"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace banslip::reliability
