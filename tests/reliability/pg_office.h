// An office whose host database is on a PostgreSQL server, for the tests
// that run the programs on one: its workstations, their spool folders, and
// the marks as the server holds them.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/reliability/reliability.h"
#include "tests/support/pg_host.h"

namespace banslip::reliability {

using testing::PgHostDatabase;
using testing::PgSql;

// The bills' marks as the server holds them.
inline std::map<std::string, Mark> PgMarks(PgSql& sql) {
  std::map<std::string, Mark> marks;
  for (const auto& row :
       sql.Query("SELECT codigo_duplicata, banco, data_atualizado::text FROM tabela_caderno")) {
    marks[std::get<std::string>(row[0])] = {row[1], row[2]};
  }
  return marks;
}

// The whole slips of every job in `printer`, handed in or left unfinished by a
// run that was stopped (its bytes up to the last form feed).
inline std::vector<std::string> SpooledJobs(const std::string& printer) {
  std::vector<std::string> jobs;
  for (const char* prefix : {"Tavlo-", ".Tavlo-"}) {
    for (const std::string& job : FilesStarting(printer, prefix)) {
      const std::string bytes = ReadFile(job);
      const size_t last = bytes.rfind('\f');
      jobs.push_back(last == std::string::npos ? "" : bytes.substr(0, last + 1));
    }
  }
  return jobs;
}

// One workstation: the program in its own folder, its own spool folder.
struct Workstation {
  Workstation(const TempFolder& folder, const std::string& name, const std::string& bank = "347")
      : app(folder.File(name + "/app")), spool(folder.File(name + "/spool")) {
    std::filesystem::create_directories(app);
    std::filesystem::create_directories(printer());
    program = CopyProgram("banslip" + bank, app);
  }
  std::string printer() const { return spool + "/MATRICIAL"; }
  std::string log() const { return app + "/LOGs/Log_Err.txt"; }

  std::string app, spool, program;
};

// An office: the host's tables on the server, a settings file, and the bills
// B0001... of customer 15.
class PgOffice {
 public:
  explicit PgOffice(int bills) : host(folder.File("Erp.pgconn")) {
    WriteFile(settings(), Settings("Matricial"));
    ids = AddOffice(host, bills);
  }

  std::string settings() const { return folder.File("Cfg.ini"); }

  // A list-mode run of `list` on `station`, naming the database by `database`.
  Launch Job(const Workstation& station, const std::vector<std::string>& list,
             const std::string& database) const {
    Launch launch;
    launch.program = station.program;
    launch.arguments = {ListCommand(database, settings(), list)};
    launch.environment = {{"BANSLIP_UI", "console"},
                          {"BANSLIP_SPOOL_DIR", station.spool},
                          {"BANSLIP_DB_LOCK_WAIT", "2"},
                          {"BANSLIP_DB_PASSWORD", "chave-do-sqlcipher"}};
    return launch;
  }
  Launch Job(const Workstation& station, const std::vector<std::string>& list) const {
    return Job(station, list, host.path());
  }

  // What is wrong with the marks, given the jobs the stations spooled; empty
  // when every mark keeps its promise.
  std::string MarksBroken(const std::vector<std::string>& jobs) {
    std::vector<std::string> marked;
    for (const auto& [id, mark] : PgMarks(host.sql())) {
      if (IsNull(mark.banco) != IsNull(mark.data)) return id + " has one mark without the other";
      if (IsNull(mark.banco)) continue;
      if (mark.banco != Value("347") || mark.data != Value(Today())) return id + ": wrong marks";
      marked.push_back(id);
    }
    return MarkPromiseBroken(jobs, marked);
  }

  size_t MarkedCount() {
    return std::get<std::string>(host.sql().QueryValue(
               "SELECT count(*)::text FROM tabela_caderno WHERE banco IS NOT NULL")) == "0"
               ? 0
               : std::stoul(std::get<std::string>(host.sql().QueryValue(
                     "SELECT count(*)::text FROM tabela_caderno WHERE banco IS NOT NULL")));
  }

  TempFolder folder;
  PgHostDatabase host;
  std::vector<std::string> ids;
};

// The server processes serving the programs' connections to `office`'s
// database (the programs name themselves "banslip" to the server).
inline std::vector<int> ProgramBackends(PgOffice& office) {
  std::vector<int> pids;
  for (const auto& row : office.host.sql().Query(
           "SELECT pid::text FROM pg_stat_activity WHERE datname = current_database() AND "
           "application_name = 'banslip'")) {
    pids.push_back(std::stoi(std::get<std::string>(row[0])));
  }
  return pids;
}

// Waits (ten seconds at most) until the server has let go of every program's
// connection to `office`'s database: a session it had not yet found closed
// may still hold or wait for a lock. True when none is left.
inline bool ProgramBackendsGone(PgOffice& office) {
  for (int i = 0; i < 1000; ++i) {
    if (ProgramBackends(office).empty()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

}  // namespace banslip::reliability
