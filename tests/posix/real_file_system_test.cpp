#include "posix/real_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/support/files.h"
#include "values/failure.h"

namespace banslip {
namespace {

using testing::ReadFile;

class RealFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/banslip-fs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override {
    std::filesystem::permissions(root, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(root);
  }

  std::string root;
  RealFileSystem fs;
};

// Runs `call` in a child process and answers its exit status, or -1 when it
// has not ended within five seconds (it is killed then): a call that blocks
// must fail its test, not hang the run.
int RunPromptly(const std::function<int()>& call) {
  const pid_t pid = fork();
  if (pid == 0) _exit(call());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int raw = 0;
  while (waitpid(pid, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &raw, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// What lies at `path` itself (a link is not followed): the file type bits, 0
// when nothing is there.
mode_t TypeAt(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

TEST_F(RealFileSystemTest, ExistenceTests) {
  std::ofstream(root + "/file.txt") << "x";
  EXPECT_TRUE(fs.CanOpenForReading(root + "/file.txt"));
  EXPECT_FALSE(fs.CanOpenForReading(root));
  EXPECT_FALSE(fs.CanOpenForReading(root + "/missing"));
  EXPECT_FALSE(fs.CanOpenForReading(""));
  EXPECT_EQ(ReadFile(root + "/file.txt"), "x");

  EXPECT_TRUE(fs.IsFolder(root));
  EXPECT_TRUE(fs.IsFolder(root + "/"));
  EXPECT_FALSE(fs.IsFolder(root + "/file.txt"));
  EXPECT_FALSE(fs.IsFolder(root + "/missing"));
  EXPECT_FALSE(fs.IsFolder(""));
}

TEST_F(RealFileSystemTest, CreateFolder) {
  fs.CreateFolder(root + "/LOGs/");
  EXPECT_TRUE(fs.IsFolder(root + "/LOGs"));
  fs.CreateFolder(root + "/LOGs");  // already there: nothing to do

  std::ofstream(root + "/file") << "x";
  EXPECT_THROW(fs.CreateFolder(root + "/file"), Failure);
  EXPECT_THROW(fs.CreateFolder(root + "/missing/child"), Failure);
}

TEST_F(RealFileSystemTest, AppendNeverShortens) {
  const std::string path = root + "/log.txt";
  fs.AppendToFile(path, "one\r\n");
  fs.AppendToFile(path, "two\r\n");
  EXPECT_EQ(ReadFile(path), "one\r\ntwo\r\n");
}

TEST_F(RealFileSystemTest, AppendToReadOnlyFileFails) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes through file permissions";
  const std::string path = root + "/log.txt";
  fs.AppendToFile(path, "kept\r\n");
  chmod(path.c_str(), 0444);
  EXPECT_THROW(fs.AppendToFile(path, "lost\r\n"), Failure);
  EXPECT_EQ(ReadFile(path), "kept\r\n");
}

// The umask in force for the life of one object.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

mode_t PermissionsAt(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// A log folder its group may write is shared by the group's users: the first
// one to fail creates the file, and the others must still append to it,
// whatever that user's umask. Elsewhere the umask alone decides, and a file
// that exists keeps its mode.
TEST_F(RealFileSystemTest, NewFileIsOpenToTheGroupOfAFolderItMayWrite) {
  struct Case {
    const char* name;
    mode_t folder;
    mode_t umask;
    bool through_link;  // the folder reached through a link, as LOGs in an installation
    bool other_group;   // the folder belongs to a group that is not the creator's
    mode_t expected;
  };
  const Case cases[] = {
      {"private folder", 0755, 022, false, false, 0644},
      {"private folder, strict umask", 0700, 077, false, false, 0600},
      {"group folder", 0775, 022, false, false, 0664},
      {"set-group-id folder", 02775, 022, false, false, 0664},
      {"set-group-id folder, strict umask", 02775, 077, false, false, 0660},
      {"group folder, no access for others", 0770, 027, false, false, 0660},
      {"group folder through a link", 02775, 022, true, false, 0664},
      {"set-group-id folder of another group", 02775, 022, false, true, 0664},
      // The file gets the creator's group, which the folder never shared.
      {"folder of another group, not set-group-id", 0777, 022, false, true, 0644},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.other_group && geteuid() != 0) continue;  // only root gives a folder away
    const std::string folder = root + "/logs" + std::to_string(n++);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    if (c.other_group) {
      ASSERT_EQ(chown(folder.c_str(), static_cast<uid_t>(-1), 65534), 0);
    }
    ASSERT_EQ(chmod(folder.c_str(), c.folder), 0);
    std::string through = folder;
    if (c.through_link) {
      through = folder + "-link";
      ASSERT_EQ(symlink(folder.c_str(), through.c_str()), 0);
    }
    const std::string path = through + "/Log_Err.txt";
    {
      const ScopedUmask mask(c.umask);
      fs.AppendToFile(path, "first\r\n");
    }
    EXPECT_EQ(PermissionsAt(path), c.expected) << std::oct << PermissionsAt(path);
    EXPECT_EQ(ReadFile(path), "first\r\n");
    struct stat folder_info {
    }, file_info{};
    ASSERT_EQ(stat(folder.c_str(), &folder_info), 0);
    ASSERT_EQ(stat(path.c_str(), &file_info), 0);
    if (c.folder & S_ISGID) {
      EXPECT_EQ(file_info.st_gid, folder_info.st_gid);
    }
    // Nothing but the one file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
  }

  // A file that exists keeps the mode it has: the site's choice.
  const std::string folder = root + "/kept";
  ASSERT_EQ(mkdir(folder.c_str(), 0775), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0775), 0);
  const std::string path = folder + "/Log_Err.txt";
  std::ofstream(path) << "old\r\n";
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  fs.AppendToFile(path, "new\r\n");
  EXPECT_EQ(PermissionsAt(path), 0640u);
  EXPECT_EQ(ReadFile(path), "old\r\nnew\r\n");
}

// Eight processes appending 200 lines each to the file at `path`, created by
// whichever comes first; answers how many whole lines the file holds (-1 at
// the first torn one).
int AppendAtOnce(const std::string& path) {
  constexpr int kProcesses = 8;
  constexpr int kLines = 200;
  for (int p = 0; p < kProcesses; ++p) {
    if (fork() == 0) {
      RealFileSystem child;
      const std::string line = "process " + std::to_string(p) + std::string(100, 'x') + "\r\n";
      for (int i = 0; i < kLines; ++i) child.AppendToFile(path, line);
      _exit(0);
    }
  }
  for (int p = 0; p < kProcesses; ++p) wait(nullptr);
  std::ifstream in(path, std::ios::binary);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    if (line.size() != std::string("process 0").size() + 100 + 1 || line.back() != '\r') return -1;
    ++count;
  }
  return count;
}

// The group's folder makes its files another way; racing creators still end
// with one file that holds every line.
TEST_F(RealFileSystemTest, ProcessesCreatingInAGroupFolderAtOnceLoseNoLine) {
  const std::string folder = root + "/shared";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(chmod(folder.c_str(), 02775), 0);
  const ScopedUmask mask(022);
  EXPECT_EQ(AppendAtOnce(folder + "/Log_Err.txt"), 8 * 200);
  EXPECT_EQ(PermissionsAt(folder + "/Log_Err.txt"), 0664u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(RealFileSystemTest, ProcessesAppendingAtOnceLoseNoLine) {
  EXPECT_EQ(AppendAtOnce(root + "/log.txt"), 8 * 200);
}

// Whatever is not a regular file in the log file's place is refused: nothing
// is written through it, nothing is created where a link points, a named pipe
// is not waited on, and the thing itself stays as it was.
TEST_F(RealFileSystemTest, AppendWritesOnlyARegularFile) {
  struct Case {
    const char* name;
    std::function<bool(const std::string& path)> make;  // false: cannot here
    const char* what;                                   // in the description
  };
  int reader = -1;  // the far end of the pipe that has a reader
  const std::string target = root + "/target.txt";
  const Case cases[] = {
      {"a named pipe nobody reads",
       [](const std::string& path) { return mkfifo(path.c_str(), 0666) == 0; }, "pipe nomeado"},
      {"a named pipe someone reads",
       [&](const std::string& path) {
         if (mkfifo(path.c_str(), 0666) != 0) return false;
         reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
         return reader >= 0;
       },
       "pipe nomeado"},
      {"a link to a file",
       [&](const std::string& path) {
         std::ofstream(target) << "kept\r\n";
         return symlink(target.c_str(), path.c_str()) == 0;
       },
       "link simbólico"},
      {"a dangling link",
       [&](const std::string& path) { return symlink(target.c_str(), path.c_str()) == 0; },
       "link simbólico"},
      {"a link to /dev/null",
       [](const std::string& path) { return symlink("/dev/null", path.c_str()) == 0; },
       "link simbólico"},
      {"a link to a folder",
       [&](const std::string& path) { return symlink(root.c_str(), path.c_str()) == 0; },
       "link simbólico"},
      {"a folder", [](const std::string& path) { return mkdir(path.c_str(), 0777) == 0; },
       "uma pasta"},
      {"a socket",
       [](const std::string& path) {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
         const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
         close(fd);
         return bound;
       },
       "socket"},
      // Only a privileged user can make a device node.
      {"a device itself",
       [](const std::string& path) {
         return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
       },
       "dispositivo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = root + "/log.txt";
    if (!c.make(path)) {
      std::printf("skipped '%s': %s\n", c.name, std::strerror(errno));
      continue;
    }
    const mode_t type = TypeAt(path);
    const bool target_existed = std::filesystem::exists(target);
    // The check before a job meets the same refusal, without waiting.
    const int checked = RunPromptly([&] {
      const std::optional<Failure> failure = fs.CheckWritable(path);
      return failure && failure->number == err::kPermissionDenied &&
                     failure->description.find(c.what) != std::string::npos
                 ? 0
                 : 2;
    });
    EXPECT_EQ(checked, 0) << "-1: blocked, 2: passed or another failure";
    const int status = RunPromptly([&] {
      try {
        fs.AppendToFile(path, "forged\r\n");
        return 1;
      } catch (const Failure& failure) {
        const bool told = failure.number == err::kPermissionDenied &&
                          failure.description.find(c.what) != std::string::npos &&
                          failure.description.find(path) != std::string::npos;
        if (!told) std::fprintf(stderr, "%d %s\n", failure.number, failure.description.c_str());
        return told ? 0 : 2;
      }
    });
    EXPECT_EQ(status, 0) << "-1: blocked, 1: appended, 2: another failure";
    EXPECT_EQ(TypeAt(path), type);
    if (reader >= 0) {
      char byte;
      EXPECT_NE(read(reader, &byte, 1), 1) << "bytes went into the pipe";
      close(reader);
      reader = -1;
    }
    // Nothing written where a link points, nor created there.
    EXPECT_EQ(std::filesystem::exists(target), target_existed);
    if (target_existed) {
      EXPECT_EQ(ReadFile(target), "kept\r\n");
    }
    std::filesystem::remove_all(path);
    std::filesystem::remove(target);
  }
}

// Whether a log line could be written, asked before a job: answered as the
// write would meet it, and nothing made.
TEST_F(RealFileSystemTest, CheckWritableMakesNothing) {
  std::ofstream(root + "/log.txt") << "kept";
  ASSERT_EQ(mkdir((root + "/folder").c_str(), 0777), 0);
  ASSERT_EQ(symlink((root + "/folder").c_str(), (root + "/linked").c_str()), 0);
  const struct {
    std::string path;
    bool passes;
  } cases[] = {
      {root + "/log.txt", true},          {root + "/new.txt", true},
      {root + "/missing/new.txt", false}, {root + "/folder/", true},
      {root + "/linked/", true},          {root + "/LOGs/", true},
      {root + "/log.txt/", false},        {root + "/missing/LOGs/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<Failure> failure = fs.CheckWritable(c.path);
    EXPECT_EQ(!failure, c.passes) << (failure ? failure->description : "");
  }
  EXPECT_FALSE(std::filesystem::exists(root + "/new.txt"));
  EXPECT_FALSE(std::filesystem::exists(root + "/LOGs"));
  EXPECT_EQ(ReadFile(root + "/log.txt"), "kept");

  if (geteuid() == 0) GTEST_SKIP() << "root writes through file permissions";
  chmod((root + "/log.txt").c_str(), 0444);
  chmod((root + "/folder").c_str(), 0555);
  for (const std::string& path : {root + "/log.txt", root + "/folder/", root + "/folder/new.txt"}) {
    SCOPED_TRACE(path);
    const std::optional<Failure> failure = fs.CheckWritable(path);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->number, err::kPermissionDenied);
  }
  chmod((root + "/folder").c_str(), 0777);
}

// A folder reached through a link is a site's choice of where its logs go.
TEST_F(RealFileSystemTest, AppendFollowsLinksInTheFolders) {
  ASSERT_EQ(mkdir((root + "/elsewhere").c_str(), 0777), 0);
  ASSERT_EQ(symlink((root + "/elsewhere").c_str(), (root + "/LOGs").c_str()), 0);
  EXPECT_TRUE(fs.IsFolder(root + "/LOGs/"));
  fs.CreateFolder(root + "/LOGs/");  // there already, through the link
  fs.AppendToFile(root + "/LOGs/log.txt", "one\r\n");
  EXPECT_EQ(ReadFile(root + "/elsewhere/log.txt"), "one\r\n");

  // A link to no folder is no folder, and cannot be made one.
  ASSERT_EQ(symlink((root + "/nowhere").c_str(), (root + "/dangling").c_str()), 0);
  EXPECT_FALSE(fs.IsFolder(root + "/dangling"));
  EXPECT_THROW(fs.CreateFolder(root + "/dangling/"), Failure);
  EXPECT_FALSE(std::filesystem::exists(root + "/nowhere"));
}

// Only a regular file exists for reading; the test never waits on a pipe and
// never opens a device.
TEST_F(RealFileSystemTest, OnlyARegularFileCanBeOpenedForReading) {
  std::ofstream(root + "/file.txt") << "x";
  ASSERT_EQ(mkfifo((root + "/pipe").c_str(), 0666), 0);
  ASSERT_EQ(symlink((root + "/file.txt").c_str(), (root + "/to-file").c_str()), 0);
  ASSERT_EQ(symlink((root + "/pipe").c_str(), (root + "/to-pipe").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", (root + "/to-null").c_str()), 0);
  ASSERT_EQ(symlink((root + "/nowhere").c_str(), (root + "/dangling").c_str()), 0);
  const struct {
    const char* name;
    bool readable;
  } cases[] = {{"to-file", true},
               {"pipe", false},
               {"to-pipe", false},
               {"to-null", false},
               {"dangling", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = root + "/" + c.name;
    EXPECT_EQ(RunPromptly([&] { return fs.CanOpenForReading(path) ? 10 : 20; }),
              c.readable ? 10 : 20);
  }
}

}  // namespace
}  // namespace banslip
