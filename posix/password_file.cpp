/*
 * Tells whether a PostgreSQL password file is present that libpq would pass over, and supplies the
 * related advice for the operator. The path comes from the caller, then PGPASSFILE, then the home
 * folder.
 */
#include "platform/password_file.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace banslip {
namespace {

// The user's home folder as libpq finds it: HOME, else the password database.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return "";
  }
  return found->pw_dir;
}

}  // namespace

// An empty result covers a missing file as well as an acceptable one. The flag is true when
// permissions are the reason, as with mode 0640, whose group bit is enough, and false when the
// path is not a regular file.
std::optional<IgnoredPasswordFile> PasswordFileIgnored(const std::string& passfile) {
  std::string path = passfile;
  if (path.empty()) {
    const char* named = std::getenv("PGPASSFILE");
    path = named != nullptr ? named : "";
  }
  if (path.empty()) {
    const std::string home = HomeFolder();
    if (home.empty()) return std::nullopt;
    path = home + "/.pgpass";
  }
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  if (!S_ISREG(info.st_mode)) return IgnoredPasswordFile{path, false};
  // libpq reads it only when nobody but its owner may touch it.
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) return IgnoredPasswordFile{path, true};
  return std::nullopt;
}

const char* PasswordFilePlace() { return "~/.pgpass ou o arquivo que PGPASSFILE indica, modo 0600"; }

const char* HowToHideFromOthers() { return "chmod o-r; o dono e o grupo continuam lendo"; }

void ForgetEnvironmentVariable(const char* name) { ::unsetenv(name); }

}  // namespace banslip
