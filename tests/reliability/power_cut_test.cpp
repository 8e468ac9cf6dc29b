// A power cut in the middle of a list-mode job, with the host database and
// the spool folder on one ext4 file system: the file system is shut down
// without writing out its journal (as a machine losing power leaves its disk)
// at moments spread over the list, the program killed, and the file system
// mounted again. What the disk then holds must keep every mark's promise:
// each marked bill's whole slip is in a job handed in or in the hidden file
// of the unfinished job, and the next run reports that file truly (its whole
// slips, the bytes that hold them) with a command that hands them in.
//
// The same cut on the CUPS route, the program and its journals' folder on the
// file system, keeps the same promise in the journal: each marked bill's
// whole slip is in it, the next run reports it truly, and its command prints
// it on the queue byte for byte.
//
// It needs root and a loop device; elsewhere it skips, saying why (under
// CI=true it fails instead, for CI runs as root).
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/mount.h>

#include "tests/reliability/reliability.h"
#include "tests/support/print_server.h"

namespace banslip::reliability {
namespace {

// ext4's own request (linux/ext4.h is not installed for programs): stop the
// file system at once, as a power cut would, without writing its journal out.
constexpr unsigned long kExt4Shutdown = _IOR('X', 125, uint32_t);
constexpr uint32_t kWithoutFlushingTheJournal = 2;  // EXT4_GOING_FLAGS_NOLOGFLUSH

bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

Ended Command(const std::string& program, const std::vector<std::string>& arguments) {
  Launch launch;
  launch.program = program;
  launch.arguments = arguments;
  launch.environment = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
  return RunToEnd(launch, 60s);
}

// An ext4 file system in a 128 MB image on a loop device, made afresh and
// mounted by Fresh(). The image lives in memory (/dev/shm) where it can, so
// that the syncs cost what a fast disk's do; the power cut happens in ext4,
// above the device, whatever holds the image. Everything is unmounted and
// detached when the object goes, also after a failure.
class Ext4Disk {
 public:
  Ext4Disk() {
    if (::geteuid() != 0) {
      why_not_ = "a loop device needs root";
      return;
    }
    std::string pattern =
        std::string(Exists("/dev/shm") ? "/dev/shm" : "/tmp") + "/banslip-ext4-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      why_not_ = "no folder for the image";
      return;
    }
    folder_ = pattern;
    image_ = folder_ + "/disk.img";
    mount_point_ = folder_ + "/disk";
    ::mkdir(mount_point_.c_str(), 0755);
    const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Room for the programs of a sanitizer build, the hand-in tool among them.
    const bool sized = fd >= 0 && ::ftruncate(fd, 128 << 20) == 0;
    if (fd >= 0) ::close(fd);
    if (!sized) {
      why_not_ = "no image file";
      return;
    }
    const Ended attached = Command("/sbin/losetup", {"--find", "--show", image_});
    if (attached.status != 0 || !attached.output.starts_with("/dev/loop")) {
      why_not_ = "losetup: " + attached.output;
      return;
    }
    device_ = attached.output.substr(0, attached.output.find('\n'));
  }

  ~Ext4Disk() {
    Unmount();
    if (!device_.empty()) Command("/sbin/losetup", {"--detach", device_});
    if (!folder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }
  Ext4Disk(const Ext4Disk&) = delete;
  Ext4Disk& operator=(const Ext4Disk&) = delete;

  // Empty when the disk can be used; else why not.
  const std::string& why_not() const { return why_not_; }
  const std::string& path() const { return mount_point_; }

  // A new, empty file system, mounted; false (the failure added) when not.
  bool Fresh() {
    Unmount();
    // The kernel may let go of the device a moment after the unmount returns
    // (the file system cut off is torn down behind it); mkfs refuses a device
    // still held.
    const auto deadline = Clock::now() + 10s;
    for (;;) {
      const int held = ::open(device_.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
      if (held >= 0) {
        ::close(held);
        break;
      }
      if (errno != EBUSY || Clock::now() >= deadline) break;
      std::this_thread::sleep_for(50ms);
    }
    const Ended made = Command("/sbin/mkfs.ext4", {"-q", "-F", device_});
    if (made.status != 0) {
      ADD_FAILURE() << "mkfs.ext4: " << made.output;
      return false;
    }
    return Mount();
  }

  bool Mount() {
    if (::mount(device_.c_str(), mount_point_.c_str(), "ext4", 0, "") != 0) {
      ADD_FAILURE() << "mount " << device_ << ": " << std::strerror(errno);
      return false;
    }
    mounted_ = true;
    return true;
  }

  // The power goes: nothing more reaches the disk, and what ext4 had not yet
  // committed to its journal is lost.
  void CutPower() {
    const int fd = ::open(mount_point_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    uint32_t flags = kWithoutFlushingTheJournal;
    EXPECT_EQ(fd >= 0 ? ::ioctl(fd, kExt4Shutdown, &flags) : -1, 0) << std::strerror(errno);
    if (fd >= 0) ::close(fd);
  }

  void Unmount() {
    if (!mounted_) return;
    if (::umount2(mount_point_.c_str(), 0) != 0) {
      ADD_FAILURE() << "umount: " << std::strerror(errno);
      ::umount2(mount_point_.c_str(), MNT_DETACH);
    }
    mounted_ = false;
  }

 private:
  std::string why_not_;
  std::string folder_;
  std::string image_;
  std::string mount_point_;
  std::string device_;
  bool mounted_ = false;
};

// The site's program, on the database and spool folder of `disk`.
class SiteOnDisk {
 public:
  SiteOnDisk(Installation& site, const Ext4Disk& disk) : site_(site), disk_(disk) {}

  std::string database() const { return disk_.path() + "/Base.db"; }
  std::string spool() const { return disk_.path() + "/spool"; }
  std::string printer() const { return spool() + "/MATRICIAL"; }

  // The host's file and the printer folder, as the installation has them.
  void Install() const {
    std::filesystem::create_directories(printer());
    std::filesystem::copy_file(site_.host.path(), database());
    ::sync();
  }

  Launch Job(const std::vector<std::string>& list) const {
    Launch launch = site_.Job(list);
    launch.arguments = {ListCommand(database(), site_.settings(), list)};
    launch.environment["BANSLIP_SPOOL_DIR"] = spool();
    return launch;
  }

  // The bills with both marks, in list order; a bill with one mark only is
  // a failure.
  std::vector<std::string> Marked() const {
    SqlConnection host(database(), Installation::kSenha);
    EXPECT_EQ(IntegrityCheck(host), "ok");
    const std::map<std::string, Mark> marks = Marks(host);
    std::vector<std::string> marked;
    for (const std::string& id : site_.ids) {
      const Mark& mark = marks.at(id);
      EXPECT_EQ(IsNull(mark.banco), IsNull(mark.data)) << id << ": one mark without the other";
      if (!IsNull(mark.banco)) marked.push_back(id);
    }
    return marked;
  }

 private:
  Installation& site_;
  const Ext4Disk& disk_;
};

TEST(PowerCutTest, EveryMarkedBillsSlipOutlivesAPowerCut) {
  Ext4Disk disk;
  if (!disk.why_not().empty()) {
    if (InCi()) FAIL() << "CI runs as root and must have a loop device: " << disk.why_not();
    GTEST_SKIP() << disk.why_not();
  }
  Installation site(Scaled(150, 40));
  const SiteOnDisk on_disk(site, disk);
  const uint32_t seed = Seed();
  std::mt19937 random(seed);
  std::printf("seed %u (BANSLIP_RELIABILITY_SEED), %zu bills\n", seed, site.ids.size());

  // A whole run first: the route works, and it tells a slip's time.
  ASSERT_TRUE(disk.Fresh());
  on_disk.Install();
  const auto started = Clock::now();
  const Ended whole = RunToEnd(on_disk.Job(site.ids));
  const auto per_slip = (Clock::now() - started) / site.ids.size();
  ASSERT_EQ(whole.status, 0) << whole.output;
  ASSERT_EQ(on_disk.Marked().size(), site.ids.size());

  const int points = Scaled(6, 3);
  std::uniform_real_distribution<double> within(0.0, 1.0);
  for (int point = 0; point < points; ++point) {
    // Spread over the list: one cut in each stretch, at a random slip of it,
    // a random part of a slip's time after it was written.
    const size_t after =
        1 + static_cast<size_t>((point + within(random)) / points * (site.ids.size() - 2));
    const auto delay = std::chrono::duration_cast<Clock::duration>(per_slip * within(random));
    SCOPED_TRACE(
        "cut " + std::to_string(point) + ": after " + std::to_string(after) + " slips and " +
        std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(delay).count()) +
        " us");
    const auto cut_started = Clock::now();
    ASSERT_TRUE(disk.Fresh());
    on_disk.Install();
    {
      Child child(on_disk.Job(site.ids));
      const auto deadline = Clock::now() + 60s;
      bool reached = false;
      while (!reached && child.Running() && Clock::now() < deadline) {
        for (const std::string& job : FilesStarting(on_disk.printer(), ".Tavlo-")) {
          reached = reached || FormFeeds(ReadFile(job)) >= after;
        }
        if (!reached) std::this_thread::sleep_for(200us);
      }
      std::this_thread::sleep_for(delay);
      disk.CutPower();
      child.Kill();
      child.Wait();
    }
    disk.Unmount();
    ASSERT_TRUE(disk.Mount());

    // What the disk kept.
    const std::vector<std::string> marked = on_disk.Marked();
    EXPECT_EQ(marked, std::vector<std::string>(site.ids.begin(), site.ids.begin() + marked.size()))
        << "the marked bills are the first of the list";
    const std::vector<std::string> finished = FilesStarting(on_disk.printer(), "Tavlo-");
    const std::vector<std::string> left = FilesStarting(on_disk.printer(), ".Tavlo-");
    std::vector<std::string> jobs;
    for (const std::string& job : finished) jobs.push_back(ReadFile(job));
    size_t left_slips = 0;
    for (const std::string& file : left) {
      const std::string bytes = ReadFile(file);
      const std::string whole_part = UpToTheLastFormFeed(bytes);
      left_slips += FormFeeds(bytes);
      EXPECT_EQ(CompleteSlips(whole_part).size(), FormFeeds(bytes))
          << "every page of the file that outlived the cut is a whole slip";
      jobs.push_back(whole_part);
    }
    EXPECT_EQ(MarkPromiseBroken(jobs, marked), "");

    // The next run's report is true, and its command hands the slips in.
    const Ended next = RunToEnd(on_disk.Job({"NADA"}));
    for (const std::string& file : left) {
      const std::string bytes = ReadFile(file);
      const size_t pages = FormFeeds(bytes);
      const std::string told = LeftoverTold(file, bytes);
      const size_t report = next.output.find(told);
      EXPECT_NE(report, std::string::npos) << told << "\n" << next.output;
      if (report == std::string::npos || pages == 0) continue;
      const Ended handed_in = TypeHandIn(HandInCommand(next.output.substr(report)), site.app(),
                                         {{"BANSLIP_SPOOL_DIR", on_disk.spool()}});
      EXPECT_EQ(handed_in.status, 0) << handed_in.output;
    }
    std::vector<std::string> handed_in;
    for (const std::string& job : FilesStarting(on_disk.printer(), "Tavlo-")) {
      handed_in.push_back(ReadFile(job));
    }
    EXPECT_EQ(MarkPromiseBroken(handed_in, marked), "") << "once the leftover is handed in";
    EXPECT_TRUE(FilesStarting(on_disk.printer(), ".Tavlo-").empty());
    std::printf(
        "cut %d after %zu slips: %zu bills marked, %zu whole slips in the unfinished job, %zu "
        "jobs handed in before the cut (%.1f s)\n",
        point, after, marked.size(), left_slips, finished.size(),
        std::chrono::duration<double>(Clock::now() - cut_started).count());
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(PowerCutTest, EveryMarkedBillsSlipOutlivesAPowerCutInTheCupsJournal) {
  Ext4Disk disk;
  if (!disk.why_not().empty()) {
    if (InCi()) FAIL() << "CI runs as root and must have a loop device: " << disk.why_not();
    GTEST_SKIP() << disk.why_not();
  }
  const uint32_t seed = Seed();
  std::mt19937 random(seed);
  const int bills = Scaled(150, 40);
  const int points = Scaled(3, 2);
  std::printf("seed %u (BANSLIP_RELIABILITY_SEED), %d bills\n", seed, bills);
  std::uniform_real_distribution<double> within(0.0, 1.0);
  for (int point = 0; point < points; ++point) {
    // A print server and an office of its own each time: the server is not
    // on the disk, and it keeps what the cut leaves it.
    CupsSite cups(bills);
    if (!cups.WhyNot().empty()) GTEST_SKIP() << cups.WhyNot();
    ASSERT_TRUE(disk.Fresh());
    const SiteOnDisk on_disk(cups.site, disk);
    on_disk.Install();
    const std::string app = disk.path() + "/app";
    const std::string journals = app + "/Copias";
    ::mkdir(app.c_str(), 0755);
    const std::string program = CopyProgram("banslip347", app);
    ::sync();
    auto job = [&](const std::vector<std::string>& list) {
      Launch launch = on_disk.Job(list);
      launch.program = program;
      launch.environment.erase("BANSLIP_SPOOL_DIR");
      launch.environment["CUPS_SERVER"] = cups.server.socket();
      return launch;
    };
    const size_t after = 1 + static_cast<size_t>((point + within(random)) / points * (bills - 2));
    const auto delay = std::chrono::microseconds(static_cast<int>(within(random) * 2000));
    SCOPED_TRACE("cut " + std::to_string(point) + ": after " + std::to_string(after) +
                 " slips and " + std::to_string(delay.count()) + " us");
    {
      Child child(job(cups.site.ids));
      const auto deadline = Clock::now() + 60s;
      bool reached = false;
      while (!reached && child.Running() && Clock::now() < deadline) {
        for (const std::string& file : FilesStarting(journals, ".")) {
          reached = reached || FormFeeds(ReadFile(file)) >= after;
        }
        if (!reached) std::this_thread::sleep_for(200us);
      }
      ASSERT_TRUE(reached) << child.Output();
      std::this_thread::sleep_for(delay);
      // The machine stops as a whole: a program that outlived its disk would
      // see the failed syncs and hand the job in as far as it stood.
      child.Kill();
      child.Wait();
      disk.CutPower();
    }
    disk.Unmount();
    ASSERT_TRUE(disk.Mount());

    const std::vector<std::string> marked = on_disk.Marked();
    EXPECT_EQ(marked, std::vector<std::string>(cups.site.ids.begin(),
                                               cups.site.ids.begin() + marked.size()))
        << "the marked bills are the first of the list";
    // The server does not complete the killed run's document as a rule; now
    // and then it hands the printer what it had. Either way, what reached the
    // printer must be whole slips, and the promise below holds over it and
    // the journal together.
    std::vector<std::string> jobs = cups.printer.WaitFor(1, 2s);
    if (!jobs.empty()) {
      std::printf("cut %d: the server printed %zu bytes of the killed run's job\n", point,
                  jobs[0].size());
    }
    const std::vector<std::string> left = FilesStarting(journals, ".");
    ASSERT_LE(left.size(), 1u);
    std::string whole;
    if (!left.empty()) {
      const std::string bytes = ReadFile(left[0]);
      whole = UpToTheLastFormFeed(bytes);
      EXPECT_EQ(CompleteSlips(whole).size(), FormFeeds(bytes))
          << "every page of the journal that outlived the cut is a whole slip";
    }
    jobs.push_back(whole);
    EXPECT_EQ(MarkPromiseBroken(jobs, marked), "");
    if (left.empty() || FormFeeds(whole) == 0) {
      std::printf("cut %d after %zu slips: %zu bills marked, no whole slip kept\n", point, after,
                  marked.size());
      continue;
    }

    // The next run's report is true, and its command prints the journal;
    // or the server completed the killed run's job after all, and the next
    // run, asking it, removes the journal and says so.
    const std::string bytes = ReadFile(left[0]);
    const Ended next = RunToEnd(job({"NADA"}));
    if (next.output.find("removida, o servidor de impressão já tem") != std::string::npos) {
      EXPECT_TRUE(FilesStarting(journals, ".").empty());
      EXPECT_EQ(MarkPromiseBroken(cups.printer.WaitFor(1, 30s), marked), "");
      std::printf("cut %d after %zu slips: %zu bills marked, the server completed the job\n",
                  point, after, marked.size());
      continue;
    }
    const std::string told = LeftoverTold(left[0], bytes);
    const size_t report = next.output.find(told);
    ASSERT_NE(report, std::string::npos) << told << "\n" << next.output;
    const Ended printed = TypeHandIn(HandInCommand(next.output.substr(report)), app,
                                     {{"CUPS_SERVER", cups.server.socket()}});
    EXPECT_EQ(printed.status, 0) << printed.output;
    bool arrived = false;
    for (size_t count = 1; !arrived && count <= 3; ++count) {
      const std::vector<std::string> received = cups.printer.WaitFor(count, 30s);
      arrived = std::find(received.begin(), received.end(), whole) != received.end();
    }
    EXPECT_TRUE(arrived) << "the journal printed byte for byte";
    EXPECT_TRUE(FilesStarting(journals, ".").empty());
    std::printf("cut %d after %zu slips: %zu bills marked, %zu whole slips in the journal\n", point,
                after, marked.size(), FormFeeds(whole));
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace banslip::reliability
