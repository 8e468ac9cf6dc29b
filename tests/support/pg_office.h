// An office whose host database is on a PostgreSQL server, for the tests
// that run the programs on one: its workstations, their spool folders, and
// the marks as the server holds them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/office.h"
#include "tests/support/pg_host.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace banslip::testing {

// The bills' marks as the server holds them.
std::map<std::string, Mark> PgMarks(PgSql& sql);

// The whole slips of every job in `printer`, handed in or left unfinished by a
// run that was stopped (its bytes up to the last form feed).
std::vector<std::string> SpooledJobs(const std::string& printer);

// One workstation: the program in its own folder, its own spool folder.
struct Workstation {
  Workstation(const TempFolder& folder, const std::string& name, const std::string& bank = "347");
  std::string printer() const { return spool + "/MATRICIAL"; }
  std::string log() const { return app + "/LOGs/Log_Err.txt"; }

  std::string app, spool, program;
};

// An office: the host's tables on the server, a settings file, and the bills
// B0001... of customer 15.
class PgOffice {
 public:
  explicit PgOffice(int bills);

  std::string settings() const { return folder.File("Cfg.ini"); }

  // A list-mode run of `list` on `station`, naming the database by `database`
  // (the office's connection file when not given).
  Launch Job(const Workstation& station, const std::vector<std::string>& list,
             const std::string& database) const;
  Launch Job(const Workstation& station, const std::vector<std::string>& list) const;

  // What is wrong with the marks, given the jobs the stations spooled; empty
  // when every mark keeps its promise.
  std::string MarksBroken(const std::vector<std::string>& jobs);

  // How many bills carry the bank's mark.
  size_t MarkedCount();

  TempFolder folder;
  PgHostDatabase host;
  std::vector<std::string> ids;
};

// The server processes serving the programs' connections to `office`'s
// database (the programs name themselves "banslip" to the server).
std::vector<int> ProgramBackends(PgOffice& office);

// Waits (ten seconds at most) until the server has let go of every program's
// connection to `office`'s database: a session it had not yet found closed
// may still hold or wait for a lock. True when none is left.
bool ProgramBackendsGone(PgOffice& office);

}  // namespace banslip::testing
