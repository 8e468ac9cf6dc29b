// The PostgreSQL password file as libpq treats it on this system, and the
// advice the failures give about keeping a password from other users.
// posix/ or windows/ answers.
#pragma once

#include <optional>
#include <string>

namespace banslip {

// A password file libpq would ignore (warning on standard error) rather
// than read.
struct IgnoredPasswordFile {
  std::string path;
  bool plain = true;  // a plain file others may read; else no plain file at all
};

// The password file libpq would read for a connection that names `passfile`
// (empty: none; then PGPASSFILE, then the system's place), when libpq would
// ignore it: on Linux one that others may read or that is no plain file; on
// Windows, where libpq reads whatever is there (the user's profile folder
// is his own), never.
std::optional<IgnoredPasswordFile> PasswordFileIgnored(const std::string& passfile);

// Where a password kept out of the connection file goes, as the failures
// say it: "the password file of PostgreSQL (<this>)".
const char* PasswordFilePlace();

// How to take the other users' reading of a file away, as the failures say
// it, in parentheses after the advice to do so.
const char* HowToHideFromOthers();

// Removes the environment variable `name` from this process, for the
// libraries it loaded too. Before any thread reads the environment.
void ForgetEnvironmentVariable(const char* name);

}  // namespace banslip
