/*
 * Sets up runs of the program against a PostgreSQL host and checks what they left. PgOffice makes
 * the database and its bills, a Workstation holds a program copy and a spool folder, and Job joins
 * them into a Launch for the caller to start. Afterwards MarksBroken weighs the slips from
 * SpooledJobs against the marks on the server.
 */
#include "tests/support/pg_office.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/printed_jobs.h"

namespace banslip::testing {

std::map<std::string, Mark> PgMarks(PgSql& sql) {
  std::map<std::string, Mark> marks;
  // Unquoted names fold to lower case on the server, so this reads tables created without quotes,
  // as the default PgShape makes them.
  for (const auto& row :
       sql.Query("SELECT codigo_duplicata, banco, data_atualizado::text FROM tabela_caderno")) {
    marks[std::get<std::string>(row[0])] = {row[1], row[2]};
  }
  return marks;
}

std::vector<std::string> SpooledJobs(const std::string& printer) {
  std::vector<std::string> jobs;
  // A name beginning with a dot cannot match the first prefix, so no file is gathered twice.
  for (const char* prefix : {"Tavlo-", ".Tavlo-"}) {
    for (const std::string& job : FilesStarting(printer, prefix)) {
      jobs.push_back(UpToTheLastFormFeed(ReadFile(job)));
    }
  }
  return jobs;
}

Workstation::Workstation(const TempFolder& folder, const std::string& name, const std::string& bank)
    : app(folder.File(name + "/app")), spool(folder.File(name + "/spool")) {
  std::filesystem::create_directories(app);
  // printer() is built from spool, already set by the initializer list; creating it creates the
  // spool folder too.
  std::filesystem::create_directories(printer());
  program = CopyProgram("banslip" + bank, app);
}

PgOffice::PgOffice(int bills) : host(folder.File("Erp.pgconn")) {
  WriteFile(settings(), Settings("Matricial"));
  ids = AddOffice(host, bills);
}

Launch PgOffice::Job(const Workstation& station, const std::vector<std::string>& list,
                     const std::string& database) const {
  Launch launch;
  launch.program = station.program;
  launch.arguments = {ListCommand(database, settings(), list)};
  // Stations differ in program and spool folder but share the settings file and, by default, the
  // database, so their runs can compete for the same bills.
  launch.environment = {{"BANSLIP_UI", "console"},
                        {"BANSLIP_SPOOL_DIR", station.spool},
                        {"BANSLIP_DB_LOCK_WAIT", "2"},
                        {"BANSLIP_DB_PASSWORD", "chave-do-sqlcipher"}};
  return launch;
}

Launch PgOffice::Job(const Workstation& station, const std::vector<std::string>& list) const {
  return Job(station, list, host.path());
}

std::string PgOffice::MarksBroken(const std::vector<std::string>& jobs) {
  std::vector<std::string> marked;
  for (const auto& [id, mark] : PgMarks(host.sql())) {
    if (IsNull(mark.banco) != IsNull(mark.data)) return id + " has one mark without the other";
    if (IsNull(mark.banco)) continue;
    // "347" is Workstation's default bank; marks from a station made with another would be
    // reported here.
    if (mark.banco != Value("347") || mark.data != Value(Today())) return id + ": wrong marks";
    marked.push_back(id);
  }
  return MarkPromiseBroken(jobs, marked);
}

size_t PgOffice::MarkedCount() {
  return std::stoul(std::get<std::string>(
      host.sql().QueryValue("SELECT count(*)::text FROM tabela_caderno WHERE banco IS NOT NULL")));
}

std::vector<int> ProgramBackends(PgOffice& office) {
  std::vector<int> pids;
  // The filter on the application name leaves out this query's own connection, and
  // current_database() leaves out other tests' databases.
  for (const auto& row : office.host.sql().Query(
           "SELECT pid::text FROM pg_stat_activity WHERE datname = current_database() AND "
           "application_name = 'banslip'")) {
    pids.push_back(std::stoi(std::get<std::string>(row[0])));
  }
  return pids;
}

bool ProgramBackendsGone(PgOffice& office) {
  // 1000 rounds of 10 ms give the ten seconds, plus the time of the queries; checking before
  // sleeping answers at once when none is left.
  for (int i = 0; i < 1000; ++i) {
    if (ProgramBackends(office).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace banslip::testing
